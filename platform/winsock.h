#pragma once
// Windows Sockets on POSIX sockets: the BSD calls (socket, recv, send, connect, bind, listen, accept, select,
// setsockopt, gethostname, gethostbyname, inet_addr, inet_ntoa, htons, ntohs) are the system's own, with the
// same names and meaning; this header adds the Winsock-only names. Errors are read from errno: EAGAIN,
// EWOULDBLOCK and EINPROGRESS read as WSAEWOULDBLOCK, so code written for non-blocking Winsock sockets sees the
// code it tests for. WSAAsyncSelect is served by one watcher thread that posts the socket's events to the window
// with PostMessageA.
#include "platform/win32/types.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;

// Event bits of WSAAsyncSelect; the message's lParam holds the event in its low word and an error in its high.
constexpr long FD_READ = 1;
constexpr long FD_WRITE = 2;
constexpr long FD_OOB = 4;
constexpr long FD_ACCEPT = 8;
constexpr long FD_CONNECT = 16;
constexpr long FD_CLOSE = 32;
inline constexpr WORD WSAGETSELECTEVENT(LPARAM lParam) {
    return static_cast<WORD>(lParam & 0xFFFF);
}
inline constexpr WORD WSAGETSELECTERROR(LPARAM lParam) {
    return static_cast<WORD>((lParam >> 16) & 0xFFFF);
}

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
};

// Always succeeds (0) and reports version 2.2; the POSIX sockets need no start.
int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
// The calling thread's last socket error, as a Winsock code (0 for none).
int WSAGetLastError();
void WSASetLastError(int error);

// Also stops any WSAAsyncSelect watch of the socket, so that a later socket with the same number is not watched.
int closesocket(SOCKET s);
// FIONBIO: *argument non-zero makes the socket non-blocking.
int ioctlsocket(SOCKET s, long command, unsigned long* argument);
// Makes the socket non-blocking and has the watcher post message to window for the events asked for: FD_READ
// once data (or a pending connection) waits, again after the waiting data was read; FD_WRITE when the socket can
// send, again after it could not; FD_CONNECT when a connection attempt ends; FD_CLOSE when the peer closed.
// Events 0 ends the watch.
int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events);
// Not a Winsock call: ends the watcher thread behind WSAAsyncSelect, joined, and drops every watch, so that no
// thread outlives the engine's shutdown; a later WSAAsyncSelect starts a new one. True when one was running.
bool stopAsyncSelectWatcher();
