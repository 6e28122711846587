/*
 * Keeps the current hook in an atomic that is never null, so a break can call it without a check.
 */
#include "Common/Base/System/Error/hkDebugBreak.h"

#include <atomic>
#include <csignal>

namespace {

void defaultDebugBreak() {
#ifndef NDEBUG
    std::raise(SIGTRAP);
#endif
}

std::atomic<hkDebugBreakHook> debugBreakHook{defaultDebugBreak};

} // namespace

hkDebugBreakHook hkSetDebugBreakHook(hkDebugBreakHook hook) {
    return debugBreakHook.exchange(hook ? hook : defaultDebugBreak);
}

void hkDebugBreak() {
    debugBreakHook.load()();
}
