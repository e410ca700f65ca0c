// How settings become a termios: the frame bits a pseudo-terminal cannot show (Linux ptys keep
// 8 bits without parity whatever they are told), raw mode, and the advice for each failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/SerialPosixSettings.h"

namespace platform = jhost::platform;

namespace {

using Parity = JSerialSettings::Parity;
using Flow = JSerialSettings::Flow;

// Sets flags that the cases expect to be cleared. Starting from an all-zero termios, those checks
// would pass even if fillTermios only ever added bits.
termios cookedTerminal() {
  termios t{};
  t.c_iflag = ICRNL | IXON | ISTRIP | INLCR;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  t.c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS;
  return t;
}

TEST(SerialPosixSettings, FrameAndFlowBitsFollowTheSettings) {
  struct Case {
    // The fields are speed, data bits, parity, stop bits and flow control. So {9600, 7, even, 2,
    // none} must give CS7 with PARENB and CSTOPB set and PARODD clear.
    JSerialSettings settings;
    tcflag_t size;
    bool parity, odd, twoStops, rtsCts, xonXoff;
  } cases[] = {
      {{115200, 8, Parity::none, 1, Flow::none}, CS8, false, false, false, false, false},
      {{9600, 7, Parity::even, 2, Flow::none}, CS7, true, false, true, false, false},
      {{9600, 7, Parity::odd, 1, Flow::rtsCts}, CS7, true, true, false, true, false},
      {{9600, 8, Parity::none, 2, Flow::xonXoff}, CS8, false, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.text());
    termios t = cookedTerminal();
    platform::fillTermios(&t, c.settings);
    // The character size is a field of several bits, so it is masked and compared as a whole.
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity);
    EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtsCts);
    // True only when both directions are on; IXON alone, as in the starting terminal, counts as
    // off.
    EXPECT_EQ((t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF), c.xonXoff);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u) << "a line without modem signals must still open";
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    // In raw mode a VMIN of 1 lets a read return as soon as one byte is there.
    EXPECT_EQ(t.c_cc[VMIN], 1);
  }
}

TEST(SerialPosixSettings, EachFailureToOpenSaysWhatToDo) {
  // Each case names a fragment the advice must contain, so the rest of the wording can change. EIO
  // asks only for the device path.
  const struct {
    int error;
    const char* says;
  } cases[] = {{EACCES, "dialout"}, {EPERM, "dialout"},        {ENOENT, "plugged in"}, {ENXIO, "plugged in"},
               {EBUSY, "in use"},   {ENOTTY, "not a serial"}, {EINVAL, "settings"},   {EIO, "/dev/ttyUSB0"}};
  for (const auto& c : cases) {
    const std::string advice = platform::serialAdvice(c.error, "/dev/ttyUSB0");
    EXPECT_NE(advice.find(c.says), std::string::npos) << c.error << ": " << advice;
  }
}

}  // namespace
