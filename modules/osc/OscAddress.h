// The OSC addresses the module sends to: "<address>/<sensor number>" for tracker blocks and
// "<address>/int-<k>" for integer input k, under the "address" setting.
#pragma once

#include <string>

namespace osc {

constexpr const char* defaultAddress = "/tracker";

// Empty when `address` can head the module's messages; otherwise what is wrong and how to put it
// right. An address starts with '/', has parts of printable characters without OSC's pattern
// characters (space # * , ? [ ] { }), no empty part and no '/' at its end.
std::string addressProblem(const std::string& address);

// The address of sensor index `sensor` (0 to 3): numbered from 1.
std::string sensorPath(const std::string& address, int sensor);
std::string integerPath(const std::string& address, int input);

}  // namespace osc
