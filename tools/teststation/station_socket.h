// The test station's sockets: a POSIX side (station_socket_posix.cpp) and
// a Winsock side (station_socket_windows.cpp), so the station serves the
// tests of the Windows build under Wine just as on Linux.
#pragma once

#include <cstddef>
#include <cstdint>

namespace teststation::net {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// What a wait saw; every wait also ends once the wake socket is readable.
enum class Ready { kFd, kTimeout, kStop };
inline constexpr short kReadable = 1;
inline constexpr short kWritable = 2;

// A listening TCP socket on 127.0.0.1 at a free port (kNoSocket on failure).
Socket ListenLoopback(uint16_t* port);
// The next connection, non-blocking and without Nagle; kNoSocket when none.
Socket Accept(Socket listener);
void Close(Socket s);

// A pair whose [0] becomes readable, for good, once Wake([1]) was called.
bool MakeWakePair(Socket pair[2]);
void Wake(Socket writer);

// Waits for `events` on s (kNoSocket: only for the wake or the time-out;
// timeoutMs -1: no limit).
Ready Wait(Socket s, short events, Socket wake, int timeoutMs);

// Bytes sent or received (> 0); 0 when the call would block (or, for Recv,
// the peer closed: *closed); -1 on an error.
long Send(Socket s, const char* data, std::size_t n);
long Recv(Socket s, char* buf, std::size_t n, bool* closed);

void ShutdownWrite(Socket s);
// Makes the close send RST.
void ResetOnClose(Socket s);
// A write to a connection the client has dropped must fail, not end the
// process (POSIX: SIGPIPE, which OpenSSL's plain write() would raise).
void IgnoreBrokenPipeOnThisThread();

}  // namespace teststation::net
