// The latency a tracker user feels: from a record's last byte arriving on a serial line to its
// data leaving the machine, through the whole road in `jhost run`, against a bare program that
// does the same OS work, in the same run.
//
// A pseudo-terminal plays the tracker (PacedLines.h: one 47-byte record per write at a fixed
// rate, on absolute deadlines); a receiver on loopback spins (SpinningReceiver.h), so that only
// the road's wake-ups are counted. Roads:
//   osc     serial -> tracker -> OSC: one UDP datagram per record
//   socket  serial -> tracker -> socket client: one data message per record, acknowledged
//   four    four lines at 240 records/s each, each line's tracker to an OSC module and a socket
//           client, with --status and a live view whose event stream is kept open: against the
//           same graph with one line, and against four bare programs
//   pd      Pure Data with comport (comport-udp.pd) reading the line and sending one datagram a
//           record, with its defaults and with a finer scheduler (-sleepgrain 0.1); skipped with
//           a line saying so when Pure Data or comport is not installed
// osc and socket run at 120 and at 1,000 records/s. Each program runs for SECONDS after a
// warm-up, REPETITIONS times, the order of the programs flipped each repetition. Printed per run:
// p50 / p99 / p99.9 / max in microseconds, records lost (written, never received), and the
// program's CPU time (user + system over its whole life, from wait4, and on a CPU while the measured
// records were written, from /proc: no start-up); then each figure of jhost as a ratio to the
// bare program's in the same repetition, and one summary table of ranges over the repetitions.
//
//   line_latency_bench [SECONDS] [REPETITIONS] [osc] [socket] [four] [pd] [epoll]
//   (default 5 s, 2 repetitions, every road; the issue's figures were 20 s x 4). With epoll the
//   osc and socket roads also run the bare program waiting in epoll_wait, as the host thread
//   waits, beside the one waiting in poll that every ratio is taken against: the wait's own share.
//   With LINE_LATENCY_BASELINE_JHOST set to another build's jhost (its plug-ins beside it, as a
//   build keeps them) the osc and socket roads also run that one, "jhost baseline": a change's
//   before and after in one run, side by side with together.
//   With together the osc and socket roads run their programs at the same time, each on a line
//   of its own, the lines' records half a period apart: both meet the same machine for the whole
//   run, where one after the other they meet whatever it did in their own 20 s (at load the
//   medians of runs one after the other swing more than the road's own cost).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchCommandLine.h"
#include "ChildPrograms.h"
#include "PacedLines.h"
#include "SpinningReceiver.h"

namespace {

using namespace linelatency;
using Clock = std::chrono::steady_clock;

constexpr auto kStartDeadline = std::chrono::seconds(15);
constexpr auto kDrainTime = std::chrono::milliseconds(500);

// ---- What one run measured

struct Figures {
  double p50 = 0, p99 = 0, p999 = 0, max = 0;  // microseconds
  long received = 0;
  long lost = 0;
  double cpu = 0;     // seconds, the program's whole life
  double runCpu = 0;  // seconds, while the measured records were written and drained
  long pageBytes = 0;  // what the live view's event stream brought, when one was open
  bool ok = false;
  std::string failure;
};

double at(const std::vector<double>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  const auto i = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

// The figures of the records of `measured` (line indexes) that went by `way`.
Figures figuresOf(const PacedLines& lines, const std::vector<int>& measured, const SpinningReceiver& receiver, Way way,
                  long count) {
  Figures f;
  std::vector<double> micros;
  for (int line : measured) {
    for (long k = 0; k < count; ++k) {
      const long number = PacedLines::kFirstMeasured + k;
      const std::int64_t sent = lines.sent(line, number);
      if (sent == 0) continue;  // the line refused it
      const std::int64_t arrived = receiver.arrival(way, line, number);
      if (arrived == 0) {
        ++f.lost;
        continue;
      }
      micros.push_back(static_cast<double>(arrived - sent) / 1000.0);
    }
  }
  std::sort(micros.begin(), micros.end());
  f.received = static_cast<long>(micros.size());
  f.p50 = at(micros, 0.5);
  f.p99 = at(micros, 0.99);
  f.p999 = at(micros, 0.999);
  f.max = micros.empty() ? 0 : micros.back();
  f.ok = !micros.empty();
  return f;
}

// ---- The programs

struct Paths {
  std::string folder;
  std::string jhost = JHOST_PROGRAM;
  std::string baseline;  // another build's jhost to run beside it, when one is named
  std::string forwarder = LINE_FORWARDER_PROGRAM;
  std::string patch = PD_PATCH;
  std::string profile = JHOST_PROFILE;
};

bool pdInstalled() {
  return access("/usr/bin/pd", X_OK) == 0 && access("/usr/lib/pd/extra/comport/comport.pd_linux", R_OK) == 0;
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

// A graph of a serial module on each of `devices`, each into a tracker whose data block goes to
// an OSC module (`osc`), a socket client (`socket`), or both.
std::string graph(const std::vector<std::string>& devices, bool osc, bool socket, int udpPort, int tcpPort) {
  std::ostringstream modules, links;
  if (socket) modules << R"(    {"name": "enable", "class": "JToggleObj", "position": [40, 20], "content": {"value": 1}})";
  for (int i = 0; i < static_cast<int>(devices.size()); ++i) {
    const std::string n = std::to_string(i + 1);
    const int y = 80 + 160 * i;
    if (socket || i > 0) modules << ",\n";
    modules << R"(    {"name": "line)" << n << R"(", "class": "JSerialObj", "position": [40, )" << y
            << R"(], "content": {"port": ")" << devices[static_cast<std::size_t>(i)] << R"(", "baud": 115200}},)" << "\n"
            << R"(    {"name": "tracker)" << n << R"(", "class": "JTrackerObj", "position": [240, )" << y
            << R"(], "content": {"numberSensors": 4}})";
    links << (i > 0 ? ",\n" : "") << R"(    {"from": "line)" << n << R"(.data", "to": "tracker)" << n << R"(.data"})";
    if (osc) {
      modules << ",\n"
              << R"(    {"name": "osc)" << n << R"(", "class": "JOscOutObj", "position": [460, )" << y
              << R"(], "content": {"host": "127.0.0.1", "port": )" << udpPort << "}}";
      links << ",\n" << R"(    {"from": "tracker)" << n << R"(.datablock", "to": "osc)" << n << R"(.tracker block"})";
    }
    if (socket) {
      modules << ",\n"
              << R"(    {"name": "net)" << n << R"(", "class": "JNetClientObj", "position": [460, )" << y + 60
              << R"(], "content": {"address": "127.0.0.1", "port": )" << tcpPort << R"(, "N": 1}})";
      links << ",\n"
            << R"(    {"from": "enable.value", "to": "net)" << n << R"J(.enable(logical)"},)J" << "\n"
            << R"(    {"from": "tracker)" << n << R"(.datablock", "to": "net)" << n << R"(.in-0"})";
    }
  }
  return "{\n  \"format\": \"jhost-graph\",\n  \"version\": 1,\n  \"modules\": [\n" + modules.str() +
         "\n  ],\n  \"links\": [\n" + links.str() + "\n  ]\n}\n";
}

enum class Program { bare, bareEpoll, jhost, jhostBaseline, pdDefault, pdTuned };

const char* programName(Program p) {
  switch (p) {
    case Program::bare: return "bare";
    case Program::bareEpoll: return "bare epoll";
    case Program::jhost: return "jhost";
    case Program::jhostBaseline: return "jhost baseline";
    case Program::pdDefault: return "pd";
    case Program::pdTuned: return "pd -sleepgrain 0.1";
  }
  return "";
}

struct Road {
  std::string title;
  int lines = 1;
  int rate = 120;
  bool osc = false;
  bool socket = false;
  bool watched = false;  // jhost with --status and a live page open
  // The programs run at the same time, each on lines of its own, rather than one after the other.
  bool together = false;
};

// The view's port and token from jhost's log, "jhost: view at http://127.0.0.1:PORT/?token=T";
// port 0 until the line is there.
struct ViewAddress {
  int port = 0;
  std::string token;
};
ViewAddress viewAddress(const std::string& log) {
  ViewAddress view;
  const std::string head = "view at http://127.0.0.1:";
  const std::size_t at = log.find(head);
  if (at == std::string::npos) return view;
  const std::size_t tokenAt = log.find("?token=", at);
  const std::size_t end = log.find('\n', at);
  if (tokenAt == std::string::npos || end == std::string::npos || tokenAt > end) return view;
  view.token = log.substr(tokenAt + 7, end - tokenAt - 7);
  view.port = std::atoi(log.c_str() + at + head.size());
  return view;
}

// Starts `program` on `lines` (line indexes of `paced`); false with the reason in `why` when
// it did not come up (jhost's live view not opening).
bool startProgram(const Paths& paths, const Road& road, Program program, const PacedLines& paced,
                  const std::vector<int>& lines, SpinningReceiver& receiver, ChildPrograms& children, std::string* why) {
  const std::string log = paths.folder + "/" + programName(program) + ".log";
  std::remove(log.c_str());
  switch (program) {
    case Program::bare:
    case Program::bareEpoll:
      for (int line : lines) {
        std::vector<std::string> argv = {paths.forwarder, paced.path(line)};
        if (road.osc) argv.insert(argv.end(), {"udp", std::to_string(receiver.udpPort())});
        if (road.socket) argv.insert(argv.end(), {"tcp", std::to_string(receiver.tcpPort())});
        if (program == Program::bareEpoll) argv.push_back("epoll");
        children.start(paths.folder, argv, log);
      }
      return true;
    case Program::jhost:
    case Program::jhostBaseline: {
      std::vector<std::string> devices;
      for (int line : lines) devices.push_back(paced.path(line));
      const std::string graphFile = std::string(programName(program)) + ".json";
      writeFile(paths.folder + "/" + graphFile,
                graph(devices, road.osc, road.socket, receiver.udpPort(), receiver.tcpPort()));
      const std::string& jhost = program == Program::jhost ? paths.jhost : paths.baseline;
      std::vector<std::string> argv = {jhost, "run", graphFile, "--debug", std::string(programName(program)) + ".debug"};
      if (road.watched) argv.insert(argv.end(), {"--status", "2", "--view", "127.0.0.1:0"});
      children.start(paths.folder, argv, log);
      if (!road.watched) return true;
      ViewAddress view;
      for (const auto until = Clock::now() + kStartDeadline; view.port == 0 && Clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        view = viewAddress(readFile(log));
      }
      // With its token, as a browser opening the printed address has it: without one the view
      // refuses the stream, and nothing would be pushed.
      if (view.port != 0 && receiver.openPage(view.port, "/events?token=" + view.token)) return true;
      *why = "jhost's live view did not open";
      return false;
    }
    case Program::pdDefault:
    case Program::pdTuned: {
      std::vector<std::string> argv = {"/usr/bin/pd", "-nogui", "-nosound", "-nomidi", "-noprefs"};
      if (program == Program::pdTuned) argv.insert(argv.end(), {"-sleepgrain", "0.1"});
      argv.insert(argv.end(), {"-open", paths.patch, "-send", "latency-device symbol " + paced.path(lines.front()), "-send",
                               "latency-port " + std::to_string(receiver.udpPort())});
      children.start(paths.folder, argv, log);
      return true;
    }
  }
  return false;
}

// Runs `programs` on `road` once, at the same time, each on `road.lines` lines of its own (the
// lines' records spread evenly over the period, so that no two programs' records meet); one
// list of Figures per program, one Figures per way the road sends by (udp first). A single
// program is the plain run.
std::vector<std::vector<Figures>> measure(const Paths& paths, const Road& road, const std::vector<Program>& programs,
                                          double seconds) {
  const int lineCount = road.lines * static_cast<int>(programs.size());
  PacedLines lines(lineCount);
  const long capacity = PacedLines::kFirstMeasured + static_cast<long>(seconds * road.rate) + 1;
  SpinningReceiver receiver(lineCount, capacity);
  std::vector<std::unique_ptr<ChildPrograms>> children;
  std::vector<std::vector<int>> linesOf;
  for (std::size_t p = 0; p < programs.size(); ++p) {
    children.push_back(std::make_unique<ChildPrograms>());
    linesOf.emplace_back();
    for (int i = 0; i < road.lines; ++i) linesOf.back().push_back(static_cast<int>(p) * road.lines + i);
  }
  const std::size_t ways = static_cast<std::size_t>(road.osc) + static_cast<std::size_t>(road.socket);
  auto fail = [&](const std::string& why) {
    std::vector<std::vector<Figures>> failed(programs.size(), std::vector<Figures>(ways));
    for (std::size_t p = 0; p < programs.size(); ++p) {
      children[p]->stop();
      std::string tail = readFile(paths.folder + "/" + programName(programs[p]) + ".log");
      if (tail.size() > 600) tail = "..." + tail.substr(tail.size() - 600);
      for (Figures& f : failed[p]) f.failure = why + (tail.empty() ? "" : "; its output:\n" + tail);
    }
    return failed;
  };
  for (std::size_t p = 0; p < programs.size(); ++p) {
    std::string why;
    if (!startProgram(paths, road, programs[p], lines, linesOf[p], receiver, *children[p], &why)) return fail(why);
  }
  receiver.start();

  // Warm-up: a record every 20 ms until every line has come through every way, then a few more.
  long number = 0;
  auto through = [&] {
    for (int line = 0; line < lineCount; ++line) {
      if (road.osc && receiver.arrivals(Way::udp, line) == 0) return false;
      if (road.socket && receiver.arrivals(Way::tcp, line) == 0) return false;
    }
    return true;
  };
  auto names = [&] {
    std::string text;
    for (Program p : programs) text += (text.empty() ? "" : " or ") + std::string(programName(p));
    return text;
  };
  for (const auto until = Clock::now() + kStartDeadline; !through(); ++number) {
    if (Clock::now() > until || number >= PacedLines::kFirstMeasured - 20) {
      return fail(names() + " forwarded nothing within 15 s");
    }
    for (const auto& c : children) {
      if (!c->allRunning()) return fail(names() + " ended");
    }
    lines.writeWarmUp(number);
    lines.drainReplies();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (int i = 0; i < 10; ++i, ++number) {
    lines.writeWarmUp(number);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  std::vector<double> cpuBefore;
  for (const auto& c : children) cpuBefore.push_back(c->cpuSoFar());
  const long count = lines.run(road.rate, seconds);
  const long expected = count * lineCount * static_cast<long>(ways);
  const long before = receiver.arrivals(Way::udp) + receiver.arrivals(Way::tcp);
  for (const auto until = Clock::now() + kDrainTime; Clock::now() < until;) {
    if (receiver.arrivals(Way::udp) + receiver.arrivals(Way::tcp) - before >= expected - lines.refused()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<double> runCpu, cpu;
  for (std::size_t p = 0; p < programs.size(); ++p) runCpu.push_back(children[p]->cpuSoFar() - cpuBefore[p]);
  for (const auto& c : children) cpu.push_back(c->stop());
  receiver.stop();
  const bool watchedJhost =
      road.watched && std::find(programs.begin(), programs.end(), Program::jhost) != programs.end();
  if (watchedJhost && !receiver.pageServed()) return fail("the live view's event stream was not served");
  std::vector<std::vector<Figures>> result(programs.size());
  for (std::size_t p = 0; p < programs.size(); ++p) {
    if (road.osc) result[p].push_back(figuresOf(lines, linesOf[p], receiver, Way::udp, count));
    if (road.socket) result[p].push_back(figuresOf(lines, linesOf[p], receiver, Way::tcp, count));
    for (Figures& f : result[p]) {
      f.cpu = cpu[p];
      f.runCpu = runCpu[p];
      if (programs[p] == Program::jhost) f.pageBytes = receiver.pageBytes();
      if (lines.refused() > 0) f.failure = std::to_string(lines.refused()) + " records refused by the line";
    }
  }
  return result;
}

// ---- Reporting

struct Range {
  double low = 1e300, high = -1e300;
  void add(double v) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
  std::string text(const char* format) const {
    if (low > high) return "-";
    char a[32], b[32];
    std::snprintf(a, sizeof a, format, low);
    std::snprintf(b, sizeof b, format, high);
    return std::string(a) == b ? a : std::string(a) + "-" + b;
  }
};

struct Summary {
  Range p50, p99, p999, max, cpu, runCpu;
  Range p50Ratio, p99Ratio, p999Ratio, maxRatio, cpuRatio, runCpuRatio;
  long lost = 0;
  bool any = false;
};

void printRun(int repetition, const std::string& name, const Figures& f) {
  if (!f.ok) {
    std::printf("  %-3d %-24s FAILED: %s\n", repetition, name.c_str(), f.failure.c_str());
    return;
  }
  const std::string page = f.pageBytes > 0 ? "  page " + std::to_string(f.pageBytes / 1024) + " KiB" : "";
  std::printf("  %-3d %-24s %9.1f %9.1f %9.1f %9.1f %6ld %8.3f %8.3f%s%s%s\n", repetition, name.c_str(), f.p50, f.p99,
              f.p999, f.max, f.lost, f.cpu, f.runCpu, page.c_str(), f.failure.empty() ? "" : "  ", f.failure.c_str());
}

void add(Summary& s, const Figures& f, const Figures* bare) {
  if (!f.ok) return;
  s.any = true;
  s.p50.add(f.p50);
  s.p99.add(f.p99);
  s.p999.add(f.p999);
  s.max.add(f.max);
  s.cpu.add(f.cpu);
  s.runCpu.add(f.runCpu);
  s.lost += f.lost;
  if (bare == nullptr || !bare->ok) return;
  s.p50Ratio.add(f.p50 / bare->p50);
  s.p99Ratio.add(f.p99 / bare->p99);
  s.p999Ratio.add(f.p999 / bare->p999);
  s.maxRatio.add(f.max / bare->max);
  if (bare->cpu > 0) s.cpuRatio.add(f.cpu / bare->cpu);
  if (bare->runCpu > 0) s.runCpuRatio.add(f.runCpu / bare->runCpu);
}

struct Row {
  std::string road;
  std::string program;
  Summary summary;
};

void printHeader() {
  std::printf("  %-3s %-24s %9s %9s %9s %9s %6s %8s %8s\n", "rep", "program", "p50 us", "p99 us", "p99.9 us", "max us",
              "lost", "CPU s", "run CPU");
}

// Runs each program of `programs` on `road` `repetitions` times, bare first in odd repetitions
// and last in even ones; prints each run and the ratios to bare, and adds a row per program and
// way to `rows`.
void runRoad(const Paths& paths, const Road& road, const std::vector<Program>& programs, double seconds,
             int repetitions, std::vector<Row>& rows) {
  std::printf("\n== %s, %d line%s at %d records/s, %g s x %d%s\n", road.title.c_str(), road.lines,
              road.lines > 1 ? "s" : "", road.rate, seconds, repetitions,
              road.together ? ", the programs side by side" : "");
  printHeader();
  const std::vector<std::string> ways = road.osc && road.socket ? std::vector<std::string>{" (udp)", " (tcp)"}
                                                                : std::vector<std::string>{""};
  std::map<std::string, Summary> summaries;
  for (int rep = 1; rep <= repetitions; ++rep) {
    std::vector<Program> order = programs;
    if (rep % 2 == 0) std::reverse(order.begin(), order.end());
    std::map<Program, std::vector<Figures>> got;
    if (road.together) {
      const std::vector<std::vector<Figures>> all = measure(paths, road, order, seconds);
      for (std::size_t i = 0; i < order.size(); ++i) got[order[i]] = all[i];
    }
    for (Program p : order) {
      if (!road.together) got[p] = measure(paths, road, {p}, seconds).front();
      for (std::size_t w = 0; w < got[p].size(); ++w) printRun(rep, programName(p) + ways[w], got[p][w]);
    }
    for (Program p : programs) {
      for (std::size_t w = 0; w < got[p].size(); ++w) {
        const Figures* bare = p == Program::bare ? nullptr : &got[Program::bare][w];
        add(summaries[programName(p) + ways[w]], got[p][w], bare);
        if (bare == nullptr || !bare->ok || !got[p][w].ok) continue;
        const Figures& f = got[p][w];
        std::printf("      %-24s / bare: p50 %.2f  p99 %.2f  p99.9 %.2f  max %.2f  CPU %.2f  run CPU %.2f\n",
                    (programName(p) + ways[w]).c_str(), f.p50 / bare->p50, f.p99 / bare->p99, f.p999 / bare->p999,
                    f.max / bare->max, bare->cpu > 0 ? f.cpu / bare->cpu : 0.0,
                    bare->runCpu > 0 ? f.runCpu / bare->runCpu : 0.0);
      }
    }
  }
  for (Program p : programs) {
    for (const std::string& way : ways) {
      const std::string name = programName(p) + way;
      rows.push_back({road.title + ", " + std::to_string(road.lines) + "x" + std::to_string(road.rate) + "/s" +
                          (road.together ? ", side by side" : ""),
                      name, summaries[name]});
    }
  }
}

void printSummary(const std::vector<Row>& rows, double seconds, int repetitions) {
  std::printf("\n== summary: ranges over %d repetitions of %g s (microseconds; ratios to bare in the same "
              "repetition)\n\n",
              repetitions, seconds);
  std::printf("| road | program | p50 | p99 | p99.9 | max | lost | CPU s | run CPU s | p50 / bare | p99.9 / bare "
              "| max / bare | CPU / bare | run CPU / bare |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Row& r : rows) {
    const Summary& s = r.summary;
    if (!s.any) {
      std::printf("| %s | %s | failed | | | | | | | | | | | |\n", r.road.c_str(), r.program.c_str());
      continue;
    }
    std::printf("| %s | %s | %s | %s | %s | %s | %ld | %s | %s | %s | %s | %s | %s | %s |\n", r.road.c_str(),
                r.program.c_str(), s.p50.text("%.0f").c_str(), s.p99.text("%.0f").c_str(), s.p999.text("%.0f").c_str(),
                s.max.text("%.0f").c_str(), s.lost, s.cpu.text("%.2f").c_str(), s.runCpu.text("%.3f").c_str(),
                s.p50Ratio.text("%.2f").c_str(), s.p999Ratio.text("%.2f").c_str(), s.maxRatio.text("%.2f").c_str(),
                s.cpuRatio.text("%.2f").c_str(), s.runCpuRatio.text("%.2f").c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  long seconds = 5;
  long repetitions = 2;
  bool osc = false, socket = false, four = false, pd = false, epoll = false, together = false;
  benchcommandline::read(argc, argv,
                         "line_latency_bench [SECONDS] [REPETITIONS] [osc] [socket] [four] [pd] [epoll] [together]",
                         {{1, 3600, &seconds}, {1, 100, &repetitions}},
                         {{"osc", &osc},
                          {"socket", &socket},
                          {"four", &four},
                          {"pd", &pd},
                          {"epoll", &epoll},
                          {"together", &together}});
  if (!osc && !socket && !four && !pd) osc = socket = four = pd = true;

  char folderTemplate[] = "/tmp/line_latency_bench.XXXXXX";
  const char* folder = mkdtemp(folderTemplate);
  if (folder == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  Paths paths;
  paths.folder = folder;
  writeFile(paths.folder + "/polhemus.profile", readFile(paths.profile));
  std::printf("line_latency_bench: from a record's write on a pseudo-terminal to its arrival at a spinning "
              "receiver on loopback;\nCPU s is each program's whole life (start-up and warm-up too), from wait4; run CPU its time on "
              "a CPU while the measured records were written and drained\n");

  const auto s = static_cast<double>(seconds);
  const int reps = static_cast<int>(repetitions);
  std::vector<Row> rows;
  // With "epoll" the one-line roads also run the bare program waiting as the host thread does.
  // With a baseline build named, they also run its jhost.
  std::vector<Program> oneLine = {Program::bare, Program::jhost};
  if (epoll) oneLine.insert(oneLine.begin() + 1, Program::bareEpoll);
  if (const char* baseline = std::getenv("LINE_LATENCY_BASELINE_JHOST")) {
    paths.baseline = baseline;
    if (access(baseline, X_OK) != 0) {
      std::fprintf(stderr, "line_latency_bench: LINE_LATENCY_BASELINE_JHOST=%s is no program to run\n", baseline);
      return 1;
    }
    oneLine.push_back(Program::jhostBaseline);
  }
  for (const int rate : {120, 1000}) {
    if (osc) runRoad(paths, {"serial -> tracker -> OSC", 1, rate, true, false, false, together}, oneLine, s, reps, rows);
    if (socket) {
      runRoad(paths, {"serial -> tracker -> socket client", 1, rate, false, true, false, together}, oneLine, s, reps,
              rows);
    }
  }
  if (four) {
    // The single line's figure first, then four lines; both against their own bare programs.
    runRoad(paths, {"watched graph, OSC + socket client", 1, 240, true, true, true}, {Program::bare, Program::jhost}, s,
            reps, rows);
    const std::size_t one = rows.size() - 4;
    runRoad(paths, {"watched graph, OSC + socket client", 4, 240, true, true, true}, {Program::bare, Program::jhost}, s,
            reps, rows);
    const std::size_t all = rows.size() - 4;
    for (std::size_t way = 2; way < 4; ++way) {  // jhost's rows, udp then tcp
      const Summary& a = rows[one + way].summary;
      const Summary& b = rows[all + way].summary;
      if (!a.any || !b.any) continue;
      std::printf("  four lines / one line, %s: p99 %.2f-%.2f (lowest / lowest, highest / highest)\n",
                  rows[all + way].program.c_str(), b.p99.low / a.p99.low, b.p99.high / a.p99.high);
    }
  }
  if (pd) {
    if (!pdInstalled()) {
      std::printf("\nPd not installed: skipped (Debian packages puredata-core and pd-comport)\n");
    } else {
      for (const int rate : {120, 1000}) {
        runRoad(paths, {"serial -> Pd comport -> UDP", 1, rate, true, false, false},
                {Program::bare, Program::pdDefault, Program::pdTuned}, s, reps, rows);
      }
    }
  }
  printSummary(rows, s, reps);

  for (const char* name : {"jhost.json", "jhost baseline.json", "polhemus.profile", "jhost.debug", "jhost baseline.debug",
                           "bare.log", "bare epoll.log", "jhost.log", "jhost baseline.log", "pd.log",
                           "pd -sleepgrain 0.1.log"}) {
    std::remove((paths.folder + "/" + name).c_str());
  }
  rmdir(folder);
  return 0;
}
