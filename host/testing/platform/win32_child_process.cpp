/*
 * Runs a program with its standard output and error each captured through a pipe of its own. The
 * constructor does the whole launch and leaves either a process handle or a startError text; the
 * other methods tell the two cases apart by whether hProcess is null. wait() is where the exit
 * code is recorded and ended is set, after which requestStop() sends nothing and the destructor
 * only closes the handle.
 */
#include <windows.h>

#include "ChildProcess.h"
#include "OutputCollector.h"

namespace jtest {

struct ChildProcess::State {
  PROCESS_INFORMATION process{};
  bool ended = false;
  int exitCode = -1;
  std::string startError;
  OutputCollector out;
  OutputCollector err;
};

namespace {

// One argument as the C runtime of the child splits its command line again: quoted when it has
// a space, a tab or a quote, with backslashes doubled only where a quote follows them.
std::wstring quoted(const std::wstring& argument) {
  // An empty argument has to become a pair of quotes, or it would vanish from the child's argument
  // list.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring text = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // For the argument a\"b the quote finds one backslash pending, so the count becomes 1 * 2 + 1
    // = 3 and the text holds a\\\"b, which the child reads back as a\"b.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    text.append(backslashes, L'\\');
    backslashes = 0;
    text.push_back(c);
  }
  text.append(backslashes * 2, L'\\');
  text.push_back(L'"');
  return text;
}

std::wstring wide(const std::string& text) {
  // MultiByteToWideChar fails on a length of 0, so empty text is answered before the measuring
  // call.
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
  return result;
}

// The child inherits only the write end; the read end stays with the collector.
bool makePipe(HANDLE* readEnd, HANDLE* writeEnd) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(readEnd, writeEnd, &inherit, 0)) return false;
  SetHandleInformation(*readEnd, HANDLE_FLAG_INHERIT, 0);
  return true;
}

OutputCollector::Reader readerOf(HANDLE handle) {
  return [handle](char* buffer, unsigned size) -> long {
    DWORD got = 0;
    // ReadFile fails once no write end is open any more, which is the normal end of the output.
    // The handle is closed right there, so the reader must not be called again after it has
    // returned 0.
    if (!ReadFile(handle, buffer, size, &got, nullptr) || got == 0) {
      CloseHandle(handle);
      return 0;
    }
    return static_cast<long>(got);
  };
}

std::string asText(const std::string& output) {
  std::string text;
  text.reserve(output.size());
  for (std::size_t i = 0; i < output.size(); ++i) {
    // Only the pair is shortened: "a\r\n" becomes "a\n", while a '\r' without a '\n' after it
    // stays.
    if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n') continue;
    text.push_back(output[i]);
  }
  return text;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments)
    : state_(std::make_unique<State>()) {
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!makePipe(&outRead, &outWrite)) {
    state_->startError = "CreatePipe failed (" + std::to_string(GetLastError()) + ")";
    return;
  }
  if (!makePipe(&errRead, &errWrite)) {
    state_->startError = "CreatePipe failed (" + std::to_string(GetLastError()) + ")";
    CloseHandle(outRead);
    CloseHandle(outWrite);
    return;
  }
  std::wstring commandLine = quoted(wide(program));
  for (const std::string& argument : arguments) commandLine += L" " + quoted(wide(argument));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  // A process group of its own, so that Ctrl-Break can be sent to the child alone.
  const BOOL created = CreateProcessW(wide(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &state_->process);
  // Read before the CloseHandle calls, which may overwrite it.
  const DWORD error = GetLastError();
  // The parent has to give up its own write ends, or the pipes would stay open after the child's
  // exit and the readers would never see the end.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (!created) {
    state_->process = PROCESS_INFORMATION{};
    state_->startError = program + ": cannot be started (" + std::to_string(error) + ")";
    CloseHandle(outRead);
    CloseHandle(errRead);
    return;
  }
  CloseHandle(state_->process.hThread);
  state_->out.start(readerOf(outRead));
  state_->err.start(readerOf(errRead));
}

ChildProcess::~ChildProcess() {
  if (state_->process.hProcess == nullptr) return;
  if (!state_->ended) {
    TerminateProcess(state_->process.hProcess, 1);
    WaitForSingleObject(state_->process.hProcess, INFINITE);
  }
  CloseHandle(state_->process.hProcess);
}

bool ChildProcess::started() const { return state_->process.hProcess != nullptr; }
std::string ChildProcess::startError() const { return state_->startError; }
// A console program's text output ends its lines with "\r\n" here; the tests read it as text.
std::string ChildProcess::out() const { return asText(state_->out.text()); }
std::string ChildProcess::err() const { return asText(state_->err.text()); }

bool ChildProcess::requestStop() {
  return started() && !state_->ended &&
         GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, state_->process.dwProcessId) != 0;
}

bool ChildProcess::interrupt() { return false; }

int ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (!started()) return -1;
  if (!state_->ended) {
    const DWORD waited = WaitForSingleObject(state_->process.hProcess, static_cast<DWORD>(timeout.count()));
    DWORD code = 0;
    // On a timeout exitCode keeps its -1. TerminateProcess returns before the process is gone,
    // hence the second wait.
    if (waited != WAIT_OBJECT_0) {
      TerminateProcess(state_->process.hProcess, 1);
      WaitForSingleObject(state_->process.hProcess, INFINITE);
    } else if (GetExitCodeProcess(state_->process.hProcess, &code)) {
      state_->exitCode = static_cast<int>(code);
    }
    state_->ended = true;
    state_->out.join();
    state_->err.join();
  }
  return state_->exitCode;
}

}  // namespace jtest
