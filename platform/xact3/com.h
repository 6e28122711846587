#pragma once
// The two COM calls that create the XACT3 engine. There is no COM here: CoInitializeEx only counts, per
// thread, and CoCreateInstance knows the engine's classes alone.
#include "platform/win32/types.h"

#include <algorithm>
#include <iterator>

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using CLSID = GUID;
using IID = GUID;
using REFCLSID = const CLSID&;
using REFIID = const IID&;

inline bool operator==(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::equal(std::begin(a.Data4), std::end(a.Data4), std::begin(b.Data4));
}

using LPUNKNOWN = void*;

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);

// S_OK on a thread's first call, S_FALSE on every later one ("already initialised"), as COM answers.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
// Creates an XACT3 engine for the engine classes and the IXACT3Engine interface; the object is released
// through its own Release.
HRESULT CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID interfaceId, LPVOID* object);
