/*
 * Starts the network layer on demand and turns the socket's partial reads and writes into whole
 * transfers for the stream adapters.
 */
#include "Common/Base/System/Io/Socket/hkSocket.h"

std::atomic<bool> hkSocket::s_platformNetInitialized{false};

// The adapters are members that point back at their socket without counting a reference, so they
// live exactly as long as it does.
hkSocket::hkSocket() : m_reader(this), m_writer(this) {
    if (!s_platformNetInitialized.load() && s_platformNetInit) {
        s_platformNetInit();
        s_platformNetInitialized.store(true);
    }
}

hkResult hkSocket::asyncSelect(void*, hkUint32, int) {
    return HK_FAILURE;
}

int hkSocket::ReaderAdapter::read(void* buffer, int nbytes) {
    char* bytes = static_cast<char*>(buffer);
    int total = 0;
    while (total < nbytes) {
        const int n = m_socket->read(bytes + total, nbytes - total);
        // Zero ends the loop; bytes already received still count in the result.
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

int hkSocket::WriterAdapter::write(const void* buffer, int nbytes) {
    const char* bytes = static_cast<const char*>(buffer);
    int total = 0;
    while (total < nbytes) {
        const int n = m_socket->write(bytes + total, nbytes - total);
        if (n == 0)
            break;
        total += n;
    }
    return total;
}
