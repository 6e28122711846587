#pragma once
// XACT3's value types, constants, result codes and the engine's runtime parameters.
#include "platform/win32/types.h"
#include "platform/xact3/com.h"

using PCSTR = const char*;
using XACTINDEX = WORD;
using XACTCATEGORY = WORD;
using XACTVARIABLEINDEX = WORD;
using XACTVARIABLEVALUE = float;
using XACTVOLUME = float; // linear gain, 1 unchanged
using XACTTIME = LONG;    // (ms)

constexpr XACTINDEX XACTINDEX_INVALID = 0xFFFF;
constexpr XACTCATEGORY XACTCATEGORY_INVALID = 0xFFFF;
constexpr XACTVARIABLEINDEX XACTVARIABLEINDEX_INVALID = 0xFFFF;

constexpr DWORD XACT_ENGINE_LOOKAHEAD_DEFAULT = 250; // (ms)

constexpr DWORD XACT_FLAG_STOP_RELEASE = 0x0;
constexpr DWORD XACT_FLAG_STOP_IMMEDIATE = 0x1;

constexpr DWORD XACT_CUESTATE_CREATED = 0x01;
constexpr DWORD XACT_CUESTATE_PREPARING = 0x02;
constexpr DWORD XACT_CUESTATE_PREPARED = 0x04;
constexpr DWORD XACT_CUESTATE_PLAYING = 0x08;
constexpr DWORD XACT_CUESTATE_STOPPING = 0x10;
constexpr DWORD XACT_CUESTATE_STOPPED = 0x20;
constexpr DWORD XACT_CUESTATE_PAUSED = 0x40;

constexpr HRESULT XACTENGINE_E_ALREADYINITIALIZED = static_cast<HRESULT>(0x8AC70001u);
constexpr HRESULT XACTENGINE_E_NOTINITIALIZED = static_cast<HRESULT>(0x8AC70002u);
constexpr HRESULT XACTENGINE_E_EXPIRED = static_cast<HRESULT>(0x8AC70003u); // its bank or engine is gone
constexpr HRESULT XACTENGINE_E_INVALIDDATA = static_cast<HRESULT>(0x8AC70007u);
constexpr HRESULT XACTENGINE_E_INVALIDVARIABLEINDEX = static_cast<HRESULT>(0x8AC7000Au);
constexpr HRESULT XACTENGINE_E_INVALIDCATEGORY = static_cast<HRESULT>(0x8AC7000Bu);
constexpr HRESULT XACTENGINE_E_INVALIDCUEINDEX = static_cast<HRESULT>(0x8AC7000Cu);
constexpr HRESULT XACTENGINE_E_INVALIDWAVEINDEX = static_cast<HRESULT>(0x8AC7000Du);
constexpr HRESULT XACTENGINE_E_NOWAVEBANK = static_cast<HRESULT>(0x8AC70013u);
constexpr HRESULT XACTENGINE_E_NOAUDIODEVICE = static_cast<HRESULT>(0x8AC70019u);

struct XACT_FILEIO_CALLBACKS {
    void* readFileCallback;
    void* getOverlappedResultCallback;
};

// Only the look-ahead time and the settings buffer are taken; every other member must be 0 or null.
struct XACT_RUNTIME_PARAMETERS {
    DWORD lookAheadTime; // (ms)
    void* pGlobalSettingsBuffer;
    DWORD globalSettingsBufferSize; // (bytes)
    DWORD globalSettingsFlags;
    DWORD globalSettingsAllocAttributes;
    XACT_FILEIO_CALLBACKS fileIOCallbacks;
    void* fnNotificationCallback;
    const wchar_t* pRendererID;
    void* pXAudio2;
    void* pMasteringVoice;
};

// Classes of the engine and its interface, for CoCreateInstance. The library has no debug engine of its own:
// both classes create the same engine.

inline constexpr CLSID CLSID_XACTEngine{0x0977D092, 0x2D95, 0x4E43, {0x8D, 0x42, 0x9D, 0xDC, 0xC2, 0x54, 0x5E, 0xD5}};
inline constexpr CLSID CLSID_XACTDebugEngine{
    0x69956470, 0x1F58, 0x487D, {0xBB, 0xDF, 0x73, 0xB0, 0x22, 0x38, 0xE8, 0xEB}};
inline constexpr IID IID_IXACT3Engine{0xE72C1B9A, 0xD717, 0x41C0, {0x81, 0xA6, 0x50, 0xEB, 0x56, 0xE8, 0x06, 0x49}};
