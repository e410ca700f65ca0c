/*
 * Runs JPluginLoader against real files and checks the paths it returns and the errors it
 * collects. Each folder test gets an empty folder of its own from the fixture, fills it and then
 * compares what was loaded with what was reported. The last test loads nothing: it sets
 * JHOST_PLUGIN_PATH for the whole process, reads the default folders and puts the old value back
 * before it asserts anything.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "JPluginLoader.h"
#include "JRuntime.h"
#include "platform/SystemPlatform.h"

namespace fs = std::filesystem;

namespace {

// A library that is certainly loadable and registers nothing, built beside the tests.
std::string loadableLibraryPath() { return JHOST_TEST_LOADABLE_LIBRARY; }

// A plug-in file name as this system spells it.
std::string pluginName(const std::string& stem) { return stem + jplatform::pluginExtension(); }

class PluginFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder per test: on Windows a loaded library cannot be deleted while the process runs,
    // so a folder a test loaded from may outlive it.
    folder = fs::path(::testing::TempDir()) /
             ("plugins-" + std::to_string(jplatform::processId()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::error_code ec;
    fs::remove_all(folder, ec);
    // Has no error code, unlike the clean-up, so it throws when the folder cannot be made and the
    // test fails here.
    fs::create_directories(folder);
  }
  void TearDown() override {
    std::error_code ec;  // best effort, for the reason above
    fs::remove_all(folder, ec);
  }
  fs::path folder;
};

TEST_F(PluginFolderTest, LoadsEverySharedLibraryInNameOrderAndCollectsFailures) {
  // The broken file sorts before the good one, so the good one loads only if a failure does not
  // end the scan. The folder has the right extension but must be neither loaded nor reported.
  fs::copy_file(loadableLibraryPath(), folder / pluginName("b-good"));
  { std::ofstream(folder / pluginName("a-broken")) << "not a library"; }
  { std::ofstream(folder / "c-notes.txt") << "ignored"; }
  fs::create_directory(folder / pluginName("d-folder"));

  std::vector<std::string> errors;
  const auto loaded = JPluginLoader::loadFolder(folder.string(), &errors);
  EXPECT_EQ(loaded, std::vector<std::string>{(folder / pluginName("b-good")).string()});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(pluginName("a-broken")), std::string::npos) << errors[0];
}

TEST_F(PluginFolderTest, AMissingFolderLoadsNothing) {
  std::vector<std::string> errors;
  EXPECT_TRUE(JPluginLoader::loadFolder((folder / "absent").string(), &errors).empty());
  EXPECT_TRUE(errors.empty());
  std::string error;
  // Unlike a missing folder, a missing library asked for by name is an error with a text.
  EXPECT_FALSE(JPluginLoader::loadLibrary((folder / pluginName("absent")).string(), &error));
  EXPECT_FALSE(error.empty());
}

TEST(JPluginLoaderTest, DefaultFoldersArePathEntriesThenBesideTheProgramThenTheInstalledFolder) {
  const char* saved = std::getenv("JHOST_PLUGIN_PATH");
  // Copied because changing the environment may invalidate the pointer getenv returned; later that
  // pointer is only compared with null.
  const std::string restore = saved != nullptr ? saved : "";
  const std::string separator(1, jplatform::pathListSeparator());
  // With ':' as separator this is "/opt/one::/opt/two:", whose two empty entries must be dropped.
  const std::string list = "/opt/one" + separator + separator + "/opt/two" + separator;
  jplatform::setEnvironment("JHOST_PLUGIN_PATH", list.c_str());
  const auto folders = JPluginLoader::defaultFolders();
  jplatform::setEnvironment("JHOST_PLUGIN_PATH", saved != nullptr ? restore.c_str() : nullptr);
  const fs::path program = jplatform::programPath();
  // For a program /x/bin/tests this gives /x/plugins.
  const std::string beside = (program.parent_path().parent_path() / "plugins").string();
  const std::string installed = (program.parent_path() / JHOST_INSTALLED_PLUGIN_FOLDER).lexically_normal().string();
  ASSERT_NE(installed, beside);
  EXPECT_EQ(folders, (std::vector<std::string>{"/opt/one", "/opt/two", beside, installed}));
}

}  // namespace
