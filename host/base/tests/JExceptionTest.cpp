#include "JException.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

TEST(JExceptionTest, OsFailureNamesWhatFailedAndTheOsReason) {
  JException failure("connect to 10.0.0.1:4000", ECONNREFUSED);
  EXPECT_EQ(failure.message(), std::string("connect to 10.0.0.1:4000: ") + std::strerror(ECONNREFUSED));
  EXPECT_STREQ(failure.getMessage(), failure.message().c_str());
  EXPECT_EQ(failure.osError(), ECONNREFUSED);

  JException plain("no such class");
  EXPECT_EQ(plain.message(), "no such class");
  EXPECT_EQ(plain.osError(), 0);
}
