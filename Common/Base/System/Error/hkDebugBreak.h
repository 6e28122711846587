#pragma once
// The one place where the engine stops at a debug break. The default hook traps only in debug builds,
// as an engine built for release does not stop; tests install their own hook to observe the stop.

using hkDebugBreakHook = void (*)();

// Installs a hook (null restores the default) and returns the one installed before.
hkDebugBreakHook hkSetDebugBreakHook(hkDebugBreakHook hook);
void hkDebugBreak();

#define HK_BREAKPOINT() hkDebugBreak()
