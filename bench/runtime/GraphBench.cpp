// Building large graphs: modules and links per second at 10,000 and 100,000 toggles chained
// output to input, through the runtime's calls and through a graph file, against the cost of
// making the same modules alone in the same run.
//
// Baseline: the modules cloned from the registry and destroyed, with nothing else.
// Runtime:  create each (clone and add), link each to the next, start them all.
// File:     the same graph loaded from graph-file text (parse, stage, check, commit, start).
// A ratio near 1 between the two sizes' rates means building is linear in the size.
//
//   graph_bench [ROUNDS [SMALL LARGE]]      (sizes 10000 and 100000 unless given)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchCommandLine.h"
#include "JClassRegistry.h"
#include "JComponent.h"
#include "GraphFile.h"
#include "JDebugChannel.h"
#include "Runtime.h"
#include "JToggleObj.h"

using namespace jhost;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

std::string name(int i) { return "t" + std::to_string(i); }

double baseline(int n) {
  const auto start = Clock::now();
  std::vector<std::unique_ptr<JModuleObj>> modules;
  modules.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) modules.push_back(JClassRegistry::instance().makeModule("JToggleObj"));
  modules.clear();
  return seconds(start);
}

double throughRuntime(int n) {
  const auto start = Clock::now();
  {
    Runtime runtime(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i < n; ++i) runtime.create(name(i), "JToggleObj");
    for (int i = 0; i + 1 < n; ++i) runtime.link(name(i), 0, name(i + 1), 0);
    runtime.startupAll();
  }
  return seconds(start);
}

std::string chainFile(int n) {
  std::string text = R"({"format": "jhost-graph", "version": 1, "modules": [)";
  for (int i = 0; i < n; ++i) {
    text += (i ? ",\n" : "\n") + std::string(R"({"name": ")") + name(i) + R"(", "class": "JToggleObj"})";
  }
  text += "],\n\"links\": [";
  for (int i = 0; i + 1 < n; ++i) {
    text += (i ? ",\n" : "\n") + std::string(R"({"from": ")") + name(i) + R"(.value", "to": ")" + name(i + 1) +
            R"(.toggle"})";
  }
  return text + "]}\n";
}

double throughFile(int n) {
  const std::string text = chainFile(n);
  const auto start = Clock::now();
  {
    Runtime runtime(static_cast<std::size_t>(n) + 1);
    GraphFile::loadText(text, "chain.json", runtime);
  }
  return seconds(start);
}

template <class Run>
double best(int rounds, Run run) {
  double fastest = 1e30;
  for (int r = 0; r < rounds; ++r) fastest = std::min(fastest, run());
  return fastest;
}

}  // namespace

int main(int argc, char** argv) {
  long roundsAsked = 3, smallAsked = 10000, largeAsked = 100000;
  benchcommandline::read(argc, argv, "graph_bench [ROUNDS 1 to 1000] [SMALL 2 to 10000000] [LARGE 2 to 10000000]",
                         {{1, 1000, &roundsAsked}, {2, 10000000, &smallAsked}, {2, 10000000, &largeAsked}});
  const int rounds = static_cast<int>(roundsAsked);
  const int small = static_cast<int>(smallAsked);
  const int large = static_cast<int>(largeAsked);
  JToggleObj registered;  // links the plug-in, whose loading registers the class
  JDebugChannel::capture([](const std::string&, const std::string&) {});
  std::printf("graph_bench: toggles chained output to input, best of %d rounds (times include destroying the graph)\n", rounds);
  std::printf("%-8s %8s %14s %14s %14s %10s %10s\n", "path", "modules", "modules/s", "links/s", "baseline/s", "x baseline",
              "rate large/small");
  for (const char* path : {"runtime", "file"}) {
    double smallRate = 0;
    for (const int n : {small, large}) {
      const double base = best(rounds, [&] { return baseline(n); });
      const double took = best(rounds, [&] { return path[0] == 'r' ? throughRuntime(n) : throughFile(n); });
      const double rate = n / took;
      if (n == small) smallRate = rate;
      std::printf("%-8s %8d %14.0f %14.0f %14.0f %10.1f %10s\n", path, n, rate, (n - 1) / took, n / base, took / base,
                  n == small ? "" : std::to_string(rate / smallRate).substr(0, 4).c_str());
    }
  }
  return 0;
}
