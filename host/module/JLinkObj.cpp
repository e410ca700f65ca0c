#include "JLinkObj.h"

#include "JModuleObj.h"

void JLinkObj::access(const JDataType& data) {
  if (deliveringPayload_) {
    if (deliveredBlock_ != nullptr) {
      data.setValue(*deliveredBlock_);
    } else {
      data.setValue(deliveredInteger_);
    }
    return;
  }
  if (delivered_ != nullptr) {
    if (delivered_->isBlock) {
      data.setValue(delivered_->block);
    } else {
      data.setValue(delivered_->integer);
    }
    return;
  }
  const JLinkPayload now = capturePayload();
  if (now.isBlock()) {
    data.setValue(JBlock::adopt(now.bytes));
  } else {
    data.setValue(now.integer);
  }
}

JLinkValue JLinkObj::capture() {
  JLinkPayload payload = capturePayload();
  JLinkValue value;
  value.integer = payload.integer;
  if (payload.isBlock()) {
    value.isBlock = true;
    value.block = JBlock::adopt(std::move(payload.bytes));
  }
  return value;
}

JLinkPayload JLinkObj::capturePayload() {
  JLinkPayload payload;
  const int type = from->outputType(fromPort);
  if (!JDataType::isBytesType(type)) {
    from->access(fromPort, *this, JIntegerData(payload.integer));
    return payload;
  }
  JBlock block;
  if (type == JBytesData::id) {
    from->access(fromPort, *this, JBytesData(block));
  } else {
    from->access(fromPort, *this, JBlockData(block));
  }
  // The handle is ours alone, so its referent moves out without a count change. Bytes that lie
  // over the module's memory are copied now: the module may change them as soon as it returns.
  payload.bytes = block.releaseReferent();
  if (!payload.bytes->owns) {
    payload.bytes = JBlock::fromBytes(payload.bytes->data, payload.bytes->size).releaseReferent();
  }
  return payload;
}
