// The graph's folder: what stays inside it and what leaves it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "EditorFolder.h"
#include "PathSettings.h"
#include "TemporaryFolder.h"

using namespace jhost;

namespace {

using ::testing::HasSubstr;

// `inside` false means that EditorFolder::inside must throw for this path.
struct PathCase {
  const char* path;
  bool inside;
};

// "sub/../../a.json" goes one folder down and two up, so it ends beside the folder although it
// starts within it.
const PathCase kPaths[] = {
    {"a.json", true},           {"sub/a.json", true},        {"./a.json", true},
    {"../a.json", false},       {"sub/../../a.json", false}, {"/etc/passwd", false},
    {"out/a.json", false},  // "out" is a link to the system's temporary folder
    {"", false},
};

TEST(EditorFolder, KeepsEveryPathInsideTheFolderOnceLinksAreFollowed) {
  jtest::TemporaryFolder temporary("jhost-folder");
  std::filesystem::create_directory(temporary.folder() / "sub");
  // By its text "out/a.json" looks like a path inside; only following this link shows that it
  // leaves.
  std::filesystem::create_directory_symlink(std::filesystem::temp_directory_path(), temporary.folder() / "out");
  const EditorFolder folder(temporary.folder());
  for (const PathCase& c : kPaths) {
    bool inside = true;
    try {
      folder.inside(c.path);
    } catch (const FolderRefusal&) {
      inside = false;
    }
    EXPECT_EQ(inside, c.inside) << "'" << c.path << "'";
  }
  EXPECT_EQ(folder.relativeName(folder.graphFile("sub/a.json")), "sub/a.json");
  // "a.txt" lies inside the folder, so it is its name that graphFile refuses.
  EXPECT_THROW(folder.graphFile("a.txt"), FolderRefusal);
}

TEST(EditorFolder, APathSettingOfAPageStaysInTheFolderAndASerialPortMayNameADevice) {
  jtest::TemporaryFolder temporary("jhost-folder");
  const EditorFolder folder(temporary.folder());
  // No session.jhrec was created: a recorder's file need not exist yet to be accepted.
  EXPECT_EQ(pathSettingRefusal(folder, "JRecorderObj", "file", "session.jhrec"), "");
  EXPECT_THAT(pathSettingRefusal(folder, "JRecorderObj", "file", "/tmp/x.jhrec"), HasSubstr("outside"));
  EXPECT_EQ(pathSettingRefusal(folder, "JSerialObj", "port", "/dev/null"), "") << "a character device";
  // Being relative, this is judged as a path in the folder and not as a device, and nothing of
  // that name exists here.
  EXPECT_EQ(pathSettingRefusal(folder, "JSerialObj", "port", "./tracker-tty"), "");
  EXPECT_THAT(pathSettingRefusal(folder, "JSerialObj", "port", "/etc/hosts"), HasSubstr("outside"));
  EXPECT_EQ(pathSettingRefusal(folder, "JPrinterObj", "prefix", "/etc/hosts"), "") << "not a path";
}

TEST(EditorFolder, ListsTheGraphFilesOfTheFolder) {
  jtest::TemporaryFolder temporary("jhost-folder");
  temporary.write("b.json", "{}");
  temporary.write("a.json", "{}");
  temporary.write("notes.txt", "");
  // Written as b then a, the names come back sorted, without notes.txt.
  EXPECT_EQ(EditorFolder(temporary.folder()).graphFiles(), (std::vector<std::string>{"a.json", "b.json"}));
}

}  // namespace
