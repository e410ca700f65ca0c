/*
 * Exercises reading, checking and saving of graph files, from text and from disk, against real
 * runtimes. Small module classes defined here are registered once for the fixture, so that JSON
 * texts can name them and provoke shared port tags, refused links and ranged settings. Good graphs
 * are loaded, run and saved again. Faulty ones go through a table that pairs each text with the
 * place and reason expected in the error, and the runtime must come out of the failure unchanged.
 * A list of started modules, emptied before each test, shows whether startup was reached.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>

#include <nlohmann/json.hpp>

#include "JClassRegistry.h"
#include "GraphFile.h"
#include "JTestSupport.h"

using namespace jhost;

namespace {

// Shared by the tests of this process: TwinTagObj appends to it at startup and the fixture clears
// it before each test. Modules of other classes leave no trace here.
std::vector<std::string> startedModules;

// Records startup order; its two inputs share one tag, so links to it are saved by number.
class TwinTagObj : public JAddObj {
 public:
  TwinTagObj() { numInputs = 2; }
  const char* className() const override { return "TwinTagObj"; }
  JObject* clone() const override { return new TwinTagObj(*this); }
  // The port number is ignored, so both inputs answer "in" and the tag alone can't tell them
  // apart. That is why the saved link ends in "twin.1".
  JString inputTag(int) override { return JString("in"); }
  void startup() override { startedModules.push_back(name()); }
};

// Takes one link per input, as the plug-ins do.
class OneLinkObj : public JAddObj {
 public:
  OneLinkObj() { numInputs = 1; }
  const char* className() const override { return "OneLinkObj"; }
  JObject* clone() const override { return new OneLinkObj(*this); }
  // Non-zero means the link may be made. The first link finds an empty set and is accepted; a
  // second finds a count of 1 and is refused.
  unsigned char inputAllowed(int port) override { return inputSet(port).count() == 0; }
};

// A setting of each kind; the level is brought into 1 to 4 as the tracker brings its sensor count.
class RangedObj : public JAddObj {
 public:
  const char* className() const override { return "RangedObj"; }
  JObject* clone() const override { return new RangedObj(*this); }
  // A level outside 1 to 4 falls back to 1 instead of moving to the nearest limit: 9 becomes 1,
  // while 4 stays 4. A key that is absent gives the default of 1 for both integers.
  void readContent(JDictionary& in) override {
    JAddObj::readContent(in);
    const int stored = getInteger(in, "level", 1);
    level = stored < 1 || stored > 4 ? 1 : stored;
    // The cast yields null for an object of another class, and also for a null pointer, so in both
    // cases the label keeps its present value.
    if (auto* text = dynamic_cast<JString*>(getObject(in, "label"))) label = *text;
    stations = getInteger(in, "stations", 1);
  }
  // Writes the same three keys that readContent reads. The expected error messages further down
  // list them in this order, so a setting added or moved here changes those texts too.
  void writeContent(JOutputStream& out) override {
    JAddObj::writeContent(out);
    putInteger(out, "level", level);
    putObject(out, "label", label);
    putInteger(out, "stations", stations);
  }
  int level = 1;
  int stations = 1;
  JString label;
};

class GraphFileTest : public ::testing::Test {
 protected:
  // Runs once for each test suite, and the parameterised suite derived from this fixture is a
  // suite of its own. The same classes are therefore registered more than once in a process that
  // runs both.
  static void SetUpTestSuite() {
    jtest::registerTestModules();
    JClassRegistry::instance().add(std::make_unique<TwinTagObj>());
    JClassRegistry::instance().add(std::make_unique<OneLinkObj>());
    JClassRegistry::instance().add(std::make_unique<RangedObj>());
  }
  void SetUp() override { startedModules.clear(); }
};

// Link ends are spelt both ways on purpose: "src.out-1" by tag, "src.0" by number. The source gets
// its three outputs only through its content, so the links to ports 1 and 2 can be made only if
// content is read before links.
const char* const kGraph = R"({
  "format": "jhost-graph",
  "version": 1,
  "modules": [
    {"name": "src", "class": "JTestSourceObj", "position": [40, 60.5], "content": {"types": "1,3,1"}},
    {"name": "sink", "class": "JTestSinkObj", "position": [200, 60], "content": {"types": "2,1"}},
    {"name": "twin", "class": "TwinTagObj", "position": [200, 160]}
  ],
  "links": [
    {"from": "src.out-1", "to": "sink.in-0"},
    {"from": "src.0", "to": "sink.1"},
    {"from": "src.2", "to": "twin.1"}
  ]
})";

TEST_F(GraphFileTest, LoadBuildsLinksAndStartsModulesInFileOrder) {
  Runtime runtime;
  JClassRegistry::instance().add(std::make_unique<TwinTagObj>());
  GraphFile::loadText(kGraph, "g.json", runtime);
  EXPECT_EQ(runtime.moduleNames(), (std::vector<std::string>{"src", "sink", "twin"}));
  JModuleObj& src = *runtime.find("src");
  EXPECT_EQ(src.numOutputs, 3) << "content restored through readContent";
  EXPECT_EQ(src.bounds.x, 40);
  EXPECT_EQ(src.bounds.y, 60.5);
  // One entry although three modules were loaded, since only TwinTagObj records its startup. The
  // entry also shows that the module had its name by then.
  EXPECT_EQ(startedModules, std::vector<std::string>{"twin"});
  const auto links = runtime.links();
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0]->fromPort, 1);
  EXPECT_EQ(links[0]->to, runtime.find("sink"));
  EXPECT_EQ(links[2]->toPort, 1);

  // The loaded graph runs: a block from src.1 reaches sink.0.
  static_cast<JTestSourceObj&>(src).sendBytes(1, "hello");
  // A sent value waits in the queue, so the sink holds no block until the pending items are run.
  runtime.runPending();
  EXPECT_EQ(static_cast<JTestSinkObj*>(runtime.find("sink"))->blocks(0),
            std::vector<std::string>{"hello"});
}

// The comparison is between two saved texts, not with kGraph, whose layout and port spellings are
// free to differ from what saving writes. The first save settles the form and the second must
// repeat it byte for byte.
TEST_F(GraphFileTest, SaveLoadSaveIsIdentical) {
  Runtime first;
  GraphFile::loadText(kGraph, "g.json", first);
  const std::string saved = GraphFile::saveText(first);
  Runtime second;
  GraphFile::loadText(saved, "saved.json", second);
  EXPECT_EQ(GraphFile::saveText(second), saved);

  const auto doc = nlohmann::ordered_json::parse(saved);
  EXPECT_EQ(doc["format"], "jhost-graph");
  EXPECT_EQ(doc["version"], 1);
  EXPECT_EQ(doc["modules"][0]["content"]["types"], "1,3,1");
  // Compares the dumped text, not the numbers, so that a whole coordinate must be written as 40
  // and not as 40.0.
  EXPECT_EQ(doc["modules"][0]["position"].dump(), "[40,60.5]");
  EXPECT_EQ(doc["links"][0]["from"], "src.out-1") << "a unique tag names the port";
  EXPECT_EQ(doc["links"][2]["to"], "twin.1") << "a shared tag does not";
}

TEST_F(GraphFileTest, SaveAndLoadThroughAFile) {
  // The process number keeps test processes that run at the same time from writing to each other's
  // file.
  const std::string path = std::string(::testing::TempDir()) + "graph-" + std::to_string(::getpid()) + ".json";
  Runtime first;
  GraphFile::loadText(kGraph, "g.json", first);
  GraphFile::save(path, first);
  Runtime second;
  GraphFile::load(path, second);
  EXPECT_EQ(GraphFile::saveText(second), GraphFile::saveText(first));
  std::remove(path.c_str());

  // The file has just been deleted. The second runtime already holds modules of the same names,
  // yet the error must be about the file as a whole, so reading has to fail before any name is
  // compared.
  try {
    GraphFile::load(path, second);
    ADD_FAILURE() << "loaded a missing file";
  } catch (const GraphFileError& e) {
    EXPECT_EQ(e.file(), path);
    EXPECT_EQ(e.place(), "file");
  }
  EXPECT_THROW(GraphFile::save("/nonexistent-folder/g.json", first), GraphFileError);
}

TEST_F(GraphFileTest, SavingNeverPutsAFileInPlaceOfALinkOrADevice) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX links and devices";
#endif
  const std::string folder = std::string(::testing::TempDir()) + "links-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  // The link points to a file with old content. Saving must write through it: putting a new file
  // in place of the given path would turn the link into a regular file and leave the old text in
  // its target.
  const std::string real = folder + "/real.json", link = folder + "/link.json";
  { std::ofstream(real) << "old"; }
  std::filesystem::create_symlink(real, link);
  Runtime runtime;
  GraphFile::loadText(kGraph, "g.json", runtime);
  GraphFile::save(link, runtime);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  std::ifstream in(real);
  // The extra parentheses round the first iterator keep the line from being parsed as the
  // declaration of a function.
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, GraphFile::saveText(runtime));

  try {
    GraphFile::save("/dev/null", runtime);
    ADD_FAILURE() << "saved over a device";
  } catch (const GraphFileError& e) {
    EXPECT_EQ(e.reason(), "cannot be written: not a regular file");
  }
  // The refusal alone isn't enough: the device must also still be there and not have been replaced
  // by a regular file.
  EXPECT_FALSE(std::filesystem::is_regular_file("/dev/null"));
  std::filesystem::remove_all(folder);
}

TEST_F(GraphFileTest, AZeroByteIsRefusedAtItsPlaceNotTakenForTheEnd) {
  // A whole graph before the zero byte: the parser alone would load it and ignore the rest.
  const std::string text = std::string("{\"format\": \"jhost-graph\", \"version\": 1,\n \"modules\": []}") +
                           std::string(1, '\0') + "{\"junk\": 1}";
  Runtime runtime;
  try {
    GraphFile::loadText(text, "zero.json", runtime);
    FAIL() << "loaded";
  } catch (const GraphFileError& e) {
    EXPECT_EQ(e.place(), "line 2, column 16");
    EXPECT_EQ(e.reason(), "a zero byte: a graph file is text");
  }
}

TEST_F(GraphFileTest, AFolderGivenAsTheGraphFileIsCalledAFolder) {
  Runtime runtime;
  const std::string folder = ::testing::TempDir();
  try {
    GraphFile::load(folder, runtime);
    FAIL() << "loaded a folder";
  } catch (const GraphFileError& e) {
    EXPECT_EQ(e.file(), folder);
    EXPECT_EQ(e.place(), "file");
    EXPECT_EQ(e.reason(), "is a folder, not a graph file");
  }
}

// The content is pasted in as it stands, so it must itself be a JSON object. The module is the
// only one in the graph, so every place reported for it starts with modules[0].content.
std::string rangedGraph(const std::string& content) {
  return R"({"format": "jhost-graph", "version": 1, "modules": [{"name": "r", "class": "RangedObj", "content": )" +
         content + "}]}";
}

TEST_F(GraphFileTest, ASettingBroughtIntoRangeLoadsWithOneWarningNamingKeyGivenAndUsed) {
  Runtime runtime;
  std::vector<std::string> warnings;
  GraphFile::loadText(rangedGraph(R"({"level": 9, "stations": 2, "label": "a"})"), "r.json", runtime, &warnings);
  // Comparing the whole list also proves that the two settings in order, stations and label, gave
  // no warning.
  EXPECT_EQ(warnings, std::vector<std::string>{"r.json: modules[0].content.level: 9 is out of range, 1 used"});
  EXPECT_EQ(dynamic_cast<RangedObj*>(runtime.find("r"))->level, 1);

  // A fresh runtime is needed, as the first already has a module "r" and a second load would be
  // refused for the name. Level 4 is the upper limit itself and must pass without a warning.
  Runtime inRange;
  warnings.clear();
  GraphFile::loadText(rangedGraph(R"({"level": 4})"), "r.json", inRange, &warnings);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}

// Unlike loading, which throws at a fault, checking goes on and returns all problems in file
// order. The text mixes good and bad entries: modules 1 and 2 are faulty, and link 1 asks for an
// output 9 that "a" doesn't have.
TEST_F(GraphFileTest, CheckingNamesEveryRefusedModuleAndLinkAndStartsNothing) {
  const std::string text = R"({"format": "jhost-graph", "version": 1,
    "modules": [{"name": "a", "class": "JTestSourceObj"},
                {"name": "r", "class": "RangedObj", "content": {"levl": 2}},
                {"name": "x", "class": "NoSuchObj"},
                {"name": "b", "class": "JTestSinkObj"}],
    "links": [{"from": "a.0", "to": "x.0"}, {"from": "a.9", "to": "b.0"}, {"from": "a.0", "to": "b.0"}]})";
  Runtime runtime;
  const std::vector<GraphFileError> problems = GraphFile::checkText(text, "c.json", runtime);
  std::vector<std::string> places;
  for (const GraphFileError& e : problems) places.push_back(e.place());
  // The link to the refused module "x" is not told again.
  EXPECT_EQ(places, (std::vector<std::string>{"modules[1].content.levl", "modules[2].class", "links[1].from"}));
  // Modules "a" and "b" are valid by themselves, but a graph with problems leaves nothing behind
  // in the runtime.
  EXPECT_TRUE(runtime.moduleNames().empty());

  Runtime good;
  EXPECT_TRUE(GraphFile::checkText(kGraph, "g.json", good).empty());
  // With no problems found, the modules and links do stay in the runtime; only their startup is
  // left out.
  EXPECT_EQ(good.moduleNames().size(), 3u);
  EXPECT_EQ(good.links().size(), 3u);
  EXPECT_TRUE(startedModules.empty()) << "checking starts no module";
}

TEST_F(GraphFileTest, CheckingAFileThatCannotBeReadIsOneProblem) {
  Runtime runtime;
  // Checking hands an unreadable file back as an entry in the list, where loading throws the same
  // kind of error.
  const std::vector<GraphFileError> problems = GraphFile::check("/nonexistent/g.json", runtime);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].place(), "file");
}

// One faulty text and the error it must give. The members are bare pointers, so whatever they
// point to has to outlive the table.
struct BadFile {
  const char* name;
  const char* text;
  const char* place;
  const char* reason;  // the start of the reason
};

// Shown by what it is in test names and failures, not as its bytes.
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

// A fragment without outer braces, to be wrapped by file(). It supplies a source "a" and a sink
// "b" for cases whose fault lies in the links.
const char* const kTwo =
    R"("modules": [{"name": "a", "class": "JTestSourceObj"}, {"name": "b", "class": "JTestSinkObj"}])";

std::string file(const std::string& body) {
  return std::string(R"({"format": "jhost-graph", "version": 1, )") + body + "}";
}

class BadGraphFileTest : public GraphFileTest, public ::testing::WithParamInterface<BadFile> {};

// The module added beforehand must be the only one left after the failure. It also gives the case
// NameAlreadyInGraph the name it collides with.
TEST_P(BadGraphFileTest, FailsWithFilePlaceAndReasonAndBuildsNothing) {
  const BadFile& bad = GetParam();
  Runtime runtime;
  runtime.add("existing", std::make_unique<JTestSinkObj>());
  try {
    GraphFile::loadText(bad.text, "bad.json", runtime);
    FAIL() << "loaded";
  } catch (const GraphFileError& e) {
    EXPECT_EQ(e.file(), "bad.json");
    EXPECT_EQ(e.place(), bad.place);
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    // The table can then give just the beginning of a long reason; the whole reason is shown on
    // failure.
    EXPECT_EQ(e.reason().rfind(bad.reason, 0), 0u) << e.reason();
    // Matters for the cases whose input is about a megabyte of letters or 200,000 brackets: a
    // message that quoted them whole would be far beyond the limit.
    EXPECT_LT(e.reason().size(), 300u) << "a reason is one readable line";
    EXPECT_EQ(std::string(e.what()), "bad.json: " + e.place() + ": " + e.reason());
  }
  EXPECT_EQ(runtime.moduleNames(), std::vector<std::string>{"existing"});
  EXPECT_TRUE(runtime.links().empty());
  // Several cases put a TwinTagObj ahead of the faulty entry, so a loader that started modules as
  // it went along would be caught here.
  EXPECT_TRUE(startedModules.empty());
}

// The argument is pasted between the array's brackets and may hold several links parted by commas,
// as the duplicate link case does.
const std::string kLinkFile(const char* link) {
  return file(std::string(kTwo) + R"(, "links": [)" + link + "]");
}

// Kept alive for the parameter table, which holds pointers into them.
const std::string kUnknownModuleInLink = kLinkFile(R"({"from": "a.0", "to": "c.0"})");
const std::string kUnknownTag = kLinkFile(R"({"from": "a.nope", "to": "b.0"})");
const std::string kUnknownInput = kLinkFile(R"({"from": "a.0", "to": "b.3"})");
const std::string kNoDot = kLinkFile(R"({"from": "a", "to": "b.0"})");
const std::string kTypeMismatch = file(
    R"("modules": [{"name": "a", "class": "JTestSourceObj"},
                   {"name": "b", "class": "JTestSinkObj", "content": {"types": "3"}}],
       "links": [{"from": "a.0", "to": "b.0"}])");
// The two links leave from different outputs, so they aren't duplicates. The second is refused
// because OneLinkObj accepts no further link on its input.
const std::string kSecondLinkRefused = file(
    R"("modules": [{"name": "a", "class": "JTestSourceObj", "content": {"types": "1,1"}},
                   {"name": "one", "class": "OneLinkObj"}, {"name": "t", "class": "TwinTagObj"}],
       "links": [{"from": "a.0", "to": "one.0"}, {"from": "a.1", "to": "one.0"}])");
const std::string kDuplicateName = file(
    R"("modules": [{"name": "a", "class": "JTestSourceObj"}, {"name": "t", "class": "TwinTagObj"},
                   {"name": "a", "class": "JTestSinkObj"}])");
const std::string kNameInGraph = file(R"("modules": [{"name": "existing", "class": "JTestSinkObj"}])");
const std::string kUnknownClass = file(
    R"("modules": [{"name": "t", "class": "TwinTagObj"}, {"name": "x", "class": "NoSuchObj"}])");
const std::string kBadContent = file(
    R"("modules": [{"name": "t", "class": "TwinTagObj"},
                   {"name": "a", "class": "JTestSourceObj", "content": {"types": "1,9"}}])");
const std::string kBadPosition = file(R"("modules": [{"name": "a", "class": "JTestSourceObj", "position": [1]}])");
const std::string kUnknownKey = file(R"("modules": [{"name": "a", "class": "JTestSourceObj", "colour": 1}])");
const std::string kModulesNotArray = file(R"("modules": {})");
const std::string kLinksNotArray = file(std::string(kTwo) + R"(, "links": 3)");
const std::string kMissingName = file(R"("modules": [{"class": "JTestSourceObj"}])");
const std::string kMissingClass = file(R"("modules": [{"name": "a"}])");
// A number beyond any integer or double, and a text a megabyte long that never ends (the
// parser's message quotes it whole).
const std::string kHugeNumber = file(R"("modules": [], "n": 1e99999)");
// The opening is 12 characters and the letters are 1,048,576, which makes 1,048,588. The text
// stops there without a closing quote, so the error is expected one column further, at 1048589.
const std::string kLongBadToken = "{\"format\": \"" + std::string(1 << 20, 'a');
// A content value nested far deeper than any graph needs.
const std::string kDeepNesting =
    file(R"("modules": [{"name": "a", "class": "JTestSourceObj", "content": {"deep": )" +
         std::string(100000, '[') + std::string(100000, ']') + "}}]");
const std::string kDotName = file(R"("modules": [{"name": "a.b", "class": "JTestSourceObj"}])");
const std::string kDuplicateLink =
    kLinkFile(R"({"from": "a.0", "to": "b.0"}, {"from": "a.0", "to": "b.0"})");

const std::string kContentTypo = rangedGraph(R"({"level": 2, "station": 2})");
const std::string kContentNothingLike = rangedGraph(R"({"colour": 2})");
const std::string kContentNoSettings = file(R"("modules": [{"name": "t", "class": "TwinTagObj", "content": {"x": 1}}])");
// The value is whole and within range, but it is written as a float. It must be refused for its
// kind, not quietly converted.
const std::string kIntegerAsFloat = rangedGraph(R"({"level": 4.0})");
const std::string kIntegerAsText = rangedGraph(R"({"level": "4"})");
const std::string kIntegerAsBool = rangedGraph(R"({"stations": true})");
const std::string kTextAsNumber = rangedGraph(R"({"label": 3})");
const std::string kTextAsUnknownObject = rangedGraph(R"({"label": {"class": "NoSuchObj"}})");

const std::string kMisspeltClass = file(R"("modules": [{"name": "x", "class": "JTestSinkObject"}])");
// "sink2" is close enough to "sink" to bring a suggestion, while the name "c" in the earlier
// unknown module case brings none.
const std::string kMisspeltModuleInLink = file(
    R"("modules": [{"name": "a", "class": "JTestSourceObj"}, {"name": "sink", "class": "JTestSinkObj"}],
       "links": [{"from": "a.0", "to": "sink2.0"}])");
// Both "in-0" and "in-1" differ from "in-2" by one character; the expected message suggests the
// first of them.
const std::string kMisspeltTag = file(
    R"("modules": [{"name": "a", "class": "JTestSourceObj"}, {"name": "b", "class": "JTestSinkObj", "content": {"types": "1,1"}}],
       "links": [{"from": "a.0", "to": "b.in-2"}])");
// The link runs backwards, from the sink to the source, so its "from" end names a module with no
// outputs at all.
const std::string kNoOutputs = kLinkFile(R"({"from": "b.0", "to": "a.0"})");

// Objects at namespace scope in one source file are initialised in the order they are defined. The
// strings must therefore stay above this table, which takes their c_str() pointers, and must not
// be changed afterwards.
const BadFile kBadFiles[] = {
    {"ContentKeyMisspelt", kContentTypo.c_str(), "modules[0].content.station",
     "unknown key for RangedObj (did you mean 'stations'?); its keys are level, label, stations"},
    {"ContentKeyUnknown", kContentNothingLike.c_str(), "modules[0].content.colour",
     "unknown key for RangedObj; its keys are level, label, stations"},
    {"ContentOfAClassWithoutSettings", kContentNoSettings.c_str(), "modules[0].content.x",
     "unknown key for TwinTagObj; it has no settings"},
    {"IntegerGivenAsFloat", kIntegerAsFloat.c_str(), "modules[0].content.level", "must be an integer, not 4.0"},
    {"IntegerGivenAsText", kIntegerAsText.c_str(), "modules[0].content.level", "must be an integer, not \"4\""},
    {"IntegerGivenAsTruth", kIntegerAsBool.c_str(), "modules[0].content.stations", "must be an integer, not true"},
    {"TextGivenAsNumber", kTextAsNumber.c_str(), "modules[0].content.label", "must be a text, not 3"},
    {"TextGivenAsObjectOfNoClass", kTextAsUnknownObject.c_str(), "modules[0].content.label",
     "must be a text, not {\"class\":\"NoSuchObj\"}"},
    {"NotJson", "{\"format\": \"jhost-graph\",\n  \"version\": 1,\n  oops}", "line 3, column 3",
     "not JSON"},
    {"Empty", "", "file", "the file is empty"},
    {"NumberOutOfRange", kHugeNumber.c_str(), "document", "not JSON this host can read"},
    {"LongBadToken", kLongBadToken.c_str(), "line 1, column 1048589", "not JSON"},
    {"NotAnObject", "[1, 2]", "document", "must be a JSON object"},
    {"WrongFormat", R"({"format": "other", "version": 1, "modules": []})", "format", "must be"},
    {"MissingVersion", R"({"format": "jhost-graph", "modules": []})", "version", "missing"},
    {"FutureVersion", R"({"format": "jhost-graph", "version": 2, "modules": []})", "version",
     "version 2 is not supported"},
    {"MissingModules", R"({"format": "jhost-graph", "version": 1})", "modules", "missing"},
    {"ModulesNotArray", kModulesNotArray.c_str(), "modules", "must be an array"},
    {"LinksNotArray", kLinksNotArray.c_str(), "links", "must be an array"},
    {"MissingName", kMissingName.c_str(), "modules[0].name", "missing"},
    {"MissingClass", kMissingClass.c_str(), "modules[0].class", "missing"},
    {"DeepNesting", kDeepNesting.c_str(), "document", "nested deeper than 64 levels"},
    {"DotInName", kDotName.c_str(), "modules[0].name", "'a.b' contains '.'"},
    {"UnknownClass", kUnknownClass.c_str(), "modules[1].class", "unknown class 'NoSuchObj'"},
    {"MisspeltClass", kMisspeltClass.c_str(), "modules[0].class",
     "unknown class 'JTestSinkObject' (did you mean 'JTestSinkObj'?)"},
    {"DuplicateName", kDuplicateName.c_str(), "modules[2].name",
     "duplicate name 'a' (also modules[0])"},
    {"NameAlreadyInGraph", kNameInGraph.c_str(), "modules[0].name",
     "the graph already has a module named 'existing'"},
    {"ContentRefused", kBadContent.c_str(), "modules[1].content", "port types '1,9'"},
    {"BadPosition", kBadPosition.c_str(), "modules[0].position", "must be [x, y]"},
    {"UnknownKey", kUnknownKey.c_str(), "modules[0].colour", "unknown key"},
    {"UnknownModuleInLink", kUnknownModuleInLink.c_str(), "links[0].to",
     "no module named 'c' in this file"},
    {"MisspeltModuleInLink", kMisspeltModuleInLink.c_str(), "links[0].to",
     "no module named 'sink2' in this file (did you mean 'sink'?)"},
    {"UnknownTag", kUnknownTag.c_str(), "links[0].from", "'a' has no output 'nope'; its outputs are out-0"},
    {"MisspeltTag", kMisspeltTag.c_str(), "links[0].to",
     "'b' has no input 'in-2' (did you mean 'in-0'?); its inputs are in-0, in-1"},
    {"PortOfAModuleWithoutThatSide", kNoOutputs.c_str(), "links[0].from", "'b' has no output '0'; it has no outputs"},
    {"UnknownPortNumber", kUnknownInput.c_str(), "links[0].to", "'b' has no input '3'"},
    {"NotNameDotPort", kNoDot.c_str(), "links[0].from", "'a' is not of the form name.port"},
    {"TypeMismatch", kTypeMismatch.c_str(), "links[0]", "output 0 of 'a' carries integer but input 0 of 'b' takes block"},
    {"SecondLinkRefused", kSecondLinkRefused.c_str(), "links[1]", "input 0 of 'one' takes no more links"},
    {"DuplicateLink", kDuplicateLink.c_str(), "links[1]", "these ports are already linked"},
};

// The case names become part of the test names, so each must be unique and made only of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Files, BadGraphFileTest, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
