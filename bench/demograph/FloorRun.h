// The floor of the demo-like graph: a bare program, no host and no modules, that does the OS
// work one of the graph's device cycles needs, at the same rate, the way the graph's design
// does it:
//
// - a "host" thread woken 30 times a second by a timed wait on a condition variable, which
//   writes the cycle's four data messages to the echoing peer, each in a socket write of its
//   own (the socket client writes each message as its block arrives, never several at once),
//   then the cycle's six decoded lines to standard output in one write;
// - a reader thread blocked in poll on the socket, which reads the peer's acknowledgements and
//   echoes, acknowledges the echoes in one write, and hands the echoes to the host thread with
//   a condition variable (the host thread wakes a second time in the cycle);
// - the host thread writes the echo lines to standard output: one write per hand-over
//   (twoWrites, as printers that write when the host thread goes idle), or together
//   with the next cycle's decoded lines (oneWrite, one write per cycle, as printers
//   that gather lines on a pipe).
//
// And a third kind, beyond the design: the host thread itself waits in poll on the socket and
// the next cycle's time, reads and acknowledges the echoes, with no reader thread and no
// hand-over (two wake-ups of one thread a cycle, one pipe write): what a host that waited on its
// modules' sockets itself could come down to.
//
// The bytes are those the graph's socket client writes and reads (the same data messages, so
// the peer answers with the same typed echoes), and the lines are as many and as long as the
// graph's printers', with the same prefixes, so the bench counts them the same way.
#pragma once

namespace jhost {

// Runs for `seconds` against the peer at 127.0.0.1:`port`; 0 when it ran, 1 with the reason on
// standard error when it could not connect or the connection broke.
enum class FloorKind {
  twoWrites,  // the echo lines written on their own
  oneWrite,   // gathered with the next cycle's lines
  oneThread,  // no reader thread: the host thread polls the socket
};
int runFloor(int port, int seconds, FloorKind kind);

}  // namespace jhost
