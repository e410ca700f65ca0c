/*
 * Feeds numeric texts, host names and raw address bytes to JInetAddress and compares the family,
 * bytes and texts it answers. Failure cases go through thrownMessage and take a non-empty message
 * as proof that the call threw.
 */
#include "JInetAddress.h"

#include <gtest/gtest.h>

#include "BaseTestSupport.h"

using jtest::base::thrownMessage;

TEST(JInetAddressTest, NumericTextsGiveTheirAddress) {
  struct Case {
    const char* text;
    bool ipv6;
    std::string bytes;
    const char* written;
  };
  // The explicit lengths keep the zero bytes, at which a plain literal would be cut. The last case
  // is written differently from its input, so it shows that getHostName keeps the given text while
  // getAddressJString shortens it to "fe80::1".
  for (const Case& c : {Case{"127.0.0.1", false, std::string("\x7f\0\0\x01", 4), "127.0.0.1"},
                        Case{"10.20.30.40", false, std::string("\x0a\x14\x1e\x28", 4), "10.20.30.40"},
                        Case{"::1", true, std::string(15, '\0') + "\x01", "::1"},
                        Case{"fe80:0:0::0:1", true, std::string("\xfe\x80", 2) + std::string(13, '\0') + "\x01",
                             "fe80::1"}}) {
    JInetAddress address{JString(c.text)};
    EXPECT_EQ(address.isIPv6(), c.ipv6) << c.text;
    EXPECT_EQ(address.getAddress().str(), c.bytes) << c.text;
    EXPECT_EQ(address.getAddressJString().str(), c.written) << c.text;
    EXPECT_EQ(address.getHostName().str(), c.text) << c.text;
    EXPECT_EQ(JInetAddress::getAddrByJString(JString(c.text)).str(), c.bytes) << c.text;
  }
}

TEST(JInetAddressTest, LocalhostResolvesToTheIPv4Loopback) {
  JInetAddress address{JString("localhost")};
  EXPECT_FALSE(address.isIPv6()) << "IPv4 is preferred";
  EXPECT_EQ(address.getAddress()[0], 127);
  EXPECT_GT(address.getHostName().length(), 0);
}

TEST(JInetAddressTest, UnresolvableNameNamesTheHost) {
  // The top-level domain "invalid" is reserved and never resolves, so the lookup fails on a
  // correctly behaving network.
  std::string message = thrownMessage([] { JInetAddress{JString("no-such-host.invalid")}; });
  EXPECT_NE(message.find("no-such-host.invalid"), std::string::npos) << message;
  EXPECT_NE(thrownMessage([] { JInetAddress{JString("")}; }), "");
}

TEST(JInetAddressTest, TextThatIsNoNumericAddressIsAnError) {
  // "localhost" is in the list because getAddrByJString must refuse names, though the constructor
  // resolves them.
  for (const char* bad : {"1.2.3", "256.1.1.1", "1.2.3.4.5", "a.b.c.d", "localhost", "", " 1.2.3.4", "1::2::3"}) {
    std::string message = thrownMessage([&] { JInetAddress::getAddrByJString(JString(bad)); });
    EXPECT_NE(message, "") << "'" << bad << "'";
  }
}

TEST(JInetAddressTest, FromAddressBytes) {
  JInetAddress v4(JBlock::fromString(std::string("\xc0\xa8\x00\x07", 4)));
  EXPECT_EQ(v4.getAddressJString().str(), "192.168.0.7");
  EXPECT_EQ(v4.getHostName().str(), "192.168.0.7");
  JInetAddress v6(JInetAddress::getAddrByJString(JString("2001:db8::5")));
  EXPECT_TRUE(v6.isIPv6());
  EXPECT_EQ(v6.getAddressJString().str(), "2001:db8::5");
  // The sizes lie around the two valid lengths, 4 and 16, with the empty block as the extreme.
  for (int size : {0, 3, 5, 15, 17}) {
    EXPECT_NE(thrownMessage([&] { JInetAddress(JBlock::fromString(std::string(static_cast<std::size_t>(size), 'x'))); }),
              "")
        << size;
  }
  EXPECT_EQ(JInetAddress().getAddressJString().str(), "0.0.0.0");
}
