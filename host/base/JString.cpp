/*
 * Builds immutable texts and shares them between handles. Raw bytes pass through textUpToZero,
 * which cuts them at the first zero; concatenation joins texts that already hold none. Methods
 * that look at a text more than once keep one referent throughout, so replacing the handle
 * meanwhile cannot mix two texts.
 */
#include "JString.h"

#include <cstring>
#include <memory>

namespace {

// Default-built strings share one empty text instead of allocating each time.
std::shared_ptr<const std::string> emptyText() {
  static const auto empty = std::make_shared<const std::string>();
  return empty;
}

std::shared_ptr<const std::string> textUpToZero(const char* bytes, std::size_t length) {
  if (bytes == nullptr || length == 0) return emptyText();
  const void* zero = std::memchr(bytes, 0, length);
  // The bytes "ab", zero, "cd" with length 5 have their zero at offset 2, so only "ab" is kept.
  if (zero != nullptr) length = static_cast<std::size_t>(static_cast<const char*>(zero) - bytes);
  return std::make_shared<const std::string>(bytes, length);
}

}  // namespace

JString::JString() : JReference(emptyText()) {}

JString::JString(const char* text, int /*mode*/)
    : JReference(text == nullptr ? emptyText() : textUpToZero(text, std::strlen(text))) {}

// The sign is tested before the cast, since -1 as a size_t would be a huge length.
JString::JString(const char* bytes, int length, int /*mode*/)
    : JReference(length <= 0 ? emptyText() : textUpToZero(bytes, static_cast<std::size_t>(length))) {}

JString JString::fromStd(std::string_view text) {
  JString result;
  result.replaceReferent(textUpToZero(text.data(), text.size()));
  return result;
}

JString::~JString() = default;

int JString::length() const { return static_cast<int>(referent()->size()); }

char JString::operator[](int i) const {
  auto text = referent();
  // An index equal to the size passes: in "abc", 3 reads the terminating zero, while 4 is refused
  // here.
  if (i < 0 || static_cast<std::size_t>(i) > text->size()) return 0;
  return (*text)[static_cast<std::size_t>(i)];
}

int JString::indexOf(char c, int from) const {
  auto text = referent();
  if (from < 0) from = 0;
  // The terminating zero is not searched: in "abc", starting from 3 gives -1 even for a zero
  // character.
  if (static_cast<std::size_t>(from) >= text->size()) return -1;
  std::size_t at = text->find(c, static_cast<std::size_t>(from));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

// The text lives as long as a handle refers to it, so the pointer outlives the snapshot.
JString::operator char*() const { return const_cast<char*>(referent()->c_str()); }

const char* JString::c_str() const { return referent()->c_str(); }

std::string JString::str() const { return *referent(); }

bool JString::operator==(const JString& other) const {
  auto mine = referent();
  auto theirs = other.referent();
  // Handles sharing one text compare equal by pointer, without reading the bytes.
  return mine == theirs || *mine == *theirs;
}

bool JString::operator==(const char* other) const {
  // Null counts as the empty text, matching the constructor.
  return *referent() == (other == nullptr ? "" : other);
}

JString JString::operator+(const JString& other) const {
  JString result;
  result.replaceReferent(std::make_shared<const std::string>(*referent() + *other.referent()));
  return result;
}

JString JString::operator+(const char* other) const {
  if (other == nullptr) return *this;
  JString result;
  result.replaceReferent(std::make_shared<const std::string>(*referent() + other));
  return result;
}

const char* JString::className() const { return "JString"; }

JObject* JString::clone() const { return new JString(*this); }
