#include "platform/winsock.h"
#include "platform/win32/messages.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct ErrnoCode {
    int posix;
    int winsock;
};

constexpr ErrnoCode WINSOCK_ERRORS[] = {
    {EAGAIN, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEWOULDBLOCK},
    {EINTR, WSAEINTR},
    {EBADF, WSAEBADF},
    {EACCES, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETUNREACH, WSAENETUNREACH},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {EPIPE, WSAECONNRESET},
    {ENOTCONN, WSAENOTCONN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

int winsockErrorOf(int posix) {
    if (posix == 0)
        return 0;
    if (posix == EWOULDBLOCK)
        return WSAEWOULDBLOCK;
    for (const ErrnoCode& code : WINSOCK_ERRORS)
        if (code.posix == posix)
            return code.winsock;
    // Winsock numbers the remaining BSD errors from 10000.
    return 10000 + posix;
}

int posixErrorOf(int winsock) {
    if (winsock == 0)
        return 0;
    for (const ErrnoCode& code : WINSOCK_ERRORS)
        if (code.winsock == winsock)
            return code.posix;
    return winsock > 10000 ? winsock - 10000 : EINVAL;
}

// One socket watched for a window. An event is armed while the watcher waits for it; once posted it waits for
// the condition to clear (the data read, the send buffer drained) before it is armed again, as Winsock re-enables
// an event only after the call that consumes it.
struct SocketWatch {
    SOCKET socket;
    HWND window;
    UINT message;
    long events;
    bool readArmed = true;
    bool writeArmed = true;
    bool connectPending = true;
    bool closed = false;
};

class SocketWatcher {
public:
    // Watches the socket with the running watcher, started on first use (again after a stop).
    static void watchWithInstance(const SocketWatch& watch) {
        std::lock_guard life(s_lifeMutex);
        if (!s_instance)
            s_instance = new SocketWatcher;
        s_instance->watch(watch);
    }
    static void forgetWithInstance(SOCKET socket) {
        std::lock_guard life(s_lifeMutex);
        if (s_instance)
            s_instance->forget(socket);
    }
    // Ends the thread and drops every watch; true when a watcher was running.
    static bool stopInstance() {
        std::lock_guard life(s_lifeMutex);
        if (!s_instance)
            return false;
        delete s_instance;
        s_instance = nullptr;
        return true;
    }

    ~SocketWatcher() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        wakeThread();
        m_thread.join();
        for (int& end : m_wake)
            if (end != -1)
                close(end);
    }
    SocketWatcher(const SocketWatcher&) = delete;
    SocketWatcher& operator=(const SocketWatcher&) = delete;

private:
    SocketWatcher() {
        if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            m_wake[0] = m_wake[1] = -1;
        m_thread = std::thread(&SocketWatcher::run, this);
    }

    void wakeThread() {
        const char byte = 0;
        if (write(m_wake[1], &byte, 1) < 0) {
            // The pipe is full: the thread wakes anyway.
        }
    }

    void watch(const SocketWatch& watch) {
        std::unique_lock lock(m_mutex);
        removeLocked(watch.socket);
        if (watch.events != 0)
            m_watches.push_back(watch);
        waitForTurnLocked(lock);
    }

    // Returns once the watcher no longer looks at the socket.
    void forget(SOCKET socket) {
        std::unique_lock lock(m_mutex);
        if (removeLocked(socket))
            waitForTurnLocked(lock);
    }

    bool removeLocked(SOCKET socket) {
        for (auto it = m_watches.begin(); it != m_watches.end(); ++it) {
            if (it->socket == socket) {
                m_watches.erase(it);
                return true;
            }
        }
        return false;
    }

    // Wakes the thread and waits until it has started a new turn with the current watches.
    void waitForTurnLocked(std::unique_lock<std::mutex>& lock) {
        const unsigned long wanted = ++m_generation;
        wakeThread();
        m_turnTaken.wait(lock, [&] { return m_seenGeneration >= wanted; });
    }

    static bool pollsReady(SOCKET socket, short events) {
        pollfd entry{socket, events, 0};
        return poll(&entry, 1, 0) > 0 && (entry.revents & events) != 0;
    }

    // Data or a connection waits. The end of the stream reads as readable for ever; it is no unread data (its
    // FD_CLOSE comes once the data before it was read).
    static bool holdsUnreadInput(SOCKET socket) {
        if (!pollsReady(socket, POLLIN))
            return false;
        if (isListening(socket))
            return true;
        char byte;
        return recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }

    static bool isListening(SOCKET socket) {
        int listening = 0;
        socklen_t size = sizeof listening;
        return getsockopt(socket, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0;
    }

    static void post(const SocketWatch& watch, long event, int error) {
        PostMessageA(watch.window, watch.message, static_cast<WPARAM>(watch.socket),
                     static_cast<LPARAM>((event & 0xFFFF) | ((static_cast<long>(error) & 0xFFFF) << 16)));
    }

    void run() {
        // Named, so that a look at the process's threads tells it apart.
        pthread_setname_np(pthread_self(), "socket watcher");
        std::vector<pollfd> entries;
        for (;;) {
            bool anyDisarmed = false;
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return;
                m_seenGeneration = m_generation;
                m_turnTaken.notify_all();
                entries.assign(1, pollfd{m_wake[0], POLLIN, 0});
                for (SocketWatch& watch : m_watches) {
                    // Events that were posted are armed again once their condition cleared.
                    if (!watch.readArmed && !watch.closed && !holdsUnreadInput(watch.socket))
                        watch.readArmed = true;
                    if (!watch.writeArmed && !pollsReady(watch.socket, POLLOUT))
                        watch.writeArmed = true;
                    short events = 0;
                    if (watch.readArmed && !watch.closed && (watch.events & (FD_READ | FD_ACCEPT | FD_CLOSE)))
                        events |= POLLIN;
                    if (watch.writeArmed && (watch.events & (FD_WRITE | FD_CONNECT)))
                        events |= POLLOUT;
                    anyDisarmed = anyDisarmed || !watch.readArmed || !watch.writeArmed;
                    // A hang-up is reported even for no events: a socket waiting for nothing is left out, or a
                    // reset connection would end every wait at once.
                    entries.push_back(pollfd{events != 0 ? watch.socket : -1, events, 0});
                }
            }
            // Disarmed events are looked at again every few milliseconds; otherwise only a change wakes us.
            poll(entries.data(), entries.size(), anyDisarmed ? 5 : -1);
            char drain[64];
            while (read(m_wake[0], drain, sizeof drain) > 0) {
            }

            std::lock_guard lock(m_mutex);
            for (SocketWatch& watch : m_watches) {
                const pollfd* entry = nullptr;
                for (const pollfd& e : entries)
                    if (e.fd == watch.socket && &e != &entries[0])
                        entry = &e;
                if (!entry || entry->revents == 0)
                    continue;
                handle(watch, entry->revents);
            }
        }
    }

    static void handle(SocketWatch& watch, short revents) {
        if (revents & POLLOUT) {
            if (watch.connectPending && !isListening(watch.socket)) {
                watch.connectPending = false;
                int error = 0;
                socklen_t size = sizeof error;
                getsockopt(watch.socket, SOL_SOCKET, SO_ERROR, &error, &size);
                if (watch.events & FD_CONNECT)
                    post(watch, FD_CONNECT, winsockErrorOf(error));
            }
            if (watch.events & FD_WRITE)
                post(watch, FD_WRITE, 0);
            watch.writeArmed = false;
        }
        if ((revents & (POLLIN | POLLHUP | POLLERR)) && !watch.closed) {
            watch.readArmed = false;
            if (isListening(watch.socket)) {
                if (watch.events & FD_ACCEPT)
                    post(watch, FD_ACCEPT, 0);
                return;
            }
            char byte;
            const ssize_t peeked = recv(watch.socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (peeked > 0) {
                if (watch.events & FD_READ)
                    post(watch, FD_READ, 0);
            } else if (peeked == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                // The peer closed (or the connection broke): told once, and nothing more is read.
                const int error = peeked == 0 ? 0 : winsockErrorOf(errno);
                watch.closed = true;
                if (watch.events & FD_CLOSE)
                    post(watch, FD_CLOSE, error);
            } else {
                watch.readArmed = true;
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_turnTaken;
    std::vector<SocketWatch> m_watches;
    unsigned long m_generation = 0;
    unsigned long m_seenGeneration = 0;
    int m_wake[2] = {-1, -1};
    bool m_stopping = false;
    std::thread m_thread;
    // Guards the instance's start and stop against watches and closes of other threads.
    static inline std::mutex s_lifeMutex;
    static inline SocketWatcher* s_instance = nullptr;
};

} // namespace

int WSAStartup(WORD versionRequested, WSADATA* data) {
    // Winsock reports a send to a closed peer as an error; POSIX would end the process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    if (data) {
        std::memset(data, 0, sizeof *data);
        data->wVersion = versionRequested;
        data->wHighVersion = 0x0202;
        std::strcpy(data->szDescription, "WinSock 2.0");
        std::strcpy(data->szSystemStatus, "Running");
    }
    return 0;
}

int WSACleanup() {
    return 0;
}

int WSAGetLastError() {
    return winsockErrorOf(errno);
}

void WSASetLastError(int error) {
    errno = posixErrorOf(error);
}

int closesocket(SOCKET s) {
    SocketWatcher::forgetWithInstance(s);
    return close(s) == 0 ? 0 : SOCKET_ERROR;
}

int ioctlsocket(SOCKET s, long command, unsigned long* argument) {
    if (command != static_cast<long>(FIONBIO) || !argument) {
        errno = EINVAL;
        return SOCKET_ERROR;
    }
    const int flags = fcntl(s, F_GETFL);
    if (flags < 0)
        return SOCKET_ERROR;
    const int wanted = *argument ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(s, F_SETFL, wanted) == 0 ? 0 : SOCKET_ERROR;
}

int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events) {
    unsigned long nonBlocking = 1;
    if (ioctlsocket(s, static_cast<long>(FIONBIO), &nonBlocking) != 0)
        return SOCKET_ERROR;
    SocketWatch watch{s, window, message, events};
    SocketWatcher::watchWithInstance(watch);
    return 0;
}

bool stopAsyncSelectWatcher() {
    return SocketWatcher::stopInstance();
}
