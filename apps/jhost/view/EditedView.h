// EditedView: keeps the live view and the run's monitor in step with the editor's changes, and
// tells the pages of each one: the "graph" event carries what changed (describeChange), so a
// page patches what it shows; a page that missed a change asks for /api/graph again.
//
// Threads: the host thread, as GraphEditor tells its observer.
#pragma once

#include "GraphEditor.h"
#include "GraphModel.h"
#include "RunMonitor.h"
#include "ViewState.h"

namespace jhost {

class EditedView : public GraphEditorObserver {
 public:
  // `catalog` (the classes' defaults, for the modules' descriptions) outlives the view.
  EditedView(ViewState& view, RunMonitor& monitor, Runtime& runtime, const ClassCatalog* catalog)
      : view_(view), monitor_(monitor), runtime_(runtime), catalog_(catalog) {}

  void moduleAdded(JModuleObj& module) override;
  void moduleRemoved(const JModuleObj* module, const std::string& name) override;
  void moduleChanged(JModuleObj& module, const std::string& oldName) override;
  void graphChanged(const GraphChange& change) override;

 private:
  ViewState& view_;
  RunMonitor& monitor_;
  Runtime& runtime_;
  const ClassCatalog* catalog_;
};

}  // namespace jhost
