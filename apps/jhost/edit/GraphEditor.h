// GraphEditor: edits a running graph as the editor's page asks, live, with undo and redo.
//
// Every edit is a list of EditOps applied in order, all or nothing: when one is refused (a
// module that is gone, a port it does not have, a link its ports refuse, a property its module
// refuses or that is out of range, a start-up that throws) the ops applied before it are undone
// at once, in reverse, and the refusal names the reason; the graph is then as it was. Each op
// applied yields the ops that undo it, so an edit is one undo step, and undoing it yields the
// step that redoes it.
//
// What an op does to the running graph: an added module is restored with its class's defaults
// (or the settings it had, when a remove is undone), given its properties through
// updateProperty, placed, added and started; a removed module is closed and destroyed, with its
// links; links are made and unmade; a property goes to the module's updateProperty, and links to
// ports the module no longer has afterwards (the tracker's numberSensors, the client's N) are
// removed and named in the outcome. Modules an edit does not name keep their state. A link made
// while the graph runs carries the next value its output announces, as every link does; it is
// handed no value of the past (a module put back by an undo waits for its inputs' next values).
// A module or link put back by an undo, or by taking back a refused edit, goes where it stood in
// the graph's orders (the modules', the links', and each output's, which is the order of
// delivery), so a file saved after a remove and its undo is the file saved before.
//
// Threads: the host thread only, between deliveries (a posted call, or the host's own loop
// between runs): every op calls into modules and changes the graph. The observer is told on
// that thread as each change is made.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "EditOp.h"
#include "EditorFolder.h"
#include "Runtime.h"

namespace jhost {

// An edit the graph does not take: the page gets 409 with what(); nothing changed.
class EditRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What one edit, undo, redo, save or open changed, for the pages that follow the graph: a page
// that shows revision `base` brings itself to `revision` with it alone; any other page (one that
// missed a change) fetches the whole graph.
struct GraphChange {
  std::uint64_t revision = 0;
  std::uint64_t base = 0;  // equal to revision for a save, which changes only `dirty` and `file`
  bool whole = false;      // another graph was opened: every page fetches the graph anew
  bool dirty = false;
  std::string file;
  // Names of the modules added, moved, renamed (the old name and the new), set or removed, each
  // once, in the order they were first touched: one in the graph now is described again, one
  // not in it any more has gone.
  std::vector<std::string> modules;
  // Links as ("from.port", "to.port") by numbers, made and unmade (a rename unmakes the links
  // under the old name and makes them under the new).
  std::vector<std::pair<std::string, std::string>> linksAdded;
  std::vector<std::pair<std::string, std::string>> linksRemoved;
};

// What a view of the graph learns of each change, on the host thread, as it is made.
class GraphEditorObserver {
 public:
  virtual ~GraphEditorObserver() = default;
  // `module` joined the graph and has started.
  virtual void moduleAdded(JModuleObj& module) { (void)module; }
  // The module that was at `module` has been destroyed: the pointer is a key, never to be
  // followed.
  virtual void moduleRemoved(const JModuleObj* module, const std::string& name) {
    (void)module;
    (void)name;
  }
  // Moved, renamed (from `oldName`), or its properties or ports changed.
  virtual void moduleChanged(JModuleObj& module, const std::string& oldName) {
    (void)module;
    (void)oldName;
  }
  // An edit, undo, redo, open or save is complete; its revision counts the edits.
  virtual void graphChanged(const GraphChange& change) { (void)change; }
};

class GraphEditor {
 public:
  struct Outcome {
    std::uint64_t revision = 0;
    std::vector<std::string> names;         // modules added, in op order
    std::vector<std::string> removedLinks;  // "tracker.12 -> net.0": ports that went away
    std::string message;                    // for the person, or empty
    GraphChange change;                     // what the pages redraw
  };

  // `file` is the graph's file, relative to `folder` (it need not exist yet).
  GraphEditor(Runtime& runtime, EditorFolder folder, std::string file);
  GraphEditor(const GraphEditor&) = delete;
  GraphEditor& operator=(const GraphEditor&) = delete;

  void setObserver(GraphEditorObserver* observer) { observer_ = observer; }

  // Applies `ops` as one undo step; throws EditRefusal (and changes nothing) when one is refused.
  Outcome apply(const std::vector<EditOp>& ops);
  // Undoes the last step, or redoes the last undone one; EditRefusal "nothing to undo".
  Outcome undo();
  Outcome redo();
  std::size_t undoDepth() const { return undo_.size(); }
  std::size_t redoDepth() const { return redo_.size(); }

  // Why a link from `from` to `to` ("name.port") would be refused; "" when it would be made.
  std::string linkRefusal(const std::string& from, const std::string& to);
  // The inputs ("name.index") that would take a link from output `from`.
  std::vector<std::string> linkTargets(const std::string& from);
  // The outputs ("name.index") whose link to input `to` would be made (a link dragged from an
  // input).
  std::vector<std::string> linkSources(const std::string& to);
  // What is wrong with each of `properties` for module `name`; empty when all may be set.
  // EditRefusal when there is no such module.
  std::map<std::string, std::string> propertyErrors(const std::string& name, const nlohmann::ordered_json& properties);
  // A click at (x, y) in the module's face (JModuleClick.h); false when it takes none.
  // EditRefusal when there is no such module.
  bool click(const std::string& name, double x, double y);

  // Writes the graph as `jhost save` writes it to `path` (empty: the graph's file), inside the
  // folder, atomically; that file becomes the graph's file. Returns its name. Throws
  // FolderRefusal for a path outside the folder, std::runtime_error when it cannot be written.
  std::string save(const std::string& path);
  // Closes the running graph and loads and starts the graph file `path` of the folder; the
  // undo history starts again. A file that does not load changes nothing (EditRefusal naming
  // the file's first problem); FolderRefusal for a path outside the folder.
  void open(const std::string& path);

  std::uint64_t revision() const { return revision_; }
  bool dirty() const { return revision_ != savedRevision_; }
  const std::string& file() const { return file_; }
  const EditorFolder& folder() const { return folder_; }
  Runtime& runtime() { return runtime_; }

  // A name not used in the graph for a new module of `className`: "timer", "timer-2", ...
  std::string freeName(const std::string& className) const;

 private:
  using Step = std::vector<EditOp>;
  struct End {
    JModuleObj* module = nullptr;
    std::string name;
    int port = -1;
  };

  using LinkEnds = std::vector<std::pair<std::string, std::string>>;
  // The graph's links now, by numbers, in the graph's order.
  LinkEnds linkEnds() const;
  // Starts recording what an edit touches; `links` is linkEnds() before it.
  void begin(LinkEnds& links);
  void touch(const std::string& name);
  // Counts the edit and tells the observer what it changed since begin(`before`).
  Outcome finish(Outcome outcome, const LinkEnds& before);
  GraphChange changeOf(const LinkEnds& before) const;
  // Applies `ops` in order and returns the step that undoes them; on a refusal undoes what it
  // applied and throws.
  Step applyAll(const Step& ops, Outcome& outcome);
  // Applies one op and returns the ops that undo it, in the order they are to be applied.
  Step applyOne(const EditOp& op, Outcome& outcome);
  Step add(const EditOp& op, Outcome& outcome);
  Step remove(const EditOp& op);
  Step move(const EditOp& op);
  Step rename(const EditOp& op);
  Step link(const EditOp& op);
  Step unlink(const EditOp& op);
  Step set(const EditOp& op, Outcome& outcome);

  JModuleObj& existing(const std::string& name) const;
  std::string nameRefusal(const std::string& name) const;
  End resolve(const std::string& spec, bool input) const;
  // Property errors of `module` (of class `className`, maybe not in the graph yet).
  std::map<std::string, std::string> errorsOf(JModuleObj& module, const nlohmann::ordered_json& properties) const;
  // Gives `module` the property `key` = `value` through updateProperty; the refusal, or "".
  static std::string setProperty(JModuleObj& module, const std::string& key, const nlohmann::ordered_json& value);
  // Closes and destroys the module, telling the observer.
  void destroy(const std::string& name);

  Runtime& runtime_;
  EditorFolder folder_;
  std::string file_;
  GraphEditorObserver* observer_ = nullptr;
  std::vector<Step> undo_;
  std::vector<Step> redo_;
  std::uint64_t revision_ = 0;
  std::uint64_t savedRevision_ = 0;
  std::vector<std::string> touched_;  // by the edit under way, first touch first
};

// "name.port" of a link end by numbers: "tracker.12".
std::string endText(const std::string& module, int port);

}  // namespace jhost
