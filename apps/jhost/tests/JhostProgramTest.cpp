// The built jhost program run as a child process: its exit codes, its one-line reasons and its
// stop on a signal. Every wait is bounded; a child that outlives its deadline is killed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

constexpr auto kDeadline = std::chrono::seconds(20);

struct Outcome {
  int exitCode = -1;  // -1 when killed at the deadline
  std::string out;
  std::string err;
};

// Runs jhost with `args`; `onOutput` sees stdout as it grows and may signal the child.
Outcome runJhost(const std::vector<std::string>& args,
                 const std::function<void(pid_t, const std::string&)>& onOutput = {}) {
  int outPipe[2];
  int errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    std::vector<char*> argv{const_cast<char*>(JHOST_PROGRAM)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(JHOST_PROGRAM, argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);

  Outcome outcome;
  const auto deadline = Clock::now() + kDeadline;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* texts[2] = {&outcome.out, &outcome.err};
  int open = 2;
  bool killed = false;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      texts[i]->append(buffer, static_cast<std::size_t>(got));
      if (i == 0 && onOutput) onOutput(pid, outcome.out);
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!killed && WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  return outcome;
}

class TemporaryFiles {
 public:
  TemporaryFiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "jhost-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
  }
  ~TemporaryFiles() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(folder_ / name) << text;
    return (folder_ / name).string();
  }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

 private:
  std::filesystem::path folder_;
};

const std::string kPlugins = JHOST_PLUGIN_FOLDER;
const std::string kHelpers = std::string(JHOST_SOURCE_DIR) + "/examples/helpers.json";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> found;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    found.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  return found;
}

struct BadStart {
  const char* what;
  std::function<std::vector<std::string>(const TemporaryFiles&)> args;
  const char* reason;  // a part of the one line on stderr
};

const BadStart kBadStarts[] = {
    {"no such graph file", [](const TemporaryFiles& f) { return std::vector<std::string>{"run", f.path("none.json")}; },
     "none.json"},
    {"a graph that is not JSON",
     [](const TemporaryFiles& f) { return std::vector<std::string>{"run", f.write("bad.json", "{\"format\": ")}; },
     "bad.json"},
    {"an unknown class",
     [](const TemporaryFiles& f) {
       return std::vector<std::string>{
           "run", f.write("unknown.json", R"({"format": "jhost-graph", "version": 1,
             "modules": [{"name": "x", "class": "JNoSuchObj", "position": [0, 0], "content": {}}],
             "links": []})")};
     },
     "unknown class 'JNoSuchObj'"},
    {"a link to a port that does not exist",
     [](const TemporaryFiles& f) {
       return std::vector<std::string>{
           "run", f.write("port.json", R"({"format": "jhost-graph", "version": 1,
             "modules": [{"name": "t", "class": "JTimerObj", "position": [0, 0], "content": {}},
                         {"name": "p", "class": "JPrinterObj", "position": [0, 0], "content": {}}],
             "links": [{"from": "t.tick", "to": "p.int-9"}]})")};
     },
     "int-9"},
    {"a debug file that cannot be opened",
     [](const TemporaryFiles& f) {
       return std::vector<std::string>{"run", kHelpers, "--debug", f.path("no/such/folder/debug.log")};
     },
     "cannot open debug file"},
    {"a plug-in folder that does not exist",
     [](const TemporaryFiles& f) { return std::vector<std::string>{"run", kHelpers, "--plugins", f.path("none")}; },
     "none"},
    {"a time that is not positive",
     [](const TemporaryFiles&) { return std::vector<std::string>{"run", kHelpers, "--for", "-1"}; }, "--for"},
    {"no command", [](const TemporaryFiles&) { return std::vector<std::string>{}; }, "jhost: "},
};

void PrintTo(const BadStart& c, std::ostream* os) { *os << c.what; }

class JhostBadStart : public ::testing::TestWithParam<BadStart> {};

TEST_P(JhostBadStart, ExitsNonZeroWithAOneLineReason) {
  TemporaryFiles files;
  std::vector<std::string> args = GetParam().args(files);
  if (!args.empty()) {
    args.push_back("--plugins");
    args.push_back(kPlugins);
  }
  const Outcome outcome = runJhost(args);
  EXPECT_GT(outcome.exitCode, 0);
  const std::vector<std::string> errLines = lines(outcome.err);
  ASSERT_EQ(errLines.size(), 1u) << outcome.err;
  EXPECT_THAT(errLines[0], StartsWith("jhost: "));
  EXPECT_THAT(errLines[0], HasSubstr(GetParam().reason));
  EXPECT_EQ(outcome.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, JhostBadStart, ::testing::ValuesIn(kBadStarts));

TEST(JhostProgramTest, SigtermStopsARunWithoutATimeLimitCleanly) {
  bool signalled = false;
  const Outcome outcome = runJhost({"run", kHelpers, "--plugins", kPlugins}, [&](pid_t pid, const std::string& out) {
    if (!signalled && out.find("show int-0 1\n") != std::string::npos) {
      kill(pid, SIGTERM);
      signalled = true;
    }
  });
  ASSERT_TRUE(signalled) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_THAT(outcome.err, MatchesRegex("jhost: [0-9]+ deliveries in [0-9.]+ s, 3 modules, stopped by SIGTERM\n"));
}

TEST(JhostProgramTest, TheDebugChannelGoesToTheFileAsked) {
  TemporaryFiles files;
  const std::string graph = files.write("replay.json", R"({"format": "jhost-graph", "version": 1,
    "modules": [{"name": "player", "class": "JReplayerObj", "position": [0, 0],
                 "content": {"file": "/nonexistent/recording.bin"}}],
    "links": []})");
  const std::string log = files.path("debug.log");
  const Outcome outcome = runJhost({"run", graph, "--for", "0.1", "--debug", log, "--plugins", kPlugins});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  std::ifstream in(log);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_THAT(written, HasSubstr("[player] cannot open '/nonexistent/recording.bin'"));
  EXPECT_THAT(outcome.err, Not(HasSubstr("cannot open")));
}

}  // namespace
