// JToggleObj: a constant, or a switch. Output 0 "value" (integer) gives the module's value: it is
// broadcast at startup and whenever the property changes it. Input 0 "toggle" (integer,
// optional) flips the value on every nonzero delivery, between 0 and the last nonzero value;
// zero deliveries change nothing. Left unlinked, the module is a constant.
//
// A click on its face in the editor's run mode (JModuleClick.h) flips the value as a nonzero
// delivery on "toggle" does. Its face shows the value ("on 1", "off") and is drawn again on
// every change.
//
// Settings (properties and graph-file keys)
//   "value"  the value, any integer (default 1). Saved as it stands, toggled or not.
//
// Threads: none of its own; everything runs on the host thread.
#pragma once

#include "JAddObj.h"
#include "JModuleClick.h"

class JToggleObj : public JAddObj, public JModuleClick {
 public:
  static constexpr int defaultValue = 1;

  JToggleObj();
  JToggleObj(const JToggleObj&) = default;
  JToggleObj& operator=(const JToggleObj&) = default;
  ~JToggleObj() override;

  void writeContent(JOutputStream& out) override;
  void readContent(JDictionary& in) override;
  const char* className() const override { return "JToggleObj"; }
  JObject* clone() const override;
  void startup() override;
  JArray getProperties() override;
  unsigned char updateProperty(JProperty& property) override;
  JString inputTag(int port) override;
  JString outputTag(int port) override;
  int inputType(int port) override;
  int outputType(int port) override;
  void access(int port, JLinkObj& link, const JDataType& data) override;
  void engine(int port, JLinkObj& link) override;
  void draw(JGraphics g, int x, int y, int width, int height) override;

  // JModuleClick: flips the value and broadcasts it. Host thread.
  bool click(double x, double y) override;

  int value() const { return value_; }
  // The value a toggle from 0 goes back to.
  int lastNonzero() const { return lastNonzero_; }

 private:
  void setValue(int value);
  // Between 0 and the last nonzero value, broadcast and shown.
  void flip();

  int value_ = defaultValue;
  int lastNonzero_ = defaultValue;
};
