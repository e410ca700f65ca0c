// EditedView: keeps the live view and the run's monitor in step with the editor's changes, and
// tells the pages of each one ("graph" event, {"revision":N}): the page then asks for
// /api/graph again.
//
// Threads: the host thread, as GraphEditor tells its observer.
#pragma once

#include "GraphEditor.h"
#include "RunMonitor.h"
#include "ViewState.h"

class EditedView : public GraphEditorObserver {
 public:
  EditedView(ViewState& view, RunMonitor& monitor) : view_(view), monitor_(monitor) {}

  void moduleAdded(JModuleObj& module) override;
  void moduleRemoved(const JModuleObj* module, const std::string& name) override;
  void moduleChanged(JModuleObj& module, const std::string& oldName) override;
  void graphChanged(std::uint64_t revision) override;

 private:
  ViewState& view_;
  RunMonitor& monitor_;
};
