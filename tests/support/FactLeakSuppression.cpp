// FAudio 23.02 never frees two of the locks each FACT engine creates (80 bytes an engine), whatever the caller
// does. Only those two allocations are passed over, by the FAudio call that makes them; every other leak, one
// that passes through SDL among them (a window or surface of ours never freed), stays reported.
// The sanitizer's own start of a thread (one of the audio library's) holds a buffer from pthread_getattr_np for
// a moment, before the thread's stack is known to the leak checker; a check that runs just then (the fuzzer
// checks after each input) reports it. It belongs to no code of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:FACTCreateEngineWithCustomAllocatorEXT\n"
           "leak:__sanitizer::GetThreadStackTopAndBottom\n";
}

// SDL, which allocates the locks, is built without frame pointers, so the fast unwinder stops inside SDL and the
// FAudio caller above it is never seen; the unwinder that reads the unwind tables finds it. The leak checker
// reads these options before ASAN_OPTIONS, which may still override them.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
