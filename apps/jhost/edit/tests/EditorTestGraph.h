// A running graph in a folder of its own, with the shipped plug-ins loaded, and an editor on it:
// the fixture of the editor's tests. The test's thread is the host thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "EditOp.h"
#include "GraphEditor.h"
#include "GraphFile.h"
#include "JAddObj.h"
#include "JClassRegistry.h"
#include "PluginLoader.h"
#include "TemporaryFolder.h"

namespace jtest {

// A module whose start-up fails, as one whose device is missing may.
class ThrowingStartObj : public JAddObj {
 public:
  const char* className() const override { return "ThrowingStartObj"; }
  JObject* clone() const override { return new ThrowingStartObj(*this); }
  void startup() override { throw std::runtime_error("no device here"); }
};

inline void loadShippedPlugins() {
  static const bool loaded = [] {
    std::vector<std::string> errors;
    jhost::PluginLoader::loadFolder(JHOST_PLUGIN_FOLDER, &errors);
    return errors.empty();
  }();
  ASSERT_TRUE(loaded) << "the plug-ins of " << JHOST_PLUGIN_FOLDER << " did not all load";
}

// The ops of `json` ({"ops": [...]} or a bare array).
inline std::vector<jhost::EditOp> ops(const std::string& json) {
  nlohmann::ordered_json body = nlohmann::ordered_json::parse(json);
  if (body.is_array()) body = {{"ops", body}};
  return jhost::parseEditOps(body);
}

class EditorGraph {
 public:
  explicit EditorGraph(const std::string& graphJson = "") : folder_("jhost-edit") {
    loadShippedPlugins();
    runtime_ = std::make_unique<jhost::Runtime>();
    if (!graphJson.empty()) jhost::GraphFile::loadText(graphJson, "graph.json", *runtime_);
    editor_ = std::make_unique<jhost::GraphEditor>(*runtime_, jhost::EditorFolder(folder_.folder()), "graph.json");
  }

  jhost::Runtime& runtime() { return *runtime_; }
  jhost::GraphEditor& editor() { return *editor_; }
  const TemporaryFolder& folder() const { return folder_; }
  // The graph as `jhost save` writes it.
  std::string saved() { return jhost::GraphFile::saveText(*runtime_); }
  // Applies an edit, expecting it to be taken.
  jhost::GraphEditor::Outcome apply(const std::string& json) { return editor_->apply(ops(json)); }
  // The refusal of an edit expected to be refused; "" (a test failure) when it was taken.
  std::string refusal(const std::string& json) {
    try {
      editor_->apply(ops(json));
    } catch (const jhost::EditRefusal& e) {
      return e.what();
    }
    ADD_FAILURE() << "taken: " << json;
    return "";
  }

 private:
  TemporaryFolder folder_;
  std::unique_ptr<jhost::Runtime> runtime_;
  std::unique_ptr<jhost::GraphEditor> editor_;
};

}  // namespace jtest
