#pragma once
// A TCP connection for remote tools, readable and writable as a stream through its two adapters. The network
// layer behind sockets is started by the first socket made and stopped by hkBaseSystem::quit, through a table of
// replaceable platform functions.
#include "Common/Base/System/Io/Reader/hkStreamReader.h"
#include "Common/Base/System/Io/Writer/hkStreamWriter.h"

#include <atomic>

class hkSocket : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_STREAM)

    // Bits of asyncSelect.
    enum SocketEvents {
        SOCKET_NOEVENTS = 0,
        SOCKET_CAN_READ = 1,
        SOCKET_CAN_WRITE = 2,
        SOCKET_CONNECT = 4,
        SOCKET_CLOSED = 8,
    };

    // Reads until nbytes arrived or a socket read gives nothing.
    class ReaderAdapter : public hkStreamReader {
    public:
        explicit ReaderAdapter(hkSocket* socket) : m_socket(socket) {}
        bool isOk() const override { return m_socket->isOk(); }
        int read(void* buffer, int nbytes) override;

    private:
        hkSocket* m_socket;
    };

    // Writes until nbytes went out or a socket write takes nothing.
    class WriterAdapter : public hkStreamWriter {
    public:
        explicit WriterAdapter(hkSocket* socket) : m_socket(socket) {}
        bool isOk() const override { return m_socket->isOk(); }
        int write(const void* buffer, int nbytes) override;
        void flush() override {}
        bool seekTellSupported() const override { return false; }
        hkResult seek(int, hkSeekWhence) override { return HK_FAILURE; }
        int tell() const override { return -1; }

    private:
        hkSocket* m_socket;
    };

    // Starts the network layer when it is not started yet and a start function is installed.
    hkSocket();

    virtual bool isOk() const = 0;
    virtual void close() = 0;
    // Bytes read or written; 0 when nothing moved (the connection may have been closed: see isOk).
    virtual int read(void* buffer, int nbytes) = 0;
    virtual int write(const void* buffer, int nbytes) = 0;
    // 0 on success (or a connection under way), 1 on failure.
    virtual hkResult connect(const char* hostName, int port) = 0;
    virtual hkResult listen(int port) = 0;
    // Has the events (SocketEvents bits) posted as message to the window; 1 where not supported.
    virtual hkResult asyncSelect(void* window, hkUint32 message, int events);
    // A connection waiting on a listening socket, or null at once.
    virtual hkSocket* pollForNewClient() = 0;

    hkStreamReader& getReader() { return m_reader; }
    hkStreamWriter& getWriter() { return m_writer; }

    // The platform functions. The stop function runs at shutdown when the layer was started.
    using NetworkFunction = void (*)();
    using CreateFunction = hkSocket* (*)();
    static NetworkFunction s_platformNetInit;
    static NetworkFunction s_platformNetQuit;
    static CreateFunction create;
    static std::atomic<bool> s_platformNetInitialized;

protected:
    ReaderAdapter m_reader;
    WriterAdapter m_writer;
};
