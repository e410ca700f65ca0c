#include "EditedView.h"

#include <string>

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

void EditedView::graphChanged(std::uint64_t revision) {
  view_.graphChanged();
  view_.pushEvent("graph", "{\"revision\":" + std::to_string(revision) + "}");
}
