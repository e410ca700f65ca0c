// JString: an immutable byte text, shared by handle.
//
// The characters are always followed by a zero byte, reachable through `char*`. A JString never
// holds a zero byte inside its length. Replacing a JString handle while another thread reads or
// copies it is safe (JReference); the text itself never changes once built.
#pragma once

#include <string>
#include <string_view>

#include "JObject.h"
#include "JReference.h"

class JString : public JObject, public JReference<const std::string> {
 public:
  JString();
  // The bytes of `text` up to its zero byte; null gives the empty text. `mode` is kept for the
  // contract's signature and must be 0 (copy).
  JString(const char* text, int mode = 0);  // NOLINT(google-explicit-constructor)
  // `length` bytes from `bytes`; stops early at a zero byte.
  JString(const char* bytes, int length, int mode);
  static JString fromStd(std::string_view text);

  JString(const JString&) = default;
  JString& operator=(const JString&) = default;
  ~JString() override;

  // Number of bytes, without the terminating zero.
  int length() const;
  // Byte i (0 <= i <= length(); index length() is the terminating zero). Out of range gives 0.
  char operator[](int i) const;
  // Index of the first `c` at or after `from`, or -1.
  int indexOf(char c, int from = 0) const;

  // The bytes with their terminating zero. Valid while this handle (or a copy) keeps the text.
  operator char*() const;  // NOLINT(google-explicit-constructor)
  const char* c_str() const;
  std::string str() const;

  bool operator==(const JString& other) const;
  bool operator==(const char* other) const;
  JString operator+(const JString& other) const;
  JString operator+(const char* other) const;

  const char* className() const override;
  JObject* clone() const override;
};
