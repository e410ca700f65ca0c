/*
 * Passes the editor's changes to both the live view and the run monitor, then describes each
 * finished change to the pages.
 */
#include "EditedView.h"

#include <string>

namespace jhost {

void EditedView::moduleAdded(JModuleObj& module) {
  monitor_.watch(module);
  view_.moduleAdded(module);
}

void EditedView::moduleRemoved(const JModuleObj* module, const std::string& name) {
  view_.moduleRemoved(module, name);
  monitor_.forget(module);
}

void EditedView::moduleChanged(JModuleObj& module, const std::string& oldName) {
  view_.moduleChanged(module, oldName);
  if (module.name() == oldName) return;
  // The monitor's reports name the module as it was watched: a renamed one counts afresh.
  monitor_.forget(&module);
  monitor_.watch(module);
}

void EditedView::graphChanged(const GraphChange& change) {
  // The view goes first, so the new faces and links are queued under lower event numbers than the
  // "graph" event that describes the change.
  view_.graphChanged();
  static const ClassCatalog kNoCatalog{};
  const nlohmann::ordered_json described = describeChange(runtime_, catalog_ != nullptr ? *catalog_ : kNoCatalog, change);
  view_.pushEvent("graph", described.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace jhost
