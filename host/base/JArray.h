// JArray: a growable array of objects, shared by handle.
//
// The array stores its own copies (clone) of what is appended or set. Indexing gives the stored
// object; callers cast it to the class they stored.
//
// Thread safety: append, set, reset, size and indexing may run on different threads at once.
// An element that is a handle (JBlock, JString) is replaced in place by set, so a reference
// obtained by indexing stays valid and reads either the old or the new value.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "JObject.h"
#include "JReference.h"

struct JArrayItems {
  std::mutex mutex;
  std::vector<std::shared_ptr<JObject>> items;
};

class JArray : public JObject, public JReference<JArrayItems> {
 public:
  JArray();
  JArray(const JArray&) = default;
  JArray& operator=(const JArray&) = default;
  ~JArray() override;

  int size() const;
  void append(const JObject& object);
  // Replaces element i; i == size() appends. Throws JException* for any other index.
  void set(int i, const JObject& object);
  // Element i. Throws JException* when i is out of range.
  JObject& operator[](int i) const;

  // Empties every element's value while keeping the array's length, so that slots stay
  // addressable: block and text elements become empty, other elements stay as they are.
  virtual void reset();

  const char* className() const override;
  JObject* clone() const override;
};
