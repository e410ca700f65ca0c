// The live view of a build without cpp-httplib: --view says what is missing.
#include "LiveView.h"

namespace jhost {

std::unique_ptr<LiveView> LiveView::open(Runtime&, RunMonitor&, const std::string& where, const LiveViewEditing*) {
  std::string address;
  int port = 0;
  parseViewAddress(where, &address, &port);
  throw LiveViewError("--view: this build has no live view: it was built without cpp-httplib and cairo "
                      "(install libcpp-httplib-dev and build again)");
}

}  // namespace jhost
