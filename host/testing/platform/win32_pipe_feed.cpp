// A named pipe as a line the test plays: the test holds the server end, outbound only, and the
// code under test opens the client end as a byte source.
#include <windows.h>

#include <atomic>
#include <stdexcept>

#include "PipeFeed.h"

namespace jtest {

struct PipeFeed::State {
  std::string path;
  HANDLE server = INVALID_HANDLE_VALUE;
  OVERLAPPED write{};
};

PipeFeed::PipeFeed() : state_(std::make_unique<State>()) {
  static std::atomic<int> made{0};
  state_->path = "\\\\.\\pipe\\jhost-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(made++);
  const std::wstring wide(state_->path.begin(), state_->path.end());
  // Overlapped, so that a write the reader does not take ends at its deadline.
  state_->server = CreateNamedPipeW(wide.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                    PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
  if (state_->server == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot make the pipe " + state_->path + ": error " + std::to_string(GetLastError()));
  }
  state_->write.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

PipeFeed::~PipeFeed() {
  close();
  if (state_->write.hEvent != nullptr) CloseHandle(state_->write.hEvent);
}

bool PipeFeed::supported() { return true; }

const std::string& PipeFeed::path() const { return state_->path; }

bool PipeFeed::write(const std::string& bytes, std::chrono::milliseconds timeout) {
  if (state_->server == INVALID_HANDLE_VALUE) return false;
  const DWORD ms = static_cast<DWORD>(timeout.count());
  // The reader opened the pipe already; this only makes the connection official.
  ResetEvent(state_->write.hEvent);
  if (!ConnectNamedPipe(state_->server, &state_->write)) {
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      // No reader yet: it has until the deadline to come.
      if (WaitForSingleObject(state_->write.hEvent, ms) != WAIT_OBJECT_0) {
        CancelIoEx(state_->server, &state_->write);
        DWORD ignored = 0;
        GetOverlappedResult(state_->server, &state_->write, &ignored, TRUE);
        return false;
      }
    } else if (error != ERROR_PIPE_CONNECTED) {
      return false;
    }
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ResetEvent(state_->write.hEvent);
    DWORD written = 0;
    if (!WriteFile(state_->server, bytes.data() + sent, static_cast<DWORD>(bytes.size() - sent), nullptr, &state_->write) &&
        GetLastError() != ERROR_IO_PENDING) {
      return false;
    }
    if (WaitForSingleObject(state_->write.hEvent, ms) != WAIT_OBJECT_0) {
      CancelIoEx(state_->server, &state_->write);
      GetOverlappedResult(state_->server, &state_->write, &written, TRUE);
      return false;
    }
    if (!GetOverlappedResult(state_->server, &state_->write, &written, FALSE) || written == 0) return false;
    sent += written;
  }
  return true;
}

void PipeFeed::close() {
  if (state_->server == INVALID_HANDLE_VALUE) return;
  CloseHandle(state_->server);
  state_->server = INVALID_HANDLE_VALUE;
}

}  // namespace jtest
