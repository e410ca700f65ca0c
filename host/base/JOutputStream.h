// The keyed content a module writes for a graph file, keys in the order written. Modules only
// see the JObject persistence statics. The host reads the content as JSON through
// JContentJson.h, which no contract header includes: a plug-in does not depend on the JSON
// library the host is built with.
#pragma once

#include <memory>
#include <string>

struct JOutputContent;  // JContentJson.h

class JOutputStream {
 public:
  JOutputStream();
  ~JOutputStream();
  JOutputStream(const JOutputStream&) = delete;
  JOutputStream& operator=(const JOutputStream&) = delete;

  // The content written so far as compact JSON text, keys in writing order: {"period":250}.
  std::string text() const;

  // The content itself, for the host (JContentJson.h).
  JOutputContent& content() { return *content_; }
  const JOutputContent& content() const { return *content_; }

 private:
  std::unique_ptr<JOutputContent> content_;
};
