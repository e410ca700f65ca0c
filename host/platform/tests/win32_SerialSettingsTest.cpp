// How settings become a COM port's DCB and time-outs, and port names the paths CreateFileW
// opens.
#include <gtest/gtest.h>

#include "platform/SerialWin32Settings.h"

namespace platform = jhost::platform;

namespace {

using Parity = JSerialSettings::Parity;
using Flow = JSerialSettings::Flow;

TEST(SerialWin32Settings, TheDcbCarriesRateFrameAndFlow) {
  struct Case {
    JSerialSettings settings;
    BYTE parity, stopBits;
    bool cts, xon;
  } cases[] = {
      {{115200, 8, Parity::none, 1, Flow::none}, NOPARITY, ONESTOPBIT, false, false},
      {{9600, 7, Parity::even, 2, Flow::rtsCts}, EVENPARITY, TWOSTOPBITS, true, false},
      {{921600, 8, Parity::odd, 1, Flow::xonXoff}, ODDPARITY, ONESTOPBIT, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.text());
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.fAbortOnError = TRUE;  // left over from another program: must be cleared
    dcb.fNull = TRUE;
    platform::fillDcb(&dcb, c.settings);
    EXPECT_EQ(dcb.DCBlength, sizeof dcb);
    EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(c.settings.baud));
    EXPECT_EQ(dcb.ByteSize, c.settings.dataBits);
    EXPECT_EQ(dcb.Parity, c.parity);
    EXPECT_EQ(dcb.fParity != 0, c.settings.parity != Parity::none);
    EXPECT_EQ(dcb.StopBits, c.stopBits);
    EXPECT_EQ(dcb.fOutxCtsFlow != 0, c.cts);
    EXPECT_EQ(dcb.fRtsControl, c.cts ? static_cast<DWORD>(RTS_CONTROL_HANDSHAKE) : static_cast<DWORD>(RTS_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fOutX != 0, c.xon);
    EXPECT_EQ(dcb.fInX != 0, c.xon);
    EXPECT_NE(dcb.fBinary, 0u);
    EXPECT_EQ(dcb.fAbortOnError, 0u);
    EXPECT_EQ(dcb.fNull, 0u) << "zero bytes must pass";
    EXPECT_EQ(dcb.fErrorChar, 0u);
  }
}

TEST(SerialWin32Settings, AReadEndsAtItsFirstBytesOrAtAPauseWhereThatFormFails) {
  struct Case {
    platform::SerialReadEnd end;
    DWORD interval, multiplier;
    bool constant;  // a total time-out constant above 0 and below MAXDWORD
  } cases[] = {
      // The documented "at once with what is there, else at the first byte" form: MAXDWORD alone
      // (constant 0) would return at once with nothing, and the host would spin on empty reads.
      {platform::SerialReadEnd::firstBytes, MAXDWORD, MAXDWORD, true},
      // No total time-out: the read waits for its first byte for as long as it takes.
      {platform::SerialReadEnd::pause, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.end));
    const COMMTIMEOUTS t = platform::serialTimeouts(c.end);
    EXPECT_EQ(t.ReadIntervalTimeout, c.interval);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, c.multiplier);
    if (c.constant) {
      EXPECT_GT(t.ReadTotalTimeoutConstant, 0u);
      EXPECT_LT(t.ReadTotalTimeoutConstant, MAXDWORD);
    } else {
      EXPECT_EQ(t.ReadTotalTimeoutConstant, 0u);
    }
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 0u);
  }
}

TEST(SerialWin32Settings, PortNamesBecomeDevicePaths) {
  EXPECT_EQ(platform::serialDevicePath("COM3"), L"\\\\.\\COM3");
  EXPECT_EQ(platform::serialDevicePath("COM12"), L"\\\\.\\COM12");
  EXPECT_EQ(platform::serialDevicePath("\\\\.\\COM12"), L"\\\\.\\COM12");
  EXPECT_EQ(platform::serialDevicePath("com1"), L"\\\\.\\com1");
}

}  // namespace
