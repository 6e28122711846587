// The sanitizer's own start of a thread (one of the audio library's) holds a buffer from pthread_getattr_np for
// a moment, before the thread's stack is known to the leak checker; a check that runs just then (the fuzzer
// checks after each input) reports it. It belongs to no code of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:__sanitizer::GetThreadStackTopAndBottom\n";
}

#if defined(__SANITIZE_ADDRESS__)
#define KORVALDE_FACT_LEAK_PAUSE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVALDE_FACT_LEAK_PAUSE 1
#endif
#endif

#ifdef KORVALDE_FACT_LEAK_PAUSE
#include <FACT.h>
#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>

// FAudio 23.02 never frees two of the locks each FACT engine creates (80 bytes an engine), whatever the caller
// does. The locks come from SDL, which is built without frame pointers, so the stack the sanitizer keeps of
// them ends inside SDL and a suppression by the FAudio caller cannot match it. Reading the unwind tables on
// every allocation instead is no option: the unwinder allocates under its own lock once a JIT (the software
// OpenGL driver's) has registered code with it, and the sanitizer's allocator would then re-enter it and hang.
// So the engine's creation, which allocates those locks, runs with the leak checker told to pass over what
// this thread allocates meanwhile; every other leak, one through SDL among them, stays reported.
extern "C" uint32_t FACTCreateEngine(uint32_t flags, FACTAudioEngine** engine) {
    using Create = uint32_t (*)(uint32_t, FACTAudioEngine**);
    static const auto library = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "FACTCreateEngine"));
    if (!library)
        return 1;
    __lsan_disable();
    const uint32_t result = library(flags, engine);
    __lsan_enable();
    return result;
}
#endif
