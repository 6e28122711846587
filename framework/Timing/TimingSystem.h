#pragma once
// Frame times from the performance counter, always read on one dedicated timing thread pinned to a single
// processor. The main thread asks that thread for each sample through a strict handshake, so every
// measurement rests on a fresh sample taken on the same processor.
#include "platform/win32/types.h"

namespace Game {

class TimingSystem {
public:
    // Starts the timing thread; every failure is fatal. Called once, from the thread that measures.
    static void start();
    // Takes a new sample; the frame time becomes the seconds since the previous measurement's sample.
    static void measureFrameTime();
    // Takes a new sample and starts measuring from it; the frame time becomes 0.
    static void reset();
    // Seconds between the last two samples of a measurement.
    static float getFrameTime() { return frameTime; }
    // Ends the timing thread and closes its handles.
    static void stop();

private:
    static DWORD timingThreadProc(LPVOID);
    // One hand-over: the timing thread takes exactly one sample before this returns.
    static void takeSample();

    static bool running;
    static HANDLE thread;
    static DWORD threadId;
    static LONGLONG latestSample;
    static LONGLONG previousSample;
    static LONGLONG frequency;
    static HANDLE sampleRequested; // released by the main thread: take one sample
    static HANDLE sampleTaken;     // released by the timing thread: latestSample is fresh
    static float frameTime;
};

// Stores the low 32 bits of the performance counter; returns the counter call's result.
BOOL readCounterLow(DWORD* low);

} // namespace Game
