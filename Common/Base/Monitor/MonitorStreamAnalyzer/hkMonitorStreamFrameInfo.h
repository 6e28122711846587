#pragma once
// How to read one captured frame of a thread's monitor stream.
#include "Common/Base/Types/hkBaseTypes.h"

struct hkMonitorStreamFrameInfo {
    enum AbsoluteTimeCounter : hkInt32 {
        ABSOLUTE_TIME_TIMER_0 = 0,
        ABSOLUTE_TIME_TIMER_1 = 1,
        ABSOLUTE_TIME_NOT_TIMED = -1,
    };

    const char* heading = "";
    // Value slot (0 to 7) that receives each counter's durations; another value drops that counter.
    hkInt32 indexOfTimer0 = 0;
    hkInt32 indexOfTimer1 = -1;
    AbsoluteTimeCounter absoluteTimeCounter = ABSOLUTE_TIME_TIMER_0;
    // Time units per counter tick; the graph takes the units as microseconds.
    float timerFactor0 = 1.0f;
    float timerFactor1 = 1.0f;
    hkInt32 threadId = 0;
    // Offsets of the frame's bytes in the analyzer's capture buffer.
    hkInt32 frameStreamStart = 0;
    hkInt32 frameStreamEnd = 0;
};
