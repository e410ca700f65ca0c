// Serial lines on Windows: a COM port opened for overlapped I/O. Each line keeps one read under
// way at all times, into a buffer of its own: its event is then signalled exactly when a read
// would return at once (bytes, or the line failing), so the host thread's wait can watch it
// (serialReadyHandle) and take the bytes when it is. Writes are overlapped operations of their
// own, each waited for together with the line's stop event.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "JException.h"
#include "SerialPlatform.h"
#include "SerialWin32Settings.h"

namespace jhost::platform {

namespace {

// Opens COM ports, configures them and moves bytes with time-outs that a stop event can cut short.
// openSerial applies the DCB and the time-outs before it hands out the handle; readSerial and
// writeSerial then start an overlapped operation and, unless it completes at once, leave the
// waiting to finish. Opening errors go through fail, which closes a half-opened port and fills in
// the reason and the advice. Handles travel as integers, and the caller closes both lines and stop
// events.
HANDLE handleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Takes the system's text without its trailing line break. Inserts are ignored because no
// arguments are passed for them. If the system has no text, length is 0 and the result is the
// number, such as "error 1234".
std::string messageOf(DWORD error) {
  char buffer[512] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                      buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "error " + std::to_string(error) : text;
}

// Groups errors by what the user can do about them; the default still names the port, so the
// message is never without a hint.
std::string adviceFor(DWORD error, const std::string& name) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return name + " is in use by another program, or you may not open it: close the other program";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "no port " + name + ": check that the adapter is plugged in, see the Device Manager, and list the ports with 'jhost ports'";
    case ERROR_INVALID_PARAMETER:
      return name + " does not take these settings: try another rate or frame";
    default:
      return "check the device and the port name " + name;
  }
}

// Lets openers report and return in one statement. The error comes in as a value because
// CloseHandle may overwrite the thread's last error. failure may be null when the caller wants no
// details.
SerialHandle fail(SerialFailure* failure, DWORD error, const std::string& name, HANDLE opened = INVALID_HANDLE_VALUE) {
  if (opened != INVALID_HANDLE_VALUE) CloseHandle(opened);
  if (failure != nullptr) {
    failure->error = static_cast<int>(error);
    failure->reason = messageOf(error);
    failure->advice = adviceFor(error, name);
  }
  return kNoSerial;
}

// A line and the read kept under way on it. Between calls the read is under way, or what it read
// waits in `buffer`, or the line has failed; in the last two the read's event stays signalled.
// Touched by the one reading thread, and by closeSerial once no call runs.
struct Line {
  HANDLE file = INVALID_HANDLE_VALUE;
  bool comPort = false;  // a zero-byte read is the total time-out passing, not the end of a stream
  enum class Read { idle, underWay, holding, failed } state = Read::idle;
  OVERLAPPED read{};  // its event is manual-reset: looking at it takes nothing
  DWORD error = 0;    // with failed
  DWORD have = 0;     // with holding: bytes read into buffer, of which `taken` were handed out
  DWORD taken = 0;
  ULONGLONG started = 0;  // when the read under way was started (GetTickCount64)
  char buffer[4096];
};

Line* lineOf(SerialHandle handle) { return reinterpret_cast<Line*>(handle); }

// Starts the next read. ReadFile resets the event; a read that completes at once sets it again.
void startRead(Line& line) {
  const HANDLE event = line.read.hEvent;
  line.read = OVERLAPPED{};
  line.read.hEvent = event;
  line.have = line.taken = 0;
  line.state = Line::Read::underWay;
  line.started = GetTickCount64();
  if (ReadFile(line.file, line.buffer, sizeof line.buffer, nullptr, &line.read) || GetLastError() == ERROR_IO_PENDING) {
    return;
  }
  line.state = Line::Read::failed;
  line.error = GetLastError();
  SetEvent(event);  // so that a watch sees it and the next read reports it
}

// Takes the result of the read under way when it has completed. A COM port's read that ended
// empty (its total time-out passed) is started again once; the event then tells when it ends.
// One that ended empty well before the first-bytes form's constant shows a driver that does not
// keep that form (it returned at once with nothing, as for MAXDWORD alone): the line takes the
// pause form, which has no total time-out, so that the host thread does not spin on empty reads.
void collect(Line& line) {
  if (line.state != Line::Read::underWay) return;
  DWORD bytes = 0;
  if (GetOverlappedResult(line.file, &line.read, &bytes, FALSE)) {
    if (bytes > 0) {
      line.state = Line::Read::holding;
      line.have = bytes;
    } else if (line.comPort) {
      if (GetTickCount64() - line.started < kQuietReadMs / 2) {
        COMMTIMEOUTS pause = serialTimeouts(SerialReadEnd::pause);
        SetCommTimeouts(line.file, &pause);
      }
      startRead(line);
    } else {
      line.state = Line::Read::failed;  // the end of the stream
      line.error = ERROR_HANDLE_EOF;
    }
    return;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_IO_INCOMPLETE) return;
  line.state = Line::Read::failed;
  line.error = error;
}

// The OS code a line that failed reports: 0 when the far end ended the stream.
int goneError(DWORD error) {
  return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED
             ? 0
             : static_cast<int>(error);
}

SerialHandle adopt(HANDLE file, bool comPort, SerialFailure* failure, const std::string& name) {
  Line* line = new Line;
  line->file = file;
  line->comPort = comPort;
  line->read.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (line->read.hEvent == nullptr) {
    const DWORD error = GetLastError();
    delete line;
    return fail(failure, error, name, file);
  }
  startRead(*line);
  return reinterpret_cast<SerialHandle>(line);
}

// Holds the event and the OVERLAPPED of one operation. The system writes to ov until the operation
// has ended, so this must not leave scope while one is pending; finish sees to that.
struct Overlapped {
  OVERLAPPED ov{};
  // Manual reset, so the completed state is still visible after a wait has seen it.
  Overlapped() { ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~Overlapped() {
    if (ov.hEvent != nullptr) CloseHandle(ov.hEvent);
  }
};

// Waits for a started write, the stop event or the time-out. Cancels and waits out the write
// unless it completed, so that its OVERLAPPED is not released under it.
SerialResult finishWrite(HANDLE line, Overlapped& op, SerialWake wake, DWORD timeoutMs) {
  HANDLE events[2] = {op.ov.hEvent, handleOf(wake)};
  const DWORD count = wake != kNoSerialWake ? 2 : 1;
  const DWORD waited = WaitForMultipleObjects(count, events, FALSE, timeoutMs);
  DWORD bytes = 0;
  if (waited == WAIT_OBJECT_0) {
    if (!GetOverlappedResult(line, &op.ov, &bytes, FALSE)) return {SerialStatus::gone, 0, goneError(GetLastError())};
    return {bytes > 0 ? SerialStatus::done : SerialStatus::timedOut, static_cast<int>(bytes), 0};
  }
  CancelIoEx(line, &op.ov);
  const bool completed = GetOverlappedResult(line, &op.ov, &bytes, TRUE) && bytes > 0;
  if (completed) return {SerialStatus::done, static_cast<int>(bytes), 0};
  return {waited == WAIT_OBJECT_0 + 1 ? SerialStatus::woken : SerialStatus::timedOut, 0, 0};
}

// Milliseconds from now to `deadline`, rounded up, for WaitForMultipleObjects.
DWORD msUntil(std::chrono::steady_clock::time_point deadline) {
  const auto now = std::chrono::steady_clock::now();
  if (deadline <= now) return 0;
  const long long left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return left >= 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(left);
}

}  // namespace

std::wstring serialDevicePath(const std::string& name) {
  std::string path = name;
  // "COM12" gets the prefix. A name that has it already, a bare "COM" and other names pass
  // unchanged.
  if (path.rfind("\\\\.\\", 0) != 0 && path.size() > 3 && (path.compare(0, 3, "COM") == 0 || path.compare(0, 3, "com") == 0)) {
    path = "\\\\.\\" + path;
  }
  return std::wstring(path.begin(), path.end());
}

void fillDcb(DCB* dcb, const JSerialSettings& s) {
  // The length is saved across the reset, which wipes whatever the port's previous user had set; a
  // zero length is replaced by the structure's size.
  const DWORD length = dcb->DCBlength;
  *dcb = DCB{};
  dcb->DCBlength = length != 0 ? length : sizeof(DCB);
  dcb->BaudRate = static_cast<DWORD>(s.baud);
  dcb->fBinary = TRUE;
  dcb->ByteSize = static_cast<BYTE>(s.dataBits);
  dcb->fParity = s.parity != JSerialSettings::Parity::none;
  dcb->Parity = s.parity == JSerialSettings::Parity::even ? EVENPARITY
                : s.parity == JSerialSettings::Parity::odd ? ODDPARITY
                                                           : NOPARITY;
  dcb->StopBits = s.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  const bool hardware = s.flow == JSerialSettings::Flow::rtsCts;
  const bool software = s.flow == JSerialSettings::Flow::xonXoff;
  // Hardware flow control takes both lines: CTS holds back our sending, and the RTS handshake
  // holds back the other side.
  dcb->fOutxCtsFlow = hardware;
  dcb->fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
  dcb->fDtrControl = DTR_CONTROL_ENABLE;
  dcb->fOutX = software;
  dcb->fInX = software;
  // The standard XON and XOFF control characters. They are set in every case but take effect only
  // when fOutX or fInX is on.
  dcb->XonChar = 0x11;
  dcb->XoffChar = 0x13;
  dcb->XonLim = 512;
  dcb->XoffLim = 512;
  dcb->fAbortOnError = FALSE;
  dcb->fErrorChar = FALSE;
  dcb->fNull = FALSE;
}

COMMTIMEOUTS serialTimeouts(SerialReadEnd end) {
  COMMTIMEOUTS timeouts{};
  if (end == SerialReadEnd::firstBytes) {
    // A read ends as soon as it has bytes, with all the driver holds, and with none once the
    // constant has passed on a quiet line (it is then started again). A pause-based interval
    // would hold every chunk back by the interval and the timer's grain.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = kQuietReadMs;
  } else {
    timeouts.ReadIntervalTimeout = 1;
  }
  return timeouts;
}

SerialReadEnd serialReadEndHere() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const bool wine = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  return wine ? SerialReadEnd::pause : SerialReadEnd::firstBytes;
}

SerialHandle openSerial(const std::string& path, const JSerialSettings& settings, SerialFailure* failure) {
  if (!JSerialSettings::isStandardBaud(settings.baud)) return fail(failure, ERROR_INVALID_PARAMETER, path);
  // No sharing: a COM port is exclusive by nature, a second open fails as denied.
  HANDLE line = CreateFileW(serialDevicePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
  if (line == INVALID_HANDLE_VALUE) return fail(failure, GetLastError(), path);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(line, &dcb)) return fail(failure, GetLastError(), path, line);
  fillDcb(&dcb, settings);
  if (!SetCommState(line, &dcb)) return fail(failure, GetLastError(), path, line);
  COMMTIMEOUTS timeouts = serialTimeouts(serialReadEndHere());
  if (!SetCommTimeouts(line, &timeouts)) return fail(failure, GetLastError(), path, line);
  return adopt(line, true, failure, path);
}

void closeSerial(SerialHandle handle) {
  if (handle == kNoSerial) return;
  Line* line = lineOf(handle);
  if (line->state == Line::Read::underWay) {
    // The driver writes into the buffer until the read has ended: cancel it and wait for that.
    CancelIoEx(line->file, &line->read);
    DWORD bytes = 0;
    GetOverlappedResult(line->file, &line->read, &bytes, TRUE);
  }
  CloseHandle(line->file);
  CloseHandle(line->read.hEvent);
  delete line;
}

ReadyHandle serialReadyHandle(SerialHandle handle) {
  if (handle == kNoSerial) return kNoReadyHandle;
  Line* line = lineOf(handle);
  if (line->state == Line::Read::idle) startRead(*line);
  return reinterpret_cast<ReadyHandle>(line->read.hEvent);
}

// Always fails, leaves both output parameters untouched and puts the alternatives into failure.
SerialHandle openPseudoTerminal(std::string* /*slavePath*/, SerialHandle* /*heldSlave*/, SerialFailure* failure) {
  if (failure != nullptr) {
    failure->error = ERROR_NOT_SUPPORTED;
    failure->reason = "this system has no pseudo-terminals";
    failure->advice = "use a pair of COM ports joined by a null-modem cable, or a virtual pair";
  }
  return kNoSerial;
}

SerialHandle openByteSource(const std::string& path, SerialFailure* failure) {
  HANDLE source = CreateFileW(serialDevicePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (source == INVALID_HANDLE_VALUE) return fail(failure, GetLastError(), path);
  return adopt(source, false, failure, path);
}

SerialWake makeSerialWake() {
  // Manual reset: once signalled it stays so, and ends later reads and pending waits alike, as
  // nothing here resets it.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) throw new JException("cannot make a serial line stop event", static_cast<int>(GetLastError()));
  return reinterpret_cast<SerialWake>(event);
}

void signalSerialWake(SerialWake wake) {
  if (wake != kNoSerialWake) SetEvent(handleOf(wake));
}

void closeSerialWake(SerialWake wake) {
  if (wake != kNoSerialWake) CloseHandle(handleOf(wake));
}

SerialResult readSerial(SerialHandle handle, SerialWake wake, char* into, int capacity, int timeoutMs) {
  Line& line = *lineOf(handle);
  if (timeoutMs != 0 && wake != kNoSerialWake && WaitForSingleObject(handleOf(wake), 0) == WAIT_OBJECT_0) {
    return {SerialStatus::woken, 0, 0};
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    if (line.state == Line::Read::idle) startRead(line);
    collect(line);
    if (line.state == Line::Read::holding) {
      const DWORD left = line.have - line.taken;
      const DWORD given = left < static_cast<DWORD>(capacity) ? left : static_cast<DWORD>(capacity);
      std::memcpy(into, line.buffer + line.taken, given);
      line.taken += given;
      // All handed out: the next read starts at once, so the driver's bytes meet a read waiting.
      // Bytes still held keep the event signalled for the next call.
      if (line.taken == line.have) startRead(line);
      return {SerialStatus::done, static_cast<int>(given), 0};
    }
    if (line.state == Line::Read::failed) return {SerialStatus::gone, 0, goneError(line.error)};
    if (timeoutMs == 0) return {SerialStatus::timedOut, 0, 0};
    HANDLE events[2] = {line.read.hEvent, handleOf(wake)};
    const DWORD count = wake != kNoSerialWake ? 2 : 1;
    const DWORD waited = WaitForMultipleObjects(count, events, FALSE, timeoutMs < 0 ? INFINITE : msUntil(deadline));
    // The read stays under way through a time-out or a stop: the next call, or closeSerial, takes it.
    if (waited == WAIT_OBJECT_0 + 1) return {SerialStatus::woken, 0, 0};
    if (waited == WAIT_TIMEOUT) return {SerialStatus::timedOut, 0, 0};
    if (waited == WAIT_FAILED) return {SerialStatus::gone, 0, static_cast<int>(GetLastError())};
  }
}

SerialResult writeSerial(SerialHandle handle, SerialWake wake, const char* data, int size, int timeoutMs) {
  const HANDLE file = lineOf(handle)->file;
  Overlapped op;
  DWORD bytes = 0;
  if (WriteFile(file, data, static_cast<DWORD>(size), &bytes, &op.ov)) {
    return {SerialStatus::done, static_cast<int>(bytes), 0};
  }
  if (GetLastError() != ERROR_IO_PENDING) return {SerialStatus::gone, 0, goneError(GetLastError())};
  return finishWrite(file, op, wake, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
}

std::vector<SerialPortInfo> listSerialPorts() {
  std::vector<SerialPortInfo> ports;
  HKEY key = nullptr;
  // This key exists only while serial ports are registered, so failing to open it yields an empty
  // list and no error.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return ports;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t valueName[256];
    // Both lengths are reset in each round, because RegEnumValueW overwrites them with the sizes
    // it found.
    DWORD nameLength = 256;
    wchar_t data[256];
    DWORD dataBytes = sizeof data;
    DWORD type = 0;
    if (RegEnumValueW(key, index, valueName, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataBytes) !=
        ERROR_SUCCESS) {
      break;
    }
    if (type != REG_SZ) continue;
    // The length is in bytes and may include the terminator: "COM3" stored with it takes 10 bytes,
    // giving 5 characters, and the loop below strips the last.
    std::wstring port(data, dataBytes / sizeof(wchar_t));
    while (!port.empty() && port.back() == L'\0') port.pop_back();
    SerialPortInfo info;
    info.name = std::string(port.begin(), port.end());
    // Opened without sharing, as openSerial does, so a port that another program holds is listed
    // but marked as not accessible. The probe is closed at once, or it would block the real open.
    HANDLE probe = CreateFileW(serialDevicePath(info.name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    info.accessible = probe != INVALID_HANDLE_VALUE;
    if (info.accessible) CloseHandle(probe);
    ports.push_back(info);
  }
  RegCloseKey(key);
  return ports;
}

}  // namespace jhost::platform
