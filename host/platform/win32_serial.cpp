// Serial lines on Windows: a COM port opened for overlapped I/O, reads and writes that wait on
// their own event together with the line's stop event.
#include <windows.h>

#include <cstdio>
#include <string>

#include "JException.h"
#include "SerialPlatform.h"
#include "SerialWin32Settings.h"

namespace jhost::platform {

namespace {

HANDLE handleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

std::string messageOf(DWORD error) {
  char buffer[512] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                      buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "error " + std::to_string(error) : text;
}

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

SerialHandle fail(SerialFailure* failure, DWORD error, const std::string& name, HANDLE opened = INVALID_HANDLE_VALUE) {
  if (opened != INVALID_HANDLE_VALUE) CloseHandle(opened);
  if (failure != nullptr) {
    failure->error = static_cast<int>(error);
    failure->reason = messageOf(error);
    failure->advice = adviceFor(error, name);
  }
  return kNoSerial;
}

struct Overlapped {
  OVERLAPPED ov{};
  Overlapped() { ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~Overlapped() {
    if (ov.hEvent != nullptr) CloseHandle(ov.hEvent);
  }
};

// Waits for a started overlapped operation, the stop event or the time-out. Cancels and waits
// out the operation unless it completed.
SerialResult finish(HANDLE line, Overlapped& op, SerialWake wake, DWORD timeoutMs) {
  HANDLE events[2] = {op.ov.hEvent, handleOf(wake)};
  const DWORD count = wake != kNoSerialWake ? 2 : 1;
  const DWORD waited = WaitForMultipleObjects(count, events, FALSE, timeoutMs);
  DWORD bytes = 0;
  if (waited == WAIT_OBJECT_0) {
    if (!GetOverlappedResult(line, &op.ov, &bytes, FALSE)) return {SerialStatus::gone, 0, static_cast<int>(GetLastError())};
    return {bytes > 0 ? SerialStatus::done : SerialStatus::timedOut, static_cast<int>(bytes), 0};
  }
  CancelIoEx(line, &op.ov);
  const bool completed = GetOverlappedResult(line, &op.ov, &bytes, TRUE) && bytes > 0;
  if (completed) return {SerialStatus::done, static_cast<int>(bytes), 0};
  return {waited == WAIT_OBJECT_0 + 1 ? SerialStatus::woken : SerialStatus::timedOut, 0, 0};
}

}  // namespace

std::wstring serialDevicePath(const std::string& name) {
  std::string path = name;
  if (path.rfind("\\\\.\\", 0) != 0 && path.size() > 3 && (path.compare(0, 3, "COM") == 0 || path.compare(0, 3, "com") == 0)) {
    path = "\\\\.\\" + path;
  }
  return std::wstring(path.begin(), path.end());
}

void fillDcb(DCB* dcb, const JSerialSettings& s) {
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
  dcb->fOutxCtsFlow = hardware;
  dcb->fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
  dcb->fDtrControl = DTR_CONTROL_ENABLE;
  dcb->fOutX = software;
  dcb->fInX = software;
  dcb->XonChar = 0x11;
  dcb->XoffChar = 0x13;
  dcb->XonLim = 512;
  dcb->XoffLim = 512;
  dcb->fAbortOnError = FALSE;
  dcb->fErrorChar = FALSE;
  dcb->fNull = FALSE;
}

COMMTIMEOUTS serialTimeouts() {
  COMMTIMEOUTS timeouts{};
  // An interval alone: a read waits for its first byte as long as it takes (the caller's wait,
  // which the stop event ends, bounds it) and returns at the first pause of a millisecond after.
  timeouts.ReadIntervalTimeout = 1;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = 0;
  return timeouts;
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
  COMMTIMEOUTS timeouts = serialTimeouts();
  if (!SetCommTimeouts(line, &timeouts)) return fail(failure, GetLastError(), path, line);
  return reinterpret_cast<SerialHandle>(line);
}

void closeSerial(SerialHandle line) {
  if (line != kNoSerial) CloseHandle(handleOf(line));
}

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
  return reinterpret_cast<SerialHandle>(source);
}

SerialWake makeSerialWake() {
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

SerialResult readSerial(SerialHandle line, SerialWake wake, char* into, int capacity, int timeoutMs) {
  if (wake != kNoSerialWake && WaitForSingleObject(handleOf(wake), 0) == WAIT_OBJECT_0) return {SerialStatus::woken, 0, 0};
  // The time-outs make the read wait for its first byte and return at the first pause after it;
  // the wait for that byte is ours, with the stop event.
  Overlapped op;
  DWORD bytes = 0;
  if (ReadFile(handleOf(line), into, static_cast<DWORD>(capacity), &bytes, &op.ov)) {
    return {bytes > 0 ? SerialStatus::done : SerialStatus::timedOut, static_cast<int>(bytes), 0};
  }
  if (GetLastError() != ERROR_IO_PENDING) return {SerialStatus::gone, 0, static_cast<int>(GetLastError())};
  return finish(handleOf(line), op, wake, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
}

SerialResult writeSerial(SerialHandle line, SerialWake wake, const char* data, int size, int timeoutMs) {
  Overlapped op;
  DWORD bytes = 0;
  if (WriteFile(handleOf(line), data, static_cast<DWORD>(size), &bytes, &op.ov)) {
    return {SerialStatus::done, static_cast<int>(bytes), 0};
  }
  if (GetLastError() != ERROR_IO_PENDING) return {SerialStatus::gone, 0, static_cast<int>(GetLastError())};
  return finish(handleOf(line), op, wake, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
}

std::vector<SerialPortInfo> listSerialPorts() {
  std::vector<SerialPortInfo> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return ports;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t valueName[256];
    DWORD nameLength = 256;
    wchar_t data[256];
    DWORD dataBytes = sizeof data;
    DWORD type = 0;
    if (RegEnumValueW(key, index, valueName, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataBytes) !=
        ERROR_SUCCESS) {
      break;
    }
    if (type != REG_SZ) continue;
    std::wstring port(data, dataBytes / sizeof(wchar_t));
    while (!port.empty() && port.back() == L'\0') port.pop_back();
    SerialPortInfo info;
    info.name = std::string(port.begin(), port.end());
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
