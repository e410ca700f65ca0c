// What a realistic graph costs the machine: `jhost run` of a demo-like graph (a simulated
// tracker with four stations at the device's 120 records/s, the tracker module, the socket
// client sending every data block to an echoing peer, printers of the decoded values and of
// the echoes) for SECONDS, as a child process. Its user and system time come from the kernel's
// account of the child (wait4), and are given as a share of one core over the run's wall time.
//
// Baseline in the same run: the same graph with continuous output left off, so that no record
// flows and only the host's idle loop, the module workers and the connection cost anything.
// The peer runs in this program (jnetpeer's core), so it is not counted with jhost.
//
// The floor, in the same run: a bare program (FloorRun.h) that does the OS work of the graph's
// cycles at the same rate, with the same wake-ups, socket writes and pipe writes, against the
// same peer, measured the same way as a child process. The graph's share over the floor's says
// how much of its cost is its own and how much the design's wake-ups make on this machine. A
// run too short for either to use half a second of CPU says it cannot tell them apart, and how
// long a run would.
//
//   demo_graph_bench [SECONDS] [--floors=each|gather|poll|all]   (default 20, gather)
//     each: the echo lines written on their own, two pipe writes a cycle;
//     gather: written with the next cycle's lines, one pipe write a cycle (as the printers);
//     poll: one thread that polls the socket itself, no reader thread, no hand-over.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FloorRun.h"
#include "NetPeer.h"

using namespace jhost;

namespace {

using Clock = std::chrono::steady_clock;

// The CPU seconds each of the graph and its floor must use for their ratio to say anything.
constexpr double kTellableCpu = 0.5;

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

std::string graph(int peerPort, bool continuous) {
  std::ostringstream g;
  g << R"G({
  "format": "jhost-graph",
  "version": 1,
  "modules": [
    {"name": "sim", "class": "JSimTrackerObj", "position": [40, 200],
     "content": {"stations": 4, "rate": 0, "chunk": 0, "seed": 11}},
    {"name": "tracker", "class": "JTrackerObj", "position": [240, 200],
     "content": {"numberSensors": 4}},
    {"name": "continuous", "class": "JToggleObj", "position": [200, 60],
     "content": {"value": )G" << (continuous ? 1 : 0) << R"G(}},
    {"name": "enable", "class": "JToggleObj", "position": [420, 60],
     "content": {"value": 1}},
    {"name": "net", "class": "JNetClientObj", "position": [460, 200],
     "content": {"address": "127.0.0.1", "port": )G" << peerPort << R"G(, "N": 1}},
    {"name": "records", "class": "JPrinterObj", "position": [460, 360],
     "content": {"integers": 6, "blocks": 0, "prefix": "decoded"}},
    {"name": "echoes", "class": "JPrinterObj", "position": [680, 200],
     "content": {"integers": 0, "blocks": 1, "prefix": "from peer"}}
  ],
  "links": [
    {"from": "tracker.command", "to": "sim.command"},
    {"from": "sim.data", "to": "tracker.data"},
    {"from": "continuous.value", "to": "tracker.continuous data enabled"},
    {"from": "tracker.x", "to": "records.int-0"},
    {"from": "tracker.y", "to": "records.int-1"},
    {"from": "tracker.z", "to": "records.int-2"},
    {"from": "tracker.azimuth", "to": "records.int-3"},
    {"from": "tracker.elevation", "to": "records.int-4"},
    {"from": "tracker.roll", "to": "records.int-5"},
    {"from": "enable.value", "to": "net.enable(logical)"},
    {"from": "tracker.datablock", "to": "net.in-0"},
    {"from": "net.out-0", "to": "echoes.bytes-0"}
  ]
}
)G";
  return g.str();
}

struct RunResult {
  bool ok = false;
  double wall = 0;
  double user = 0;
  double system = 0;
  long decodedLines = 0;
  long echoLines = 0;
  std::string error;
  double share() const { return (user + system) / wall; }
};

long countLines(const std::string& text, const std::string& prefix) {
  long count = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, prefix.size(), prefix) == 0) ++count;
    at = end + 1;
  }
  return count;
}

// Runs `program` with `arguments` in `folder`, its standard output a pipe read here, until it
// ends (at most `duration` seconds and a margin), and takes its resource usage.
RunResult runChild(const std::string& folder, const char* program, const std::vector<std::string>& arguments,
                   int duration) {
  RunResult result;
  int out[2];
  if (pipe(out) != 0) {
    result.error = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t child = fork();
  if (child < 0) {
    result.error = std::string("fork: ") + std::strerror(errno);
    return result;
  }
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    dup2(out[1], 1);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 2);
    close(out[0]);
    close(out[1]);
    execv(program, argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[65536];
  // Read until the child closes its end; bounded by the run's length and a margin.
  const auto deadline = start + std::chrono::seconds(duration + 30);
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) {
      kill(child, SIGKILL);
      result.error = std::string(program) + " did not end in time";
      break;
    }
    if (poll(&p, 1, left) <= 0) continue;
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  result.wall = std::chrono::duration<double>(Clock::now() - start).count();
  result.user = seconds(usage.ru_utime);
  result.system = seconds(usage.ru_stime);
  result.decodedLines = countLines(text, "decoded ");
  result.echoLines = countLines(text, "from peer ");
  if (result.error.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    result.error = std::string(program) + " ended with status " + std::to_string(status);
  }
  result.ok = result.error.empty();
  return result;
}

RunResult runJhost(const std::string& folder, int duration) {
  return runChild(folder, JHOST_PROGRAM,
                  {"jhost", "run", "graph.json", "--for", std::to_string(duration), "--debug", "debug.log"}, duration);
}

// The floor (FloorRun.h) in a child process of its own, measured as jhost is.
RunResult runFloorChild(const std::string& folder, int port, int duration, const std::string& kind) {
  return runChild(folder, "/proc/self/exe",
                  {"demo_graph_bench", "--floor", std::to_string(port), std::to_string(duration), kind}, duration);
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  return static_cast<bool>(file);
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--floor") == 0) {
    const std::string kind = argv[4];
    return runFloor(std::atoi(argv[2]), std::atoi(argv[3]),
                    kind == "each" ? FloorKind::twoWrites : kind == "poll" ? FloorKind::oneThread : FloorKind::oneWrite);
  }
  int duration = 20;
  // Which floors to run, FloorRun.h: echo lines written on their own ("each", two pipe writes a
  // cycle), gathered with the next cycle's lines ("gather", one write a cycle, as the printers
  // do on a pipe), one thread polling the socket ("poll"), or all three.
  std::string floors = "gather";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--floors=", 0) == 0) {
      floors = argument.substr(9);
    } else if (std::atoi(argv[i]) > 0) {
      duration = std::atoi(argv[i]);
    } else {
      std::fprintf(stderr, "usage: demo_graph_bench [SECONDS] [--floors=each|gather|poll|all]\n");
      return 2;
    }
  }
  if (floors != "each" && floors != "gather" && floors != "poll" && floors != "all") {
    std::fprintf(stderr, "demo_graph_bench: --floors takes each, gather, poll or all\n");
    return 2;
  }
  char folderTemplate[] = "/tmp/demo_graph_bench.XXXXXX";
  const char* folder = mkdtemp(folderTemplate);
  if (folder == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }

  jnetpeer::PeerOptions options;
  options.port = 0;
  options.channels = 1;
  options.echo = true;
  jnetpeer::NetPeer peer(options);
  std::atomic<long> received{0};
  peer.setMessageHandler([&](const jnetpeer::PeerMessage&) { ++received; });
  peer.start();

  const std::string dir(folder);
  if (!writeFile(dir + "/polhemus.profile", readFile(JHOST_PROFILE))) {
    std::fprintf(stderr, "demo_graph_bench: cannot write the profile in %s\n", folder);
    return 1;
  }
  std::printf("demo_graph_bench: jhost run for %d s, four stations at 120 records/s in all\n",
              duration);
  std::printf("%-10s %8s %8s %8s %10s %9s %9s %9s\n", "graph", "wall s", "user s", "sys s",
              "core %", "decoded", "echoed", "peer got");
  int failures = 0;
  auto report = [&](const char* name, const RunResult& r, long peerGot) {
    std::printf("%-10s %8.2f %8.3f %8.3f %10.3f %9ld %9ld %9ld\n", name, r.wall, r.user, r.system,
                100.0 * r.share(), r.decodedLines, r.echoLines, peerGot);
    if (!r.ok) {
      std::printf("FAILED: %s\n", r.error.c_str());
      ++failures;
    }
  };
  RunResult runs[2];
  for (int flowing = 0; flowing < 2; ++flowing) {
    const long before = received.load();
    writeFile(dir + "/graph.json", graph(peer.port(), flowing == 1));
    RunResult& r = runs[flowing];
    r = runJhost(dir, duration);
    report(flowing ? "flowing" : "idle", r, received.load() - before);
  }
  struct Floor {
    const char* name;
    const char* kind;
    const char* what;
    RunResult result;
  };
  std::vector<Floor> floorRuns;
  if (floors == "each" || floors == "all") floorRuns.push_back({"floor-2w", "each", "2 pipe writes a cycle", {}});
  if (floors == "gather" || floors == "all") {
    floorRuns.push_back({"floor-1w", "gather", "echo lines gathered, 1 pipe write a cycle", {}});
  }
  if (floors == "poll" || floors == "all") {
    floorRuns.push_back({"floor-1t", "poll", "one thread polling the socket, no hand-over", {}});
  }
  for (Floor& f : floorRuns) {
    const long before = received.load();
    f.result = runFloorChild(dir, peer.port(), duration, f.kind);
    report(f.name, f.result, received.load() - before);
  }
  const RunResult& idle = runs[0];
  const RunResult& flowing = runs[1];
  const double cpu = flowing.user + flowing.system;
  // Six printed lines per record of the first sensor; every record's data block goes to the peer.
  const double records = static_cast<double>(flowing.echoLines);
  if (flowing.ok && records > 0) {
    std::printf("flowing / idle CPU: %.2f; CPU per record sent and echoed: %.1f us "
                "(%.1f us above idle)\n",
                cpu / (idle.user + idle.system), 1e6 * cpu / records,
                1e6 * (cpu - (idle.user + idle.system)) / records);
  } else if (flowing.ok) {
    std::printf("FAILED: no record came back from the peer\n");
    ++failures;
  }
  for (const Floor& f : floorRuns) {
    const double floorCpu = f.result.user + f.result.system;
    if (!flowing.ok || !f.result.ok || floorCpu <= 0) continue;
    // The kernel's account of a child's time moves by some hundredths of a second from run to run
    // of the same work; below half a second each, that swing hides the graph's own cost.
    const double least = std::min(cpu, floorCpu);
    if (least < kTellableCpu) {
      std::printf("flowing / %s: cannot tell the graph from its floor in %d s (%.3f s and %.3f s of CPU; "
                  "each needs %.1f s): run for at least %.0f s\n",
                  f.name, duration, cpu, floorCpu, kTellableCpu, duration * kTellableCpu / std::max(least, 1e-3) + 1);
      continue;
    }
    std::printf("flowing / %s (%s): %.2f of its CPU, %.2f of its share of a core; "
                "the graph above it: %.1f us a cycle\n",
                f.name, f.what,
                cpu / floorCpu, flowing.share() / f.result.share(),
                1e6 * (cpu - floorCpu) / (duration * 30.0));
  }
  peer.stop();
  std::remove((dir + "/graph.json").c_str());
  std::remove((dir + "/polhemus.profile").c_str());
  std::remove((dir + "/debug.log").c_str());
  rmdir(folder);
  return failures == 0 ? 0 : 1;
}
