// LinkDelivery: the runtime's side of a link, which no module sees. At a broadcast the runtime
// captures the value of each link of the output (capture); around the destination's engine it
// marks the link as delivering that value (begin, end), so that link.access inside the engine
// hands it over and link.deliveredSpan lends its bytes.
#pragma once

#include <memory>

#include "JBlock.h"
#include "JLinkObj.h"

namespace jhost {

// One captured value of a link, as the runtime queues it: an integer, or, when `bytes` is set,
// the bytes of a block that owns them. It makes no block handle for an integer, and it moves
// without touching a reference count.
struct JLinkPayload {
  int integer = 0;
  std::shared_ptr<JBlockBytes> bytes;
  bool isBlock() const { return bytes != nullptr; }
};

class LinkDelivery {
 public:
  // Reads the link's source output now through its access, on the calling thread, into a value
  // that owns its bytes (a block lying over the source's memory is copied). Called by the
  // runtime at each broadcast, once per link, and by the live view to read an output; lets out
  // what the module's access throws.
  static JLinkPayload capture(JLinkObj& link) {
    JLinkPayload payload;
    link.captureByAccess(payload.integer, payload.bytes);
    return payload;
  }

  // Marks `link` as delivering a captured value, on the host thread, before the destination's
  // engine is called: its integer, or its bytes (`bytes`, null for an integer; the caller keeps
  // them until end). end(link) ends the delivery once the engine returns.
  static void begin(JLinkObj& link, int integer, const std::shared_ptr<JBlockBytes>* bytes) {
    link.deliveredInteger_ = integer;
    link.deliveredBytes_ = bytes;
    link.delivering_ = true;
  }
  static void end(JLinkObj& link) {
    link.deliveredBytes_ = nullptr;
    link.delivering_ = false;
  }
};

}  // namespace jhost
