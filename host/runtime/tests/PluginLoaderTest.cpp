#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "JClassRegistry.h"
#include "JContractVersion.h"
#include "PluginLoader.h"
#include "Runtime.h"
#include "platform/SystemPlatform.h"

using namespace jhost;

namespace fs = std::filesystem;

namespace {

// A plug-in that is certainly loadable and registers nothing, built beside the tests.
std::string loadableLibraryPath() { return JHOST_TEST_LOADABLE_LIBRARY; }

// A plug-in file name as this system spells it.
std::string pluginName(const std::string& stem) { return stem + platform::pluginExtension(); }

class PluginFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder per test: on Windows a loaded library cannot be deleted while the process runs,
    // so a folder a test loaded from may outlive it.
    folder = fs::path(::testing::TempDir()) /
             ("plugins-" + std::to_string(platform::processId()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
  }
  void TearDown() override {
    std::error_code ec;  // best effort, for the reason above
    fs::remove_all(folder, ec);
  }
  fs::path folder;
};

TEST_F(PluginFolderTest, LoadsEverySharedLibraryInNameOrderAndCollectsFailures) {
  fs::copy_file(loadableLibraryPath(), folder / pluginName("b-good"));
  { std::ofstream(folder / pluginName("a-broken")) << "not a library"; }
  { std::ofstream(folder / "c-notes.txt") << "ignored"; }
  fs::create_directory(folder / pluginName("d-folder"));

  std::vector<std::string> errors;
  const auto loaded = PluginLoader::loadFolder(folder.string(), &errors);
  EXPECT_EQ(loaded, std::vector<std::string>{(folder / pluginName("b-good")).string()});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(pluginName("a-broken")), std::string::npos) << errors[0];
}

TEST_F(PluginFolderTest, AMissingFolderLoadsNothing) {
  std::vector<std::string> errors;
  EXPECT_TRUE(PluginLoader::loadFolder((folder / "absent").string(), &errors).empty());
  EXPECT_TRUE(errors.empty());
  std::string error;
  EXPECT_FALSE(PluginLoader::loadLibrary((folder / pluginName("absent")).string(), &error));
  EXPECT_FALSE(error.empty());
}

// A plug-in whose registration throws is reported as not loaded, by name, with what it threw;
// the class it did register before is taken back; the next library in the folder loads.
TEST_F(PluginFolderTest, APlugInWhoseRegistrationThrowsIsSkippedByNameAndLoadingGoesOn) {
  fs::copy_file(JHOST_TEST_THROWING_PLUGIN, folder / pluginName("a-throwing"));
  fs::copy_file(loadableLibraryPath(), folder / pluginName("b-good"));
  std::vector<std::string> errors, warnings;
  const auto loaded = PluginLoader::loadFolder(folder.string(), &errors, &warnings);
  EXPECT_EQ(loaded, std::vector<std::string>{(folder / pluginName("b-good")).string()});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(pluginName("a-throwing")), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("the test plug-in's constructor refuses"), std::string::npos) << errors[0];
  EXPECT_TRUE(warnings.empty());
  EXPECT_FALSE(JClassRegistry::instance().contains("JLoaderTestRegisteredObj")) << "no half plug-in";
  EXPECT_FALSE(JClassRegistry::instance().contains("JLoaderTestThrowingObj"));
}

// Of two plug-ins registering one class name the first loaded keeps it; the second is refused
// with a warning that names both files, and is otherwise loaded.
TEST_F(PluginFolderTest, OfTwoPlugInsRegisteringOneNameTheFirstIsKeptAndTheSecondNamed) {
  const fs::path first = folder / pluginName("a-twin");
  const fs::path second = folder / pluginName("b-twin");
  fs::copy_file(JHOST_TEST_TWIN_PLUGIN1, first);
  fs::copy_file(JHOST_TEST_TWIN_PLUGIN2, second);
  std::vector<std::string> errors, warnings;
  const auto loaded = PluginLoader::loadFolder(folder.string(), &errors, &warnings);
  EXPECT_EQ(loaded.size(), 2u);
  EXPECT_TRUE(errors.empty()) << errors.front();
  JClassRegistry& registry = JClassRegistry::instance();
  std::unique_ptr<JModuleObj> made = registry.makeModule("JLoaderTestTwinObj");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->numOutputs, 1) << "the first plug-in's class";
  EXPECT_EQ(registry.origin("JLoaderTestTwinObj"), first.string());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("'JLoaderTestTwinObj'"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find(first.string()), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find(second.string()), std::string::npos) << warnings[0];
  made.reset();
  registry.remove("JLoaderTestTwinObj");
}

// A library built against another contract than this host's is refused by a line that names
// the version this host needs and says to rebuild against the kit; what it registered is taken
// back (the one of another version is never even made); the next library in the folder loads.
struct ContractCase {
  const char* name;
  const char* library;
  std::string built;  // what the line says of the library
  const char* className;
};

void PrintTo(const ContractCase& c, std::ostream* os) { *os << c.name; }

class PluginContractVersionTest : public PluginFolderTest, public ::testing::WithParamInterface<ContractCase> {};

TEST_P(PluginContractVersionTest, IsRefusedWithTheVersionNeededAndLoadingGoesOn) {
  const ContractCase& c = GetParam();
  fs::copy_file(c.library, folder / pluginName("a-built-elsewhere"));
  fs::copy_file(loadableLibraryPath(), folder / pluginName("b-good"));
  std::vector<std::string> errors, warnings;
  const auto loaded = PluginLoader::loadFolder(folder.string(), &errors, &warnings);
  EXPECT_EQ(loaded, std::vector<std::string>{(folder / pluginName("b-good")).string()});
  ASSERT_EQ(errors.size(), 1u);
  const std::string& line = errors[0];
  EXPECT_NE(line.find(pluginName("a-built-elsewhere")), std::string::npos) << line;
  EXPECT_NE(line.find(c.built), std::string::npos) << line;
  EXPECT_NE(line.find("needs contract version " + std::to_string(JHOST_CONTRACT_VERSION)), std::string::npos) << line;
  EXPECT_NE(line.find("rebuild the plug-in against this jhost's kit"), std::string::npos) << line;
  EXPECT_TRUE(warnings.empty());
  EXPECT_FALSE(JClassRegistry::instance().contains(c.className));
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, PluginContractVersionTest,
    ::testing::Values(
        ContractCase{"AnotherVersion", JHOST_TEST_OTHER_VERSION_PLUGIN,
                     "was built against contract version " + std::to_string(JHOST_CONTRACT_VERSION + 1),
                     "JLoaderTestOtherVersionObj"},
        ContractCase{"NoVersion", JHOST_TEST_VERSIONLESS_LIBRARY, "exports no contract version",
                     "JLoaderTestVersionlessObj"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PluginLoaderTest, DefaultFoldersArePathEntriesThenBesideTheProgramThenTheInstalledFolder) {
  const char* saved = std::getenv("JHOST_PLUGIN_PATH");
  const std::string restore = saved != nullptr ? saved : "";
  const std::string separator(1, platform::pathListSeparator());
  const std::string list = "/opt/one" + separator + separator + "/opt/two" + separator;
  platform::setEnvironment("JHOST_PLUGIN_PATH", list.c_str());
  const auto folders = PluginLoader::defaultFolders();
  platform::setEnvironment("JHOST_PLUGIN_PATH", saved != nullptr ? restore.c_str() : nullptr);
  const fs::path program = platform::programPath();
  const std::string beside = (program.parent_path().parent_path() / "plugins").string();
  const std::string installed = (program.parent_path() / JHOST_INSTALLED_PLUGIN_FOLDER).lexically_normal().string();
  ASSERT_NE(installed, beside);
  EXPECT_EQ(folders, (std::vector<std::string>{"/opt/one", "/opt/two", beside, installed}));
}

}  // namespace
