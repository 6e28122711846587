// FAudio 23.02 never frees two of the locks each FACT engine creates (80 bytes an engine), whatever the caller
// does. The locks come from SDL, which is built without frame pointers, so the leak checker sees no more of
// the allocation than SDL itself: this passes over memory that SDL allocates for itself or for the library.
// Everything our own code allocates, the adapter's objects among it, stays checked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2-2.0.so\n";
}
