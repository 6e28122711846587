/*
 * Answers CoInitializeEx from a per-thread flag, and lets CoCreateInstance filter its arguments
 * before IXACT3Engine::create does the work.
 */
#include "platform/xact3/com.h"

#include "platform/xact3/engine.h"
#include "platform/xact3/types.h"

namespace {

thread_local bool threadInitialised = false;

} // namespace

HRESULT CoInitializeEx(LPVOID, DWORD) {
    if (threadInitialised)
        return S_FALSE;
    threadInitialised = true;
    return S_OK;
}

HRESULT CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID interfaceId, LPVOID* object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (!(classId == CLSID_XACTEngine || classId == CLSID_XACTDebugEngine) || !(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    if (!(interfaceId == IID_IXACT3Engine))
        return E_NOINTERFACE;
    IXACT3Engine* engine = nullptr;
    // On failure create leaves engine null, so the caller gets a null object together with the
    // error.
    const HRESULT result = IXACT3Engine::create(&engine);
    *object = engine;
    return result;
}
