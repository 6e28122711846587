/*
 * Starts and stops the engine's global objects in a fixed order. init installs the memory managers
 * first, then the file system and the error handler, and last runs the create functions of the
 * nodes on the list at hkSingletonInitNode::s_head; quit undoes this from the other end. The list
 * outlives quit, so a later init creates the same singletons again. Both run on one thread's
 * behalf, and other threads use initThread and quitThread for their own part.
 */
#include "Common/Base/System/hkBaseSystem.h"

#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/Object/hkReferencedObjectLock.h"
#include "Common/Base/Singleton/hkDummySingleton.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Common/Base/System/Io/FileSystem/hkNativeFileSystem.h"
#include "Common/Base/System/Io/Socket/Bsd/hkBsdSocket.h"
#include "Common/Base/System/Io/Socket/hkSocket.h"
#include "platform/win32.h"

#include <algorithm>

namespace {

const char* const NO_MEMORY_TEXT =
    "No memory manager system specified. \t\t\t\t\t\t\t\t You must specify a memory manager "
    "when initializing hkBaseSystem. \t\t\t\t\t\t\t\t Use hkPoolMemory if no memory "
    "manager is present or no custom memory \t\t\t\t\t\t\t\t manager is available.";
const char* const NO_THREAD_MEMORY_TEXT = "No thread memory manager specified. \t\t\t\t\t\t\t\t\t  You must specify a "
                                          "thread memory manager when initializing hkBaseSystem.";
constexpr int SINGLETON_NOT_CREATED_ID = 0x5A1C2E07;
constexpr int MAX_PROCESSORS = 4;

void appendToList(hkSingletonInitNode* node) {
    node->m_next = nullptr;
    // Following the address of the link rather than the node makes an empty list no special case:
    // the node is then stored in s_head itself.
    hkSingletonInitNode** link = &hkSingletonInitNode::s_head;
    while (*link)
        link = &(*link)->m_next;
    *link = node;
}

} // namespace

void hkBaseSystem::linkSingletonNodes() {
    // Function-local statics are constructed on the first call only, so calling this again links
    // nothing twice.
    static hkSingletonInitNode referenceLockNode(std::type_identity<hkReferencedObjectLock>{},
                                                 []() -> hkReferencedObject* { return new hkReferencedObjectLock(); });
    static hkSingletonInitNode dummySingletonNode(std::type_identity<hkDummySingleton>{},
                                                  []() -> hkReferencedObject* { return new hkDummySingleton(); });
}

hkResult hkBaseSystem::init(hkMemory* memory, hkThreadMemory* threadMemory, hkErrorReportFunction reportFunction,
                            void* reportObject) {
    if (s_isInitialized)
        return HK_SUCCESS;
    if (!memory) {
        if (reportFunction)
            reportFunction(NO_MEMORY_TEXT, reportObject);
        return HK_FAILURE;
    }
    hkMemory::replaceInstance(memory);
    if (!threadMemory) {
        if (reportFunction)
            reportFunction(NO_THREAD_MEMORY_TEXT, reportObject);
        return HK_FAILURE;
    }
    initThread(threadMemory);
    hkFileSystem::replaceInstance(new hkNativeFileSystem());
    // The handler must be in place before createSingletons, which reports failures through
    // HK_ERROR.
    hkError::replaceInstance(new hkDefaultError(reportFunction, reportObject));
    linkSingletonNodes();
    const hkResult result = createSingletons();
    // Creation may have failed, so the instance is tested before it is used.
    if (hkDummySingleton::isInstanceCreated())
        hkDummySingleton::getInstance().doNothing();
    // Set even when a singleton is missing, since quit does nothing without it and what was
    // created must still be released.
    s_isInitialized = true;
    return result;
}

// Tries each node once in list order, taking those that fail off the list, then retries them. If
// the second of three nodes needs the third, the first pass leaves nodes 1 and 3, and the retry
// creates node 2 and appends it, giving 1, 3, 2.
hkResult hkBaseSystem::createSingletons() {
    hkArray<hkSingletonInitNode*> deferred;
    hkSingletonInitNode** link = &hkSingletonInitNode::s_head;
    while (hkSingletonInitNode* node = *link) {
        // An instance that already exists is kept and its create function is not called.
        if (node->m_getInstance()) {
            link = &node->m_next;
        } else if (hkReferencedObject* instance = node->m_createFunc()) {
            node->m_setInstance(instance);
            link = &node->m_next;
        } else {
            *link = node->m_next;
            // link stays where it is, because it now leads to the node after the removed one.
            node->m_next = nullptr;
            deferred.pushBack(node);
        }
    }

    // A pass that creates nothing would be followed by equal ones for ever: the retries stop there.
    bool progress = true;
    // Each pass that goes on to another has removed at least one node, so three deferred nodes
    // take at most three passes.
    while (!deferred.isEmpty() && progress) {
        progress = false;
        // Going backwards, removeAt can move only entries that this pass has already tried.
        for (int i = deferred.getSize() - 1; i >= 0; --i) {
            hkSingletonInitNode* node = deferred[i];
            if (hkReferencedObject* instance = node->m_createFunc()) {
                node->m_setInstance(instance);
                // Appending at the moment of creation keeps the list in creation order, which quit
                // needs to release in reverse.
                appendToList(node);
                deferred.removeAt(i);
                progress = true;
            }
        }
    }

    // Nodes that never succeeded go back on the list, so that a later start-up tries them again.
    for (hkSingletonInitNode* node : deferred) {
        appendToList(node);
        HK_ERROR(SINGLETON_NOT_CREATED_ID, "The singleton of create function "
                                               << reinterpret_cast<const void*>(node->m_createFunc)
                                               << " could not be created; the engine starts without it.");
    }
    return deferred.isEmpty() ? HK_SUCCESS : HK_FAILURE;
}

hkResult hkBaseSystem::quit() {
    if (!s_isInitialized)
        return HK_SUCCESS;
    // No release below may take the lock, which is itself released first.
    hkReferencedObject::setLockMode(hkReferencedObject::LOCK_MODE_NONE);
    {
        hkSingletonInitNode* inlineNodes[128];
        // The list links forward only, so it is copied to be walked backwards. The enclosing scope
        // ends the array's life before the memory managers are removed below.
        hkArray<hkSingletonInitNode*> nodes(inlineNodes, 0, 128);
        for (hkSingletonInitNode* node = hkSingletonInitNode::s_head; node; node = node->m_next)
            nodes.pushBack(node);
        for (int i = nodes.getSize() - 1; i >= 0; --i) {
            if (hkReferencedObject* instance = nodes[i]->m_getInstance()) {
                instance->removeReferenceUnlocked();
                // Without this the next init would find a stale instance and skip the node's
                // create function.
                nodes[i]->m_setInstance(nullptr);
            }
        }
    }
    if (hkSocket::s_platformNetInitialized.load() && hkSocket::s_platformNetQuit) {
        hkSocket::s_platformNetQuit();
        hkSocket::s_platformNetInitialized.store(false);
    }
    // Whoever installed the network functions, no socket thread may outlive the engine.
    hkBsdSocket::stopEventWatcher();
    hkError::replaceInstance(nullptr);
    hkFileSystem::replaceInstance(nullptr);
    // Must come before hkMemory is removed, as it makes the thread memory release its cached
    // blocks.
    quitThread();
    // Neither memory manager of this engine detects leaks, so there is none to report.
    hkMemory::replaceInstance(nullptr);
    s_isInitialized = false;
    return HK_SUCCESS;
}

hkResult hkBaseSystem::initThread(hkThreadMemory* threadMemory) {
    // The monitor stream starts once the thread memory is installed; quitThread ends it before
    // removing that memory.
    hkThreadMemory::replaceInstance(threadMemory);
    hkMonitorStream::init();
    return HK_SUCCESS;
}

hkResult hkBaseSystem::quitThread() {
    hkMonitorStream::quit();
    // A thread that has no memory manager installed is accepted.
    if (hkThreadMemory* threadMemory = hkThreadMemory::getInstancePtr()) {
        threadMemory->releaseCachedMemory();
        hkThreadMemory::replaceInstance(nullptr);
    }
    return HK_SUCCESS;
}

int hkGetProcessorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    // Eight processors give 4, two give 2.
    return std::min(static_cast<int>(info.dwNumberOfProcessors), MAX_PROCESSORS);
}
