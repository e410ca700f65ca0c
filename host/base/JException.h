// JException: the failure object of the host libraries.
//
// Library operations throw `new JException(...)` (by pointer); whoever catches it owns it. The
// one way to take it: adopt it into an owner at the catch, which deletes it however the handler
// ends (rethrowing something else included):
//   } catch (JException* e) {
//     const JExceptionOwner failure = JException::adopt(e);
//     report(failure->message());
//   }
// The message names what failed and, for OS failures, the OS reason.
#pragma once

#include <memory>
#include <string>
#include <utility>

class JException {
 public:
  explicit JException(std::string message);
  // "<what>: <OS reason for osError>"
  JException(const std::string& what, int osError);
  virtual ~JException();

  // Takes ownership of a caught exception.
  static std::unique_ptr<JException> adopt(JException* caught) { return std::unique_ptr<JException>(caught); }

  const char* getMessage() const { return message_.c_str(); }
  const std::string& message() const { return message_; }
  // The OS error number that caused the failure, 0 when none.
  int osError() const { return osError_; }

 protected:
  // A message composed by the caller, with the OS code that caused it.
  struct Composed {};
  JException(Composed, std::string message, int osError) : message_(std::move(message)), osError_(osError) {}

 private:
  std::string message_;
  int osError_ = 0;
};

using JExceptionOwner = std::unique_ptr<JException>;
