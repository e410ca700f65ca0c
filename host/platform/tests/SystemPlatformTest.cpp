// The process services under the host: library loading, the program's own path, environment
// and local time, on whichever OS this runs.
#include "platform/SystemPlatform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace platform = jhost::platform;

namespace {

TEST(SystemPlatformTest, ALibraryThatDoesNotExistIsReportedWithItsPath) {
  // Uses the platform's own extension, so the missing file is the only reason for the load to
  // fail.
  const std::string path =
      (std::filesystem::path(::testing::TempDir()) / (std::string("no-such-plugin") + platform::pluginExtension()))
          .string();
  std::string error;
  EXPECT_EQ(platform::loadLibrary(path, &error), nullptr);
  // Looks for the file name alone, which leaves the wording of the message free to differ between
  // systems.
  EXPECT_NE(error.find("no-such-plugin"), std::string::npos) << error;
}

TEST(SystemPlatformTest, AFileThatIsNoLibraryIsReportedNotLoaded) {
  const std::filesystem::path path =
      std::filesystem::path(::testing::TempDir()) / (std::string("not-a-library") + platform::pluginExtension());
  {
    // The name looks like a library, so only the content can be refused. The file is closed before
    // the load so that the text is written out.
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("plain text, no code", file);
    std::fclose(file);
  }
  std::string error;
  EXPECT_EQ(platform::loadLibrary(path.string(), &error), nullptr);
  EXPECT_FALSE(error.empty());
  std::filesystem::remove(path);
}

TEST(SystemPlatformTest, TheProgramPathNamesThisTestProgram) {
  const std::filesystem::path program = platform::programPath();
  ASSERT_FALSE(program.empty());
  EXPECT_TRUE(std::filesystem::exists(program)) << program;
  // Searches within the name because Windows adds .exe to it.
  EXPECT_NE(program.filename().string().find("jhost_platform_tests"), std::string::npos) << program;
}

TEST(SystemPlatformTest, EnvironmentVariablesAreSetAndRemoved) {
  const std::string name = "JHOST_PLATFORM_TEST_VARIABLE";
  // Contains the list separators of both Windows and POSIX, which must come through unchanged.
  platform::setEnvironment(name, "a;b:c");
  const char* value = std::getenv(name.c_str());
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "a;b:c");
  // A null value removes the variable; it does not leave it set to empty text.
  platform::setEnvironment(name, nullptr);
  EXPECT_EQ(std::getenv(name.c_str()), nullptr);
}

TEST(SystemPlatformTest, LocalTimeIsTheInverseOfMakingATime) {
  std::tm wanted{};
  wanted.tm_year = 2024 - 1900;
  // Months count from 0, so this is February, and with day 29 the date is a leap day.
  wanted.tm_mon = 1;
  wanted.tm_mday = 29;
  wanted.tm_hour = 13;
  wanted.tm_min = 5;
  wanted.tm_sec = 7;
  // Lets mktime work out whether daylight saving applies; a wrong fixed value could shift the
  // hour. mktime may also rewrite the struct, so the checks below use literal values.
  wanted.tm_isdst = -1;
  const std::time_t time = std::mktime(&wanted);
  ASSERT_NE(time, static_cast<std::time_t>(-1));
  const std::tm back = platform::localTime(time);
  EXPECT_EQ(back.tm_year, 2024 - 1900);
  EXPECT_EQ(back.tm_mon, 1);
  EXPECT_EQ(back.tm_mday, 29);
  EXPECT_EQ(back.tm_hour, 13);
  EXPECT_EQ(back.tm_min, 5);
  EXPECT_EQ(back.tm_sec, 7);
}

}  // namespace
