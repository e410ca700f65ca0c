#include "JLinkObj.h"

#include "JModuleObj.h"

void JLinkObj::access(const JDataType& data) {
  if (delivered_ != nullptr) {
    if (delivered_->isBlock) {
      data.setValue(delivered_->block);
    } else {
      data.setValue(delivered_->integer);
    }
    return;
  }
  const JLinkValue now = capture();
  if (now.isBlock) {
    data.setValue(now.block);
  } else {
    data.setValue(now.integer);
  }
}

JLinkValue JLinkObj::capture() {
  JLinkValue value;
  const int type = from->outputType(fromPort);
  if (type == JBytesData::id) {
    JBlock block;
    from->access(fromPort, *this, JBytesData(block));
    value.isBlock = true;
    value.block = block.owningCopy();
  } else if (type == JBlockData::id) {
    JBlock block;
    from->access(fromPort, *this, JBlockData(block));
    value.isBlock = true;
    value.block = block.owningCopy();
  } else {
    int integer = 0;
    from->access(fromPort, *this, JIntegerData(integer));
    value.integer = integer;
  }
  return value;
}
