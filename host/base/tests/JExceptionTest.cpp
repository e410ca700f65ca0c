#include "JException.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

TEST(JExceptionTest, OsFailureNamesWhatFailedAndTheOsReason) {
  // The OS's own code for a refused connection (errno here, a Winsock code on Windows).
  const int code = std::make_error_code(std::errc::connection_refused).value();
  JException failure("connect to 10.0.0.1:4000", code);
  EXPECT_EQ(failure.message(), "connect to 10.0.0.1:4000: " + std::system_category().message(code));
  EXPECT_GT(failure.message().size(), std::string("connect to 10.0.0.1:4000: ").size()) << "no OS reason";
  EXPECT_STREQ(failure.getMessage(), failure.message().c_str());
  EXPECT_EQ(failure.osError(), code);

  JException plain("no such class");
  EXPECT_EQ(plain.message(), "no such class");
  EXPECT_EQ(plain.osError(), 0);
}
