#include "Common/Base/System/Io/Socket/Bsd/hkBsdSocket.h"

#include "Common/Base/System/Error/hkErrStream.h"
#include "platform/winsock.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>

hkSocket::NetworkFunction hkSocket::s_platformNetInit = hkBsdSocket::startNetwork;
hkSocket::NetworkFunction hkSocket::s_platformNetQuit = hkBsdSocket::stopNetwork;
hkSocket::CreateFunction hkSocket::create = hkBsdSocket::createSocket;

namespace {

constexpr const char* BSD_SOCKET_SOURCE = ".\\System\\Io\\Socket\\Bsd\\hkBsdSocket";
constexpr int STARTUP_FAILED_LINE = 72;
constexpr int LISTENING_LINE = 364;
constexpr int CONNECTION_LINE = 403;

bool bsdSocketNetworkStarted = false;

// Whether the connection attempt under way on the socket ended in a connection.
bool bsdSocketAwaitConnect(int socket) {
    pollfd entry{socket, POLLOUT, 0};
    int ready;
    do
        ready = poll(&entry, 1, -1);
    while (ready < 0 && errno == EINTR);
    int error = 0;
    socklen_t size = sizeof error;
    return ready > 0 && getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

void bsdSocketReport(const char* text, int line) {
    hkErrorMessage(hkError::MESSAGE_REPORT, -1, text, BSD_SOCKET_SOURCE, line);
}

} // namespace

void hkBsdSocket::startNetwork() {
    if (bsdSocketNetworkStarted)
        return;
    WSADATA data;
    if (WSAStartup(0x0202, &data) != 0) {
        if (hkErrorMessage(hkError::MESSAGE_ERROR, 0x321825F8, "(Windows)WSAStartup failed with error!",
                           BSD_SOCKET_SOURCE, STARTUP_FAILED_LINE))
            HK_BREAKPOINT();
    }
    bsdSocketNetworkStarted = true;
}

void hkBsdSocket::stopNetwork() {}

void hkBsdSocket::stopEventWatcher() {
    stopAsyncSelectWatcher();
}

hkSocket* hkBsdSocket::createSocket() {
    return new hkBsdSocket();
}

hkBsdSocket::hkBsdSocket(int handle) : m_socket(handle) {
    if (m_socket == -1)
        createHandle();
}

hkBsdSocket::~hkBsdSocket() {
    close();
}

hkResult hkBsdSocket::createHandle() {
    close();
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    return m_socket == -1 ? HK_FAILURE : HK_SUCCESS;
}

void hkBsdSocket::close() {
    if (m_socket != -1) {
        closesocket(m_socket);
        m_socket = -1;
    }
}

int hkBsdSocket::read(void* buffer, int nbytes) {
    if (m_socket == -1)
        return 0;
    int n;
    // A signal that interrupts the wait ends no connection: the call is made again. A would-block left over from
    // an earlier call must not hide a peer's close (a recv of 0 bytes).
    do {
        WSASetLastError(0);
        n = static_cast<int>(::recv(m_socket, buffer, static_cast<size_t>(nbytes), 0));
    } while (n < 0 && WSAGetLastError() == WSAEINTR);
    if (n > 0)
        return n;
    if (WSAGetLastError() != WSAEWOULDBLOCK)
        close();
    return 0;
}

int hkBsdSocket::write(const void* buffer, int nbytes) {
    if (m_socket == -1)
        return 0;
    int n;
    // A closed peer is an error result, never a signal that ends the process; an interrupted send is made again.
    do {
        WSASetLastError(0);
        n = static_cast<int>(::send(m_socket, buffer, static_cast<size_t>(nbytes), MSG_NOSIGNAL));
    } while (n < 0 && WSAGetLastError() == WSAEINTR);
    if (n > 0)
        return n;
    if (WSAGetLastError() != WSAEWOULDBLOCK)
        close();
    return 0;
}

hkResult hkBsdSocket::connect(const char* hostName, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<hkUint16>(port));
    // A name such as "3dhost.example" also begins with a digit: only a real dotted address is taken as one.
    const in_addr_t dotted = std::isdigit(static_cast<unsigned char>(hostName[0])) ? inet_addr(hostName) : INADDR_NONE;
    if (dotted != INADDR_NONE) {
        address.sin_addr.s_addr = dotted;
    } else {
        const hostent* host = gethostbyname(hostName);
        if (!host || host->h_addrtype != AF_INET || !host->h_addr_list[0])
            return HK_FAILURE;
        std::memcpy(&address.sin_addr, host->h_addr_list[0], sizeof address.sin_addr);
    }
    if (m_socket == -1 && createHandle() != HK_SUCCESS)
        return HK_FAILURE;
    WSASetLastError(0);
    if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
        WSAGetLastError() == WSAEWOULDBLOCK)
        return HK_SUCCESS;
    // An interrupted connect goes on without the caller: wait for its end as the blocking call would have.
    if (WSAGetLastError() == WSAEINTR && bsdSocketAwaitConnect(m_socket))
        return HK_SUCCESS;
    close();
    return HK_FAILURE;
}

hkResult hkBsdSocket::listen(int port) {
    if (createHandle() != HK_SUCCESS)
        return HK_FAILURE;
    const int reuse = 1;
    setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<hkUint16>(port));
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_socket, 2) != 0) {
        close();
        return HK_FAILURE;
    }
    char hostName[256] = {};
    gethostname(hostName, sizeof hostName - 1);
    char buffer[hkErrStream::REPORT_BUFFER_SIZE];
    hkErrStream stream(buffer, sizeof buffer);
    stream << "Listening on host[" << hostName << "] port " << port;
    bsdSocketReport(buffer, LISTENING_LINE);
    return HK_SUCCESS;
}

hkResult hkBsdSocket::asyncSelect(void* window, hkUint32 message, int events) {
    const long winsockEvents = ((events & 12) << 2) | (events & 3);
    return WSAAsyncSelect(m_socket, static_cast<HWND>(window), message, winsockEvents) == SOCKET_ERROR ? HK_FAILURE
                                                                                                       : HK_SUCCESS;
}

hkSocket* hkBsdSocket::pollForNewClient() {
    if (m_socket == -1)
        return nullptr;
    // A poll without waiting: is a connection (or an error) pending? (poll, unlike select, has no limit on the
    // handle's number.)
    pollfd entry{m_socket, POLLIN | POLLPRI, 0};
    if (poll(&entry, 1, 0) <= 0 || (entry.revents & POLLIN) == 0)
        return nullptr;
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    int client;
    do {
        fromSize = sizeof from;
        client = ::accept(m_socket, reinterpret_cast<sockaddr*>(&from), &fromSize);
    } while (client == -1 && WSAGetLastError() == WSAEINTR);
    // The peer is reported only once there is one.
    if (client == -1)
        return nullptr;
    char text[hkErrStream::REPORT_BUFFER_SIZE];
    std::snprintf(text, sizeof text, "Socket got connection from [%s:%d]\n", inet_ntoa(from.sin_addr),
                  ntohs(from.sin_port));
    bsdSocketReport(text, CONNECTION_LINE);
    const int noDelay = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    return new hkBsdSocket(client);
}

hkResult hkBsdSocket::setBlocking(bool blocking) {
    unsigned long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(m_socket, static_cast<long>(FIONBIO), &nonBlocking) == SOCKET_ERROR ? HK_FAILURE : HK_SUCCESS;
}
