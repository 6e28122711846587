// Sockets over loopback: the stream adapters, the peer's close seen after a would-block read, connecting by
// address and by a name that starts with a digit, the listen and accept reports, window messages for arriving
// data, a signal during a blocking read, and the network layer's start and stop around the engine's shutdown.
#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"
#include "Common/Base/System/Io/Socket/Bsd/hkBsdSocket.h"
#include "Common/Base/System/hkBaseSystem.h"
#include "platform/win32.h"
#include "platform/winsock.h"
#include "support/BaseTestContext.h"
#include "support/Headless.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Exposes the handle, so a test can ask the system about the connection.
class ProbedSocket : public hkBsdSocket {
public:
    using hkBsdSocket::hkBsdSocket;
    int handle() const { return m_socket; }
};

int socketLocalPort(int handle) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// The system call a thread of this process is blocked in, or -1 while it runs.
long socketBlockingCall(pid_t thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string first;
    file >> first;
    return first.empty() || first == "running" ? -1 : std::stol(first);
}

// The threads of this process named as the socket event watcher names itself.
int socketWatcherThreads() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == "socket watcher";
    }
    return count;
}

std::atomic<int> socketSignalsTaken{0};

class SocketTest : public BaseTestContext {
protected:
    // A listener on a free loopback port, a client connected to it and the accepted end.
    void connectPair() {
        m_listener = new ProbedSocket();
        for (m_port = 47300; m_port < 47400; ++m_port)
            if (m_listener->listen(m_port) == HK_SUCCESS)
                break;
        ASSERT_TRUE(m_listener->isOk());
        m_client = new ProbedSocket();
        ASSERT_EQ(m_client->connect("127.0.0.1", m_port), HK_SUCCESS);
        for (int attempt = 0; attempt < 1000 && !m_server; ++attempt) {
            m_server = static_cast<hkBsdSocket*>(m_listener->pollForNewClient());
            if (!m_server)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_NE(m_server, nullptr);
    }
    void TearDown() override {
        for (hkSocket* socket :
             {static_cast<hkSocket*>(m_server), static_cast<hkSocket*>(m_client), static_cast<hkSocket*>(m_listener)})
            if (socket)
                socket->removeReference();
        BaseTestContext::TearDown();
    }

    ProbedSocket* m_listener = nullptr;
    ProbedSocket* m_client = nullptr;
    hkBsdSocket* m_server = nullptr;
    int m_port = 0;
};

TEST_F(SocketTest, ListenAndAcceptAreReported) {
    connectPair();
    char hostName[256] = {};
    gethostname(hostName, sizeof hostName - 1);
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_REPORT);
    EXPECT_EQ(reports()[0].text, "Listening on host[" + std::string(hostName) + "] port " + std::to_string(m_port));
    EXPECT_EQ(reports()[0].line, 364);
    EXPECT_EQ(reports()[1].text,
              "Socket got connection from [127.0.0.1:" + std::to_string(socketLocalPort(m_client->handle())) + "]\n");
    EXPECT_EQ(reports()[1].line, 403);
    EXPECT_EQ(reports()[1].id, 0xFFFFFFFFu);
}

TEST_F(SocketTest, AMebibyteCrossesTheAdaptersUnchanged) {
    connectPair();
    std::vector<unsigned char> sent(1 << 20);
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<unsigned char>(i * 131 + (i >> 12));
    int written = 0;
    std::thread writer([&] {
        ThreadMemoryScope memory(m_pool);
        written = m_client->getWriter().write(sent.data(), static_cast<int>(sent.size()));
    });
    std::vector<unsigned char> received(sent.size());
    const int read = m_server->getReader().read(received.data(), static_cast<int>(received.size()));
    writer.join();
    EXPECT_EQ(written, static_cast<int>(sent.size()));
    EXPECT_EQ(read, static_cast<int>(sent.size()));
    EXPECT_TRUE(received == sent);
    EXPECT_TRUE(m_server->getReader().isOk());
}

TEST_F(SocketTest, TheReaderReturnsLessOnlyWhenThePeerClosed) {
    connectPair();
    const char text[60] = "sixty bytes, then the writer goes away";
    ASSERT_EQ(m_client->getWriter().write(text, 60), 60);
    m_client->removeReference();
    m_client = nullptr;
    char buffer[100];
    EXPECT_EQ(m_server->getReader().read(buffer, 100), 60);
    EXPECT_STREQ(buffer, text);
    EXPECT_FALSE(m_server->getReader().isOk());
    EXPECT_FALSE(m_server->getWriter().isOk());
}

// A would-block read leaves its error behind; the peer's close that follows used to be taken for another
// would-block, and the socket stayed open for ever.
TEST_F(SocketTest, APeerCloseAfterAWouldBlockReadIsSeen) {
    connectPair();
    ASSERT_EQ(m_server->setBlocking(false), HK_SUCCESS);
    char buffer[16];
    EXPECT_EQ(m_server->read(buffer, sizeof buffer), 0);
    EXPECT_TRUE(m_server->isOk()) << "nothing to read yet is no failure";
    m_client->close();
    EXPECT_EQ(m_server->read(buffer, sizeof buffer), 0);
    EXPECT_FALSE(m_server->isOk());
}

// A signal handled while a read waits for data interrupts the call; the connection used to be closed for it.
TEST_F(SocketTest, ASignalDuringABlockingReadKeepsTheConnection) {
    connectPair();
    struct sigaction taken {};
    taken.sa_handler = [](int) { socketSignalsTaken.fetch_add(1); };
    sigemptyset(&taken.sa_mask);
    // Without SA_RESTART, so that the waiting call returns interrupted.
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &taken, &previous), 0);
    socketSignalsTaken = 0;
    std::atomic<pid_t> readerThread{0};
    char buffer[4] = {};
    int bytesRead = -1;
    std::thread reader([&] {
        readerThread = static_cast<pid_t>(syscall(SYS_gettid));
        bytesRead = m_server->read(buffer, 4);
    });
    // A generous bound against a hang only: the reader blocks in recvfrom at once.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while ((readerThread == 0 || socketBlockingCall(readerThread) != SYS_recvfrom) &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(socketBlockingCall(readerThread), SYS_recvfrom);
    pthread_kill(reader.native_handle(), SIGUSR1);
    while (socketSignalsTaken == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(m_client->write("ping", 4), 4);
    reader.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(bytesRead, 4);
    EXPECT_EQ(std::memcmp(buffer, "ping", 4), 0);
    EXPECT_TRUE(m_server->isOk());
}

TEST_F(SocketTest, OperationsWithoutAHandleDoNothing) {
    ProbedSocket socket;
    socket.close();
    char buffer[4] = {};
    EXPECT_FALSE(socket.isOk());
    EXPECT_EQ(socket.read(buffer, 4), 0);
    EXPECT_EQ(socket.write(buffer, 4), 0);
    EXPECT_EQ(socket.pollForNewClient(), nullptr);
    EXPECT_EQ(socket.getWriter().seekTellSupported(), false);
    EXPECT_EQ(socket.getWriter().tell(), -1);
}

TEST_F(SocketTest, NoPendingConnectionGivesNullAtOnce) {
    connectPair();
    EXPECT_EQ(m_listener->pollForNewClient(), nullptr);
}

// "3dhost.invalid" starts with a digit but is no address: it used to go to 255.255.255.255 and close the socket.
// Now it is looked up as a name, which fails before the socket is touched. .invalid names never resolve, so no
// network is needed.
TEST_F(SocketTest, ANameStartingWithADigitIsLookedUpAsAName) {
    ProbedSocket socket;
    ASSERT_TRUE(socket.isOk());
    const int handle = socket.handle();
    EXPECT_EQ(socket.connect("3dhost.invalid", 80), HK_FAILURE);
    EXPECT_TRUE(socket.isOk());
    EXPECT_EQ(socket.handle(), handle);

    ProbedSocket closed;
    closed.close();
    EXPECT_EQ(closed.connect("3dhost.invalid", 80), HK_FAILURE);
    EXPECT_FALSE(closed.isOk()) << "an unknown name opens nothing";
}

LRESULT socketWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// A headless window for the socket's messages, and what arrived for it.
class SocketWindowTest : public SocketTest {
protected:
    static constexpr UINT SOCKET_MESSAGE = 0x0400 + 7; // an application message

    void SetUp() override {
        SocketTest::SetUp();
        testing_support::useHeadlessDrivers();
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &socketWindowProcedure;
        windowClass.lpszClassName = "SocketTestWindow";
        RegisterClassExA(&windowClass);
        m_window = CreateWindowExA(0, "SocketTestWindow", "", 0, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override {
        SocketTest::TearDown();
        if (m_window)
            DestroyWindow(m_window);
    }
    // Waits up to waitMs for the first message when waitMs is above 100, else takes what comes in waitMs.
    void takeSocketMessages(std::vector<MSG>& into, int waitMs) {
        for (int waited = 0; waited <= waitMs; ++waited) {
            MSG message{};
            while (PeekMessageA(&message, m_window, SOCKET_MESSAGE, SOCKET_MESSAGE, PM_REMOVE))
                into.push_back(message);
            if (!into.empty() && waitMs > 100)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    HWND m_window = nullptr;
};

TEST_F(SocketWindowTest, ArrivingDataPostsOneMessageToTheWindow) {
    connectPair();
    ASSERT_EQ(m_server->asyncSelect(m_window, SOCKET_MESSAGE, hkSocket::SOCKET_CAN_READ), HK_SUCCESS);

    std::vector<MSG> messages;
    takeSocketMessages(messages, 50);
    EXPECT_TRUE(messages.empty()) << "no data, no message";

    ASSERT_EQ(m_client->write("ping", 4), 4);
    takeSocketMessages(messages, 5000);
    // Unread data is announced once.
    takeSocketMessages(messages, 50);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].hwnd, m_window);
    // wParam is the accepted socket: its peer is the client.
    sockaddr_in peer{};
    socklen_t peerSize = sizeof peer;
    ASSERT_EQ(getpeername(static_cast<int>(messages[0].wParam), reinterpret_cast<sockaddr*>(&peer), &peerSize), 0);
    EXPECT_EQ(ntohs(peer.sin_port), socketLocalPort(m_client->handle()));
    EXPECT_EQ(WSAGETSELECTEVENT(messages[0].lParam), FD_READ);
    EXPECT_EQ(WSAGETSELECTERROR(messages[0].lParam), 0);
    char buffer[4];
    EXPECT_EQ(m_server->getReader().read(buffer, 4), 4);
}

// A peer that sends and closes at once: its close is announced after the data was read. The readable end of the
// stream used to count as unread data for ever, so the close never came.
TEST_F(SocketWindowTest, ACloseBehindDataIsAnnouncedOnceTheDataWasRead) {
    connectPair();
    ASSERT_EQ(m_client->write("last", 4), 4);
    m_client->close();
    ASSERT_EQ(m_server->asyncSelect(m_window, SOCKET_MESSAGE, hkSocket::SOCKET_CAN_READ | hkSocket::SOCKET_CLOSED),
              HK_SUCCESS);

    std::vector<MSG> messages;
    takeSocketMessages(messages, 5000);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(WSAGETSELECTEVENT(messages[0].lParam), FD_READ);
    char buffer[4];
    EXPECT_EQ(m_server->read(buffer, 4), 4);
    messages.clear();
    takeSocketMessages(messages, 5000);
    takeSocketMessages(messages, 50);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(WSAGETSELECTEVENT(messages[0].lParam), FD_CLOSE);
    EXPECT_EQ(WSAGETSELECTERROR(messages[0].lParam), 0);
}

// A peer that resets the connection leaves the socket hung up for good; that used to be announced again on every
// turn of the watcher, a message flood for as long as the socket stayed open.
TEST_F(SocketWindowTest, AResetConnectionIsAnnouncedOnce) {
    connectPair();
    ASSERT_EQ(m_server->asyncSelect(m_window, SOCKET_MESSAGE, hkSocket::SOCKET_CAN_READ | hkSocket::SOCKET_CLOSED),
              HK_SUCCESS);
    const linger abort{1, 0};
    ASSERT_EQ(setsockopt(m_client->handle(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    m_client->close();

    std::vector<MSG> messages;
    takeSocketMessages(messages, 5000);
    takeSocketMessages(messages, 100);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(WSAGETSELECTEVENT(messages[0].lParam), FD_CLOSE);
    EXPECT_EQ(WSAGETSELECTERROR(messages[0].lParam), WSAECONNRESET);
}

int socketStarts = 0;
int socketStops = 0;

TEST(SocketNetworkLayerTest, ShutdownStopsTheLayerOnlyAfterASocketStartedIt) {
    const hkSocket::NetworkFunction previousInit = hkSocket::s_platformNetInit;
    const hkSocket::NetworkFunction previousQuit = hkSocket::s_platformNetQuit;
    const bool previousStarted = hkSocket::s_platformNetInitialized.load();
    hkSocket::s_platformNetInit = [] { ++socketStarts; };
    hkSocket::s_platformNetQuit = [] { ++socketStops; };
    hkSocket::s_platformNetInitialized = false;

    hkPoolMemory* pool = new hkPoolMemory(16);
    hkThreadMemory* threadMemory = new hkThreadMemory(pool);
    const auto discard = [](const char*, void*) {};
    ASSERT_EQ(hkBaseSystem::init(pool, threadMemory, discard), HK_SUCCESS);
    hkBaseSystem::quit();
    EXPECT_EQ(socketStops, 0) << "no socket, nothing to stop";

    ASSERT_EQ(hkBaseSystem::init(pool, threadMemory, discard), HK_SUCCESS);
    hkSocket* first = hkSocket::create();
    hkSocket* second = hkSocket::create();
    EXPECT_EQ(socketStarts, 1);
    first->removeReference();
    second->removeReference();
    hkBaseSystem::quit();
    EXPECT_EQ(socketStops, 1);
    EXPECT_FALSE(hkSocket::s_platformNetInitialized.load());

    threadMemory->removeReference();
    pool->removeReference();
    hkSocket::s_platformNetInit = previousInit;
    hkSocket::s_platformNetQuit = previousQuit;
    hkSocket::s_platformNetInitialized = previousStarted;
}

// The watcher behind asyncSelect is a thread of the platform layer; it used to be detached and run on after the
// engine's shutdown.
TEST(SocketNetworkLayerTest, ShutdownEndsTheEventWatcherThread) {
    hkPoolMemory* pool = new hkPoolMemory(16);
    hkThreadMemory* threadMemory = new hkThreadMemory(pool);
    const auto discard = [](const char*, void*) {};
    ASSERT_EQ(hkBaseSystem::init(pool, threadMemory, discard), HK_SUCCESS);
    hkBsdSocket* listener = new hkBsdSocket();
    for (int port = 47400; port < 47500 && listener->listen(port) != HK_SUCCESS; ++port) {
    }
    ASSERT_TRUE(listener->isOk());
    EXPECT_EQ(listener->asyncSelect(nullptr, 0x0400 + 8, hkSocket::SOCKET_CAN_READ), HK_SUCCESS);
    EXPECT_EQ(socketWatcherThreads(), 1);
    listener->removeReference();
    hkBaseSystem::quit();
    EXPECT_EQ(socketWatcherThreads(), 0);
    threadMemory->removeReference();
    pool->removeReference();
}

} // namespace
