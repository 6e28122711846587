#pragma once
// Brings the physics engine up and takes it down: the memory managers, the calling thread's monitor stream, the
// file system, the error handler and the singletons of the start-up list.
#include "Common/Base/System/Error/hkDefaultError.h"

class hkMemory;
class hkThreadMemory;

class hkBaseSystem {
public:
    // Installs memory and threadMemory (each gets a reference of its own) and creates the singletons; the report
    // function receives every report of the error handler. Does nothing once initialized. Returns 1, reported
    // through reportFunction, when a memory manager is missing, and 1, reported through the error handler, when a
    // listed singleton could not be created (the engine is then up without it).
    static hkResult init(hkMemory* memory, hkThreadMemory* threadMemory, hkErrorReportFunction reportFunction,
                         void* reportObject = nullptr);
    // Releases everything init made, in reverse, stops the socket layer when a socket started it, and uninstalls the
    // memory managers.
    static hkResult quit();
    // Every other thread installs its own thread memory before it uses the engine, and removes it before it ends.
    static hkResult initThread(hkThreadMemory* threadMemory);
    static hkResult quitThread();
    static hkBool isInitialized() { return s_isInitialized; }
    // Puts the nodes of this library's singletons on the start-up list, once: the reference lock, then the dummy
    // singleton. Static construction calls it before it pushes any other node, so that the list runs them last;
    // init calls it for a program that links no static construction.
    static void linkSingletonNodes();

private:
    // Creates the listed singletons, retrying those that are not ready yet while retries make progress.
    static hkResult createSingletons();

    static inline hkBool s_isInitialized = false;
};

// The number of processors, at most 4.
int hkGetProcessorCount();
