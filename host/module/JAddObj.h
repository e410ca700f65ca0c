// JAddObj: the base that plug-in modules derive from. It adds the host's default port layout
// (inputs on the left edge, outputs on the right, spread over the whole edge) and accepts any
// number of links on every port.
#pragma once

// A module's access and engine name the kinds of link data; every module gets them here.
#include "JBlockData.h"
#include "JBytesData.h"
#include "JIntegerData.h"
#include "JModuleObj.h"

class JAddObj : public JModuleObj {
 public:
  JAddObj();
  JAddObj(const JAddObj&) = default;
  JAddObj& operator=(const JAddObj&) = default;
  ~JAddObj() override;

  // The base content: nothing of its own yet, kept so that derived modules call it first.
  void writeContent(JOutputStream& out) override;
  void readContent(JDictionary& in) override;
  const char* className() const override;
  JObject* clone() const override;
};
