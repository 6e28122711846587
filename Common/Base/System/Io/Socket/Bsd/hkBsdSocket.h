#pragma once
// The socket over the system's BSD sockets (Winsock names, platform/winsock.h).
#include "Common/Base/System/Io/Socket/hkSocket.h"

class hkBsdSocket : public hkSocket {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_STREAM)

    // Keeps handle; with -1 creates a new TCP socket at once (left without one when that fails).
    explicit hkBsdSocket(int handle = -1);
    ~hkBsdSocket() override;

    bool isOk() const override { return m_socket != -1; }
    void close() override;
    // A read or write that fails for another reason than would-block closes the socket, as does a peer's close.
    int read(void* buffer, int nbytes) override;
    int write(const void* buffer, int nbytes) override;
    // A dotted address is used as it is; anything else is looked up by name (1 when unknown, before any socket
    // is made).
    hkResult connect(const char* hostName, int port) override;
    // Listens on every local address with a backlog of 2, on a new socket.
    hkResult listen(int port) override;
    hkResult asyncSelect(void* window, hkUint32 message, int events) override;
    hkSocket* pollForNewClient() override;

    hkResult setBlocking(bool blocking);

    // The platform functions this socket installs: start Winsock once, stop (nothing), create.
    static void startNetwork();
    static void stopNetwork();
    static hkSocket* createSocket();
    // Ends the thread that posts asyncSelect's window messages (joined); every such watch ends with it.
    static void stopEventWatcher();

protected:
    hkResult createHandle();

    int m_socket;
};
