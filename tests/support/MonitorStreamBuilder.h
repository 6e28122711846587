#pragma once
// Writes monitor-stream entries with chosen time stamps, so that analyzer tests see known durations.
#include "Common/Base/Monitor/hkMonitorStream.h"

#include <cstring>
#include <vector>

class MonitorStreamBuilder {
public:
    MonitorStreamBuilder& timer(const char* name, hkUint32 time) {
        return add(hkMonitorStream::TimerCommand{name, time, 0});
    }
    MonitorStreamBuilder& list(const char* name, const char* first, hkUint32 time) {
        return add(hkMonitorStream::TimerBeginListCommand{name, time, 0, first});
    }
    MonitorStreamBuilder& value(const char* name, float v) { return add(hkMonitorStream::AddValueCommand{name, v}); }
    MonitorStreamBuilder& command(const char* name) { return add(hkMonitorStream::Command{name}); }
    // A filler word below 10 (as stored, so a byte-swapped stream passes it swapped).
    MonitorStreamBuilder& filler(hkUint64 word = 3) { return add(word); }
    // A name word that is an id, as a stream from another process holds it.
    MonitorStreamBuilder& idTimer(hkUint64 id, hkUint32 time) {
        add(id);
        return add(hkUint64(time));
    }

    const char* begin() const { return reinterpret_cast<const char*>(m_words.data()); }
    const char* end() const { return begin() + m_size; }
    char* data() { return reinterpret_cast<char*>(m_words.data()); }

private:
    template <typename T> MonitorStreamBuilder& add(const T& entry) {
        m_words.resize((m_size + sizeof(T) + 7) / 8);
        std::memcpy(data() + m_size, &entry, sizeof(T));
        m_size += sizeof(T);
        return *this;
    }

    std::vector<hkUint64> m_words;
    size_t m_size = 0;
};
