#pragma once
// The calling thread's monitor stream: a byte buffer into which instrumented code appends timer markers, values
// and frame markers. A thread whose record has no buffer writes nothing.
//
// Entries start with the address of a static name whose first character is the command and whose second is a
// type letter; the display name starts at the third. Sizes on 64-bit (names are 8-byte pointers):
//   T timer begin, E timer end, S split, l list end: name, time stamp 0, time stamp 1   16 bytes
//   L list begin: as T, then the name of the first sub-timer                           24 bytes
//   M value: name, float value, padding                                                16 bytes
//   P push directory, p pop directory, N nothing, F frame marker: name only           8 bytes
// A name word below 10 is an 8-byte filler.
#include "Common/Base/Types/hkBaseTypes.h"

#include <cstddef>

class hkMonitorStream {
public:
    struct Command {
        const char* m_commandAndMonitor;
    };
    struct TimerCommand {
        const char* m_commandAndMonitor;
        hkUint32 m_time0;
        hkUint32 m_time1; // reserved for a second counter; written as 0
    };
    struct TimerBeginListCommand {
        const char* m_commandAndMonitor;
        hkUint32 m_time0;
        hkUint32 m_time1;
        const char* m_nameOfFirstSplit;
    };
    struct AddValueCommand {
        const char* m_commandAndMonitor;
        float m_value;
    };
    static_assert(sizeof(Command) == 8 && sizeof(TimerCommand) == 16 && sizeof(TimerBeginListCommand) == 24 &&
                  sizeof(AddValueCommand) == 16);
    static constexpr int FILLER_SIZE = sizeof(Command);
    // The last bytes of a buffer are never written, so that no entry is split at its end.
    static constexpr int END_RESERVE = 32;

    // Creates this thread's record without a buffer; called by the thread's start-up.
    static void init();
    // Frees an owned buffer and the record, and clears this thread's slot.
    static void quit();
    // This thread's record, or null before init.
    static hkMonitorStream* getInstancePtr() { return s_instance; }
    static hkMonitorStream& getInstance() { return *s_instance; }

    // A buffer of n bytes from thread memory; n <= 0 shuts the thread's stream down as quit does.
    void resize(int n);
    // A caller's buffer, never freed here.
    void setStaticBuffer(char* buffer, int size);
    // Empties the stream without freeing.
    void reset() { m_current = m_start; }

    // The low 32 bits of the processor's time-stamp counter.
    static hkUint32 getTimerValue();

    // The instrumented sites: each writes one entry when it fits.
    static void timerCommand(const char* name) {
        if (TimerCommand* c = reserve<TimerCommand>(name)) {
            c->m_time0 = getTimerValue();
            c->m_time1 = 0;
        }
    }
    static void timerBeginList(const char* name, const char* firstSplit) {
        if (TimerBeginListCommand* c = reserve<TimerBeginListCommand>(name)) {
            c->m_time0 = getTimerValue();
            c->m_time1 = 0;
            c->m_nameOfFirstSplit = firstSplit;
        }
    }
    static void addValue(const char* name, float value) {
        if (AddValueCommand* c = reserve<AddValueCommand>(name))
            c->m_value = value;
    }
    static void command(const char* name) { reserve<Command>(name); }

    char* m_start;
    char* m_current;
    char* m_end;
    // An entry is written only while m_current is below this.
    char* m_limit;
    hkBool m_isBufferAllocatedOnTheHeap;

private:
    template <typename Entry> static Entry* reserve(const char* name) {
        hkMonitorStream* s = s_instance;
        if (!s || s->m_current >= s->m_limit)
            return nullptr;
        auto* entry = reinterpret_cast<Entry*>(s->m_current);
        entry->m_commandAndMonitor = name;
        s->m_current += sizeof(Entry);
        return entry;
    }
    void freeBuffer();

    static inline thread_local hkMonitorStream* s_instance = nullptr;
};

// Timer names are written without their command prefix: HK_TIMER_BEGIN("Solve") opens "Solve".
#define HK_TIMER_BEGIN(NAME) hkMonitorStream::timerCommand("Tt" NAME)
#define HK_TIMER_END() hkMonitorStream::timerCommand("Et")
#define HK_TIMER_NAMED_END(NAME) hkMonitorStream::timerCommand("Et" NAME)
#define HK_TIMER_BEGIN_LIST(NAME, FIRST) hkMonitorStream::timerBeginList("Lt" NAME, "Tt" FIRST)
#define HK_TIMER_SPLIT_LIST(NAME) hkMonitorStream::timerCommand("St" NAME)
#define HK_TIMER_END_LIST() hkMonitorStream::timerCommand("lt")
#define HK_MONITOR_ADD_VALUE(NAME, VALUE) hkMonitorStream::addValue("Mg" NAME, VALUE)
#define HK_MONITOR_PUSH_DIR(NAME) hkMonitorStream::command("Pd" NAME)
#define HK_MONITOR_POP_DIR() hkMonitorStream::command("pd")
#define HK_MONITOR_FRAME_MARKER() hkMonitorStream::command("Ff")
