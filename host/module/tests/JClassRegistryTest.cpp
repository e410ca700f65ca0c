/*
 * Runs the shared class registry through registration, cloning, guarded plug-in loads and use from
 * several threads. A registered object serves as a prototype: the registry keeps it under its
 * className, and makeModule or makeObject hands out new objects of that class. All tests work on
 * the one registry that instance() returns, so a test removes the names it added; a name left
 * behind would make a later registration of it be refused. The load tests put registerGuarded
 * calls between beginLoad and endLoad, and read the outcome from the report that endLoad returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "JAddObj.h"
#include "JClassRegistry.h"
#include "JContractVersion.h"
#include "JException.h"
#include "JString.h"

namespace {

// Registered under a name of its own per test, so tests do not see each other's classes.
class NamedObj : public JAddObj {
 public:
  // Only the pointer to the name is kept, so the text must outlive this object and its clones; the
  // tests pass string literals.
  explicit NamedObj(const char* name = "NamedObj", int outputs = 1) : name_(name) {
    numOutputs = outputs;
  }
  const char* className() const override { return name_; }
  // The implicit copy constructor carries over both the name and the port counts, which is how a
  // made module comes to have its prototype's number of outputs.
  JObject* clone() const override { return new NamedObj(*this); }

 private:
  const char* name_;
};

TEST(JClassRegistryTest, RegisterMakesClonesOfThePrototype) {
  NamedObj prototype("RegistryTestModule", 4);
  // Register adds a clone, so the registry does not depend on this local object staying alive.
  const char* registered = prototype.Register();
  ASSERT_NE(registered, nullptr);
  EXPECT_STREQ(registered, "RegistryTestModule");

  JClassRegistry& registry = JClassRegistry::instance();
  EXPECT_TRUE(registry.contains("RegistryTestModule"));
  std::unique_ptr<JModuleObj> a = registry.makeModule("RegistryTestModule");
  std::unique_ptr<JModuleObj> b = registry.makeModule("RegistryTestModule");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->numOutputs, 4);
  EXPECT_STREQ(a->className(), "RegistryTestModule");
  registry.remove("RegistryTestModule");
  EXPECT_FALSE(registry.contains("RegistryTestModule"));
  EXPECT_EQ(registry.makeModule("RegistryTestModule"), nullptr);
}

TEST(JClassRegistryTest, ALaterRegistrationOfANameIsRefusedAndTheFirstKept) {
  JClassRegistry& registry = JClassRegistry::instance();
  EXPECT_TRUE(registry.add(std::make_unique<NamedObj>("KeptModule", 1)));
  // The two registrations differ in their output count, 1 against 7, so the module made next shows
  // which prototype was kept.
  EXPECT_FALSE(registry.add(std::make_unique<NamedObj>("KeptModule", 7)));
  EXPECT_EQ(registry.makeModule("KeptModule")->numOutputs, 1);
  const auto names = registry.classNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "KeptModule"), 1);
  registry.remove("KeptModule");
}

// What JRegistrar runs: a throw of any kind is caught and noted against the plug-in loading.
void throwsJException() { throw new JException("a JException"); }
void throwsStd() { throw std::runtime_error("a std exception"); }
// An int is neither a JException pointer nor a std::exception, so there is no message to take over
// and the note speaks of an unknown type.
void throwsInt() { throw 7; }

TEST(JClassRegistryTest, ARegistrationThatThrowsIsNotedForTheLoadNotLetOut) {
  JClassRegistry& registry = JClassRegistry::instance();
  registry.beginLoad("test-plugin.so");
  registry.registerGuarded(JHOST_CONTRACT_VERSION, throwsJException);
  registry.registerGuarded(JHOST_CONTRACT_VERSION, throwsStd);
  registry.registerGuarded(JHOST_CONTRACT_VERSION, throwsInt);
  // Coming after three throws, this registration shows that a failure does not stop later ones in
  // the same load.
  registry.registerGuarded(JHOST_CONTRACT_VERSION, [] { NamedObj("GuardedModule").Register(); });
  const JClassRegistry::LoadReport report = registry.endLoad();
  ASSERT_EQ(report.failures.size(), 3u);
  EXPECT_NE(report.failures[0].find("a JException"), std::string::npos) << report.failures[0];
  EXPECT_NE(report.failures[1].find("a std exception"), std::string::npos) << report.failures[1];
  EXPECT_NE(report.failures[2].find("unknown type"), std::string::npos) << report.failures[2];
  EXPECT_EQ(report.registered, std::vector<std::string>{"GuardedModule"});
  EXPECT_EQ(registry.origin("GuardedModule"), "test-plugin.so");
  EXPECT_TRUE(registry.endLoad().failures.empty()) << "a report is handed over once";
  registry.remove("GuardedModule");
}

// A registration of another contract version is not run: one line for the load, however many
// classes it registers, naming the version needed.
TEST(JClassRegistryTest, ARegistrationOfAnotherContractVersionIsNotRunAndNotedOnce) {
  JClassRegistry& registry = JClassRegistry::instance();
  registry.beginLoad("old-plugin.so");
  // Static, so that the lambdas can set it without capturing anything.
  static bool ran = false;
  registry.registerGuarded(JHOST_CONTRACT_VERSION - 1, [] { ran = true; });
  registry.registerGuarded(JHOST_CONTRACT_VERSION - 1, [] { ran = true; });
  const JClassRegistry::LoadReport report = registry.endLoad();
  EXPECT_FALSE(ran);
  ASSERT_EQ(report.failures.size(), 1u);
  // Two registrations were refused with the same version, yet the report holds this one line.
  EXPECT_EQ(report.failures[0], JClassRegistry::contractVersionRefusal(JHOST_CONTRACT_VERSION - 1));
  EXPECT_NE(report.failures[0].find("needs contract version " + std::to_string(JHOST_CONTRACT_VERSION)),
            std::string::npos)
      << report.failures[0];
  EXPECT_TRUE(report.registered.empty());
}

TEST(JClassRegistryTest, OnlyModulesAreMadeAsModules) {
  JClassRegistry& registry = JClassRegistry::instance();
  registry.add(std::make_unique<JString>("text"));  // registered as "JString"
  // Registered in reverse alphabetical order, so the sorted listings checked below cannot come
  // from registration order.
  registry.add(std::make_unique<NamedObj>("ZzModule"));
  registry.add(std::make_unique<NamedObj>("AaModule"));
  EXPECT_EQ(registry.makeModule("JString"), nullptr);
  EXPECT_NE(registry.makeObject("JString"), nullptr);
  EXPECT_EQ(registry.makeModule("NoSuchClass"), nullptr);
  EXPECT_EQ(registry.makeObject("NoSuchClass"), nullptr);

  const auto modules = registry.moduleClassNames();
  EXPECT_EQ(std::count(modules.begin(), modules.end(), "JString"), 0);
  EXPECT_TRUE(std::is_sorted(modules.begin(), modules.end()));
  const auto all = registry.classNames();
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  // A name that is not listed gives all.size(), which is why the check on JString compares its
  // position with the size.
  auto position = [&](const char* name) { return std::find(all.begin(), all.end(), name) - all.begin(); };
  EXPECT_LT(position("AaModule"), position("ZzModule"));
  EXPECT_LT(position("JString"), static_cast<long>(all.size()));
  for (const char* name : {"JString", "ZzModule", "AaModule"}) registry.remove(name);
}

TEST(JClassRegistryTest, RegisteringAndMakingFromManyThreads) {
  JClassRegistry& registry = JClassRegistry::instance();
  static const char* const kNames[] = {"ThreadModule0", "ThreadModule1", "ThreadModule2",
                                       "ThreadModule3"};
  std::atomic<int> made{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Each thread adds its own name 200 times: the first is accepted, the other 199 are
        // refused while other threads are reading.
        registry.add(std::make_unique<NamedObj>(kNames[t], t));
        // The wanted name moves on with i: thread 1 asks for ThreadModule1, then 2, 3, 0 and so
        // on.
        const char* wanted = kNames[(t + i) % 4];
        // Null is a valid answer here, as the thread that registers the wanted name may not have
        // run yet. At i = 0 a thread wants the name it has just added, so made ends above zero.
        if (auto m = registry.makeModule(wanted)) {
          ++made;
          if (std::string(m->className()) != wanted) ++wrong;
        }
        (void)registry.classNames();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_GT(made.load(), 0);
  EXPECT_EQ(wrong.load(), 0) << "a clone of another class was made";
  for (const char* name : kNames) {
    ASSERT_TRUE(registry.contains(name));
    EXPECT_STREQ(registry.makeModule(name)->className(), name);
    registry.remove(name);
  }
}

}  // namespace
