// JScaleObj: multiplies integers by a factor. Input 0 "in" (integer) takes a value; output 0
// "out" (integer) gives it times the factor, limited to the integer range. A new factor gives a
// new output at once, from the last value taken (0 before the first).
//
// Settings (properties and graph-file keys)
//   "factor"  -1000 to 1000 (default 2); a value outside is brought into the range
//
// Face: the factor, as "x 2".
//
// Threads: none of its own; the host calls everything on its one host thread.
#pragma once

#include "JAddObj.h"

class JScaleObj : public JAddObj {
 public:
  static constexpr int defaultFactor = 2;
  static constexpr int minFactor = -1000;
  static constexpr int maxFactor = 1000;

  JScaleObj();
  JScaleObj(const JScaleObj&) = default;
  JScaleObj& operator=(const JScaleObj&) = default;
  ~JScaleObj() override;

  // Persistence: the settings, under their graph-file keys.
  void writeContent(JOutputStream& out) override;
  void readContent(JDictionary& in) override;
  // The name the class is registered under, and the copy the host makes each module from.
  const char* className() const override { return "JScaleObj"; }
  JObject* clone() const override;

  // Properties: what the user edits.
  JArray getProperties() override;
  unsigned char updateProperty(JProperty& property) override;

  // Ports.
  JString inputTag(int port) override;
  JString outputTag(int port) override;
  int inputType(int port) override;
  int outputType(int port) override;

  // The face, inside the frame the host draws.
  void draw(JGraphics g, int x, int y, int width, int height) override;

  // Data: a link reads the output (access); the host delivers a value on the input (engine).
  void access(int port, JLinkObj& link, const JDataType& data) override;
  void engine(int port, JLinkObj& link) override;

  int factor() const { return factor_; }
  int output() const { return output_; }

  // `value` times `factor`, limited to the integer range.
  static int scale(int value, int factor);

 private:
  void setFactor(int factor);

  int factor_ = defaultFactor;
  int input_ = 0;
  int output_ = 0;
};
