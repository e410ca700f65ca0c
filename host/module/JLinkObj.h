// JLinkObj: a link from one module's output to another module's input.
//
// The runtime captures the value of the source's output when the source broadcasts (see
// host/runtime), and hands it to the destination's engine through the link: inside
// engine(port, link), link.access(data) stores that captured value into data's variable.
// Outside a delivery, access reads the source's output at once.
#pragma once

#include <memory>

#include "JBlock.h"
#include "JDataType.h"
#include "JObject.h"

class JModuleObj;

// One captured value of a link, as the runtime queues it: an integer, or, when `bytes` is set,
// the bytes of a block that owns them. It makes no block handle for an integer, and it moves
// without touching a reference count.
struct JLinkPayload {
  int integer = 0;
  std::shared_ptr<JBlockBytes> bytes;
  bool isBlock() const { return bytes != nullptr; }
};

class JLinkObj : public JObject {
 public:
  JLinkObj(JModuleObj* from, int fromPort, JModuleObj* to, int toPort)
      : from(from), fromPort(fromPort), to(to), toPort(toPort) {}
  JLinkObj(const JLinkObj&) = delete;
  JLinkObj& operator=(const JLinkObj&) = delete;

  // Stores the link's value into data's variable (see above). Called on the host thread.
  virtual void access(const JDataType& data);

  // Reads the source output now through its access, on the calling thread, into a value that
  // owns its bytes (a block lying over the source's memory is copied).
  JLinkPayload capturePayload();

  // Set by the runtime around the delivery of a queued payload: its integer, or its bytes as a
  // block handle (`block`, null for an integer). endDelivery() ends it.
  void setDelivered(int integer, const JBlock* block) {
    deliveredInteger_ = integer;
    deliveredBlock_ = block;
    delivering_ = true;
  }
  void endDelivery() {
    deliveredBlock_ = nullptr;
    delivering_ = false;
  }

  const char* className() const override { return "JLinkObj"; }

  JModuleObj* const from;
  const int fromPort;
  JModuleObj* const to;
  const int toPort;

 private:
  const JBlock* deliveredBlock_ = nullptr;
  int deliveredInteger_ = 0;
  bool delivering_ = false;
};
