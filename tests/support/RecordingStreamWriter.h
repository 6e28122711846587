#pragma once
// A writer that keeps what it is given, call by call, and can be told to fall short.
#include "Common/Base/System/Io/Writer/hkStreamWriter.h"

#include <algorithm>
#include <string>
#include <vector>

class RecordingStreamWriter : public hkStreamWriter {
public:
    bool isOk() const override { return true; }
    int write(const void* buffer, int nbytes) override {
        const int call = m_calls++;
        int n = std::min(nbytes, m_maxPerWrite);
        if (call == m_failingCall)
            n = 0;
        m_chunks.push_back(nbytes);
        m_bytes.append(static_cast<const char*>(buffer), n);
        return n;
    }
    void flush() override { m_flushes++; }

    // Bytes accepted by each write at most.
    int m_maxPerWrite = 1 << 30;
    // The index of the write call that accepts nothing; -1 for none.
    int m_failingCall = -1;
    int m_calls = 0;
    int m_flushes = 0;
    // Sizes asked for, call by call, and the bytes accepted.
    std::vector<int> m_chunks;
    std::string m_bytes;
};
