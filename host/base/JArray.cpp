#include "JArray.h"

#include <string>
#include <typeinfo>

#include "JBlock.h"
#include "JException.h"
#include "JString.h"

namespace {

std::shared_ptr<JObject> storedCopy(const JObject& object) {
  std::shared_ptr<JObject> copy(object.clone());
  if (!copy) throw new JException(std::string("JArray: cannot copy a ") + object.className());
  return copy;
}

// A handle element of the same class as `object` takes the new value by assigning the handle,
// which replaces its referent atomically: a reference obtained earlier keeps pointing at a live
// element that reads either the old or the new value.
template <class Handle>
bool assignHandleInPlace(JObject& element, const JObject& object) {
  if (typeid(element) != typeid(Handle) || typeid(object) != typeid(Handle)) return false;
  static_cast<Handle&>(element) = static_cast<const Handle&>(object);
  return true;
}

[[noreturn]] void throwOutOfRange(const char* what, int i, std::size_t size) {
  throw new JException(std::string("JArray::") + what + ": index " + std::to_string(i) +
                       " outside an array of " + std::to_string(size));
}

}  // namespace

JArray::JArray() : JReference(std::make_shared<JArrayItems>()) {}

JArray::~JArray() = default;

int JArray::size() const {
  auto items = referent();
  std::lock_guard<std::mutex> guard(items->mutex);
  return static_cast<int>(items->items.size());
}

void JArray::append(const JObject& object) {
  auto copy = storedCopy(object);
  auto items = referent();
  std::lock_guard<std::mutex> guard(items->mutex);
  items->items.push_back(std::move(copy));
}

void JArray::set(int i, const JObject& object) {
  auto items = referent();
  std::lock_guard<std::mutex> guard(items->mutex);
  const std::size_t count = items->items.size();
  if (i < 0 || static_cast<std::size_t>(i) > count) throwOutOfRange("set", i, count);
  if (static_cast<std::size_t>(i) == count) {
    items->items.push_back(storedCopy(object));
    return;
  }
  JObject& element = *items->items[static_cast<std::size_t>(i)];
  if (assignHandleInPlace<JBlock>(element, object) || assignHandleInPlace<JString>(element, object)) return;
  items->items[static_cast<std::size_t>(i)] = storedCopy(object);
}

JObject& JArray::operator[](int i) const {
  auto items = referent();
  std::lock_guard<std::mutex> guard(items->mutex);
  if (i < 0 || static_cast<std::size_t>(i) >= items->items.size()) throwOutOfRange("operator[]", i, items->items.size());
  return *items->items[static_cast<std::size_t>(i)];
}

void JArray::reset() {
  auto items = referent();
  std::lock_guard<std::mutex> guard(items->mutex);
  for (auto& element : items->items) {
    // New empty handles rather than emptying the shared bytes: whoever took the old value
    // (a link, another module) keeps it intact.
    JObject& object = *element;
    if (typeid(object) == typeid(JBlock)) {
      static_cast<JBlock&>(object) = JBlock();
    } else if (typeid(object) == typeid(JString)) {
      static_cast<JString&>(object) = JString();
    }
  }
}

const char* JArray::className() const { return "JArray"; }

JObject* JArray::clone() const { return new JArray(*this); }
