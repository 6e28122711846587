#include "framework/Timing/TimingSystem.h"
#include "framework/Shell/FatalError.h"
#include "framework/Timing/SyncWrappers.h"
#include "platform/win32/kernel.h"

namespace Game {

bool TimingSystem::running = false;
HANDLE TimingSystem::thread = nullptr;
DWORD TimingSystem::threadId = 0;
LONGLONG TimingSystem::latestSample = 0;
LONGLONG TimingSystem::previousSample = 0;
LONGLONG TimingSystem::frequency = 0;
HANDLE TimingSystem::sampleRequested = nullptr;
HANDLE TimingSystem::sampleTaken = nullptr;
float TimingSystem::frameTime = 0.0f;

namespace {

// Every sample comes from one processor: the first this process may run on. A container that hides some
// processors, or refuses pinning, leaves the thread unpinned, which costs only that guarantee.
void pinToFirstAllowedProcessor(HANDLE thread) {
    for (unsigned processor = 0; processor < sizeof(DWORD_PTR) * 8; ++processor)
        if (SetThreadAffinityMask(thread, DWORD_PTR{1} << processor) != 0)
            return;
}

} // namespace

void TimingSystem::start() {
    // Two semaphores instead of one mutex passed back and forth: a mutex gives no turn-taking on Linux (the
    // releasing thread can take it again at once), while this handshake makes each request yield exactly one
    // fresh sample.
    sampleRequested = CreateSemaphoreA(nullptr, 0, 1, nullptr);
    sampleTaken = CreateSemaphoreA(nullptr, 0, 1, nullptr);
    if (!sampleRequested || !sampleTaken)
        showFatalError("Could not create syncrhonistation mutex. Unable to initialize high resolution timing system!");
    // The platform rounds the stack up to the system's minimum, as Windows does.
    thread = CreateThread(nullptr, 4096, &TimingSystem::timingThreadProc, nullptr, CREATE_SUSPENDED, &threadId);
    if (!thread)
        showFatalError("Could not create the timing thread. Unable to setup high resolution timing system!");
    pinToFirstAllowedProcessor(thread);
    running = true;
    latestSample = 0;
    previousSample = 0;
    LARGE_INTEGER counterFrequency{};
    if (!QueryPerformanceFrequency(&counterFrequency) || counterFrequency.QuadPart == 0)
        showFatalError(
            "No high resolution timer present in the system. Unable to setup high resolution timing system!");
    frequency = counterFrequency.QuadPart;
    if (ResumeThread(thread) == 0xFFFFFFFFu)
        showFatalError("Could not begin timing thread. Unable to setup high resolution timing system!");
}

DWORD TimingSystem::timingThreadProc(LPVOID) {
    for (;;) {
        WaitForSingleObject(sampleRequested, INFINITE);
        if (!running)
            return 0;
        LARGE_INTEGER counter{};
        QueryPerformanceCounter(&counter);
        latestSample = counter.QuadPart;
        ReleaseSemaphore(sampleTaken, 1, nullptr);
    }
}

void TimingSystem::takeSample() {
    ReleaseSemaphore(sampleRequested, 1, nullptr);
    WaitForSingleObject(sampleTaken, INFINITE);
}

void TimingSystem::measureFrameTime() {
    previousSample = latestSample;
    takeSample();
    const LONGLONG elapsed = latestSample - previousSample;
    frameTime = static_cast<float>(static_cast<double>(elapsed) / static_cast<double>(frequency));
}

void TimingSystem::reset() {
    takeSample();
    previousSample = latestSample;
    frameTime = 0.0f;
}

void TimingSystem::stop() {
    if (!thread)
        return;
    running = false;
    ReleaseSemaphore(sampleRequested, 1, nullptr);
    WaitForSingleObject(thread, INFINITE);
    closeHandleIfSet(thread);
    thread = nullptr;
    threadId = 0;
    closeHandleIfSet(sampleRequested);
    sampleRequested = nullptr;
    closeHandleIfSet(sampleTaken);
    sampleTaken = nullptr;
    latestSample = 0;
    previousSample = 0;
}

BOOL readCounterLow(DWORD* low) {
    LARGE_INTEGER counter{};
    const BOOL result = QueryPerformanceCounter(&counter);
    *low = counter.u.LowPart;
    return result;
}

} // namespace Game
