// JLinkObj: a link from one module's output to another module's input.
//
// The runtime captures the value of the source's output when the source broadcasts (see
// host/runtime), and hands it to the destination's engine through the link: inside
// engine(port, link), link.access(data) stores that captured value into data's variable.
// Outside a delivery, access reads the source's output at once, through the source's access.
#pragma once

#include <memory>

#include "JBlock.h"
#include "JDataType.h"
#include "JObject.h"

class JModuleObj;

namespace jhost {
class LinkDelivery;
}  // namespace jhost

class JLinkObj : public JObject {
 public:
  JLinkObj(JModuleObj* from, int fromPort, JModuleObj* to, int toPort)
      : from(from), fromPort(fromPort), to(to), toPort(toPort) {}
  JLinkObj(const JLinkObj&) = delete;
  JLinkObj& operator=(const JLinkObj&) = delete;

  // Stores the link's value into data's variable (see above). Called on the host thread.
  // A delivered integer goes straight into the variable an integer data object names
  // (JDataType::integerVariable), with no call out of line.
  void access(const JDataType& data) {
    if (delivering_ && deliveredBytes_ == nullptr) {
      if (int* variable = data.integerVariable()) {
        *variable = deliveredInteger_;
        return;
      }
    }
    accessValue(data);
  }

  // Inside a delivery of a block: its first byte and size, valid until the engine returns, read
  // without a handle of the reader's (no guard, no count). False for an integer and outside a
  // delivery, where access is the way to read. For a reader that only copies the bytes out.
  bool deliveredSpan(JBlock::Span& span) const {
    if (!delivering_ || deliveredBytes_ == nullptr) return false;
    const JBlockBytes* bytes = deliveredBytes_->get();
    span = bytes != nullptr ? JBlock::Span{bytes->data, bytes->size} : JBlock::Span{nullptr, 0};
    return true;
  }

  const char* className() const override { return "JLinkObj"; }

  JModuleObj* const from;
  const int fromPort;
  JModuleObj* const to;
  const int toPort;

 private:
  // The runtime captures a link's value at a broadcast and marks the delivery around the
  // destination's engine through jhost::LinkDelivery (host/runtime/LinkDelivery.h), which no
  // module sees.
  friend class jhost::LinkDelivery;

  // access's general path: a block, a data object that names no integer variable, or a read
  // outside a delivery.
  void accessValue(const JDataType& data);
  // Reads the source output now through its access, on the calling thread: into `integer` for
  // an integer output, else into `bytes`, which then own their bytes (a block lying over the
  // source's memory is copied).
  void captureByAccess(int& integer, std::shared_ptr<JBlockBytes>& bytes);
  // captureByAccess for an output of block type `type`.
  void captureBytes(int type, std::shared_ptr<JBlockBytes>& bytes);

  const std::shared_ptr<JBlockBytes>* deliveredBytes_ = nullptr;
  int deliveredInteger_ = 0;
  bool delivering_ = false;
};
