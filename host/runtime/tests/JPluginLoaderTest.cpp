#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "JPluginLoader.h"
#include "JRuntime.h"

namespace fs = std::filesystem;

namespace {

// The path of libjhost itself: a library that is certainly loadable.
std::string hostLibraryPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&JPluginLoader::defaultFolders), &info) == 0) return "";
  return info.dli_fname != nullptr ? info.dli_fname : "";
}

class PluginFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::path(::testing::TempDir()) / ("plugins-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  fs::path folder;
};

TEST_F(PluginFolderTest, LoadsEverySharedLibraryInNameOrderAndCollectsFailures) {
  const std::string library = hostLibraryPath();
  ASSERT_FALSE(library.empty());
  fs::create_symlink(library, folder / "b-good.so");
  { std::ofstream(folder / "a-broken.so") << "not a library"; }
  { std::ofstream(folder / "c-notes.txt") << "ignored"; }
  fs::create_directory(folder / "d-folder.so");

  std::vector<std::string> errors;
  const auto loaded = JPluginLoader::loadFolder(folder.string(), &errors);
  EXPECT_EQ(loaded, std::vector<std::string>{(folder / "b-good.so").string()});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("a-broken.so"), std::string::npos) << errors[0];
}

TEST_F(PluginFolderTest, AMissingFolderLoadsNothing) {
  std::vector<std::string> errors;
  EXPECT_TRUE(JPluginLoader::loadFolder((folder / "absent").string(), &errors).empty());
  EXPECT_TRUE(errors.empty());
  std::string error;
  EXPECT_FALSE(JPluginLoader::loadLibrary((folder / "absent.so").string(), &error));
  EXPECT_FALSE(error.empty());
}

TEST(JPluginLoaderTest, DefaultFoldersArePathEntriesThenBesideTheProgram) {
  const char* saved = std::getenv("JHOST_PLUGIN_PATH");
  const std::string restore = saved != nullptr ? saved : "";
  ::setenv("JHOST_PLUGIN_PATH", "/opt/one::/opt/two:", 1);
  const auto folders = JPluginLoader::defaultFolders();
  if (saved != nullptr) {
    ::setenv("JHOST_PLUGIN_PATH", restore.c_str(), 1);
  } else {
    ::unsetenv("JHOST_PLUGIN_PATH");
  }
  const fs::path program = fs::read_symlink("/proc/self/exe");
  const std::string beside = (program.parent_path().parent_path() / "plugins").string();
  EXPECT_EQ(folders, (std::vector<std::string>{"/opt/one", "/opt/two", beside}));
}

}  // namespace
