// Frees cairo's and fontconfig's process-wide caches once every picture test has run, so that
// the leak checker of the sanitizer builds reports only what the tests themselves leave.
#include <gtest/gtest.h>

#include "JPictureFile.h"

using namespace jhost;

namespace {

class SharedCaches : public ::testing::Environment {
 public:
  void TearDown() override { JPictureFile::releaseSharedCaches(); }
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new SharedCaches);

}  // namespace
