/*
 * Keeps the pointer fix-ups of an object image and writes the local and global ones into a buffer
 * that holds it. Applying runs the full check before the first write, so a refused record leaves
 * the buffer as it was. Import names are interned in a pool that the record owns.
 */
#include "Common/serialization/Copier/hkRelocationInfo.h"

#include "Common/Base/Container/String/hkString.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Error/hkErrStream.h"

#include <cstring>

namespace {

constexpr int RELOCATION_REFUSED_ID = 0x2E10C0A1;

bool relocationFieldInside(hkInt64 offset, hkInt64 bufferSize) {
    // With 8-byte pointers and a buffer of 64 bytes, offset 56 passes (56 + 8 = 64), while 60
    // fails both the bound and the alignment. The 64-bit sum cannot overflow for an int offset.
    return offset >= 0 && offset + hkInt64(sizeof(void*)) <= bufferSize && offset % hkInt64(sizeof(void*)) == 0;
}

} // namespace

hkRelocationInfo::~hkRelocationInfo() {
    // Key and value of a pool entry are the same copy of the name, so freeing the values frees
    // each text once.
    for (hkStringMapBase::Iterator it = m_pool.getIterator(); m_pool.isValid(it); it = m_pool.getNext(it))
        hkThreadMemory::getInstance().deallocateWithHeader(m_pool.getValue(it));
}

void hkRelocationInfo::addImport(int fromOffset, const char* name) {
    char* interned = m_pool.getWithDefault(name, nullptr);
    if (!interned) {
        interned = hkStrDup(name);
        // The copy serves as the key as well, so the entry does not depend on the caller's string
        // staying alive.
        m_pool.insert(interned, interned);
    }
    m_imports.pushBack({fromOffset, interned});
}

hkResult hkRelocationInfo::check(int bufferSize) const {
    for (const Local& local : m_local) {
        if (!relocationFieldInside(local.m_fromOffset, bufferSize)) {
            HK_ERROR(RELOCATION_REFUSED_ID, "Relocation refused: local fix-up field at " << local.m_fromOffset
                                                                                        << " is outside the buffer or misaligned.");
            return HK_FAILURE;
        }
        // Only the target's first byte is known to be inside after this; how far the data there
        // reaches is for the image check.
        if (local.m_toOffset < 0 || local.m_toOffset >= bufferSize) {
            HK_ERROR(RELOCATION_REFUSED_ID,
                     "Relocation refused: local fix-up target " << local.m_toOffset << " is outside the buffer.");
            return HK_FAILURE;
        }
    }
    for (const Global& global : m_global) {
        if (!relocationFieldInside(global.m_fromOffset, bufferSize)) {
            HK_ERROR(RELOCATION_REFUSED_ID, "Relocation refused: global fix-up field at " << global.m_fromOffset
                                                                                         << " is outside the buffer or misaligned.");
            return HK_FAILURE;
        }
        if (global.m_kind != GLOBAL_OBJECT && global.m_kind != GLOBAL_HOMOGENEOUS_CLASS) {
            HK_ERROR(RELOCATION_REFUSED_ID, "Relocation refused: unknown global fix-up kind " << global.m_kind << ".");
            return HK_FAILURE;
        }
    }
    return HK_SUCCESS;
}

hkResult hkRelocationInfo::applyLocalAndGlobal(void* buffer, int bufferSize) const {
    if (check(bufferSize) != HK_SUCCESS)
        return HK_FAILURE;
    char* base = static_cast<char*>(buffer);
    for (const Local& local : m_local) {
        void* target = base + local.m_toOffset;
        std::memcpy(base + local.m_fromOffset, &target, sizeof(target));
    }
    // Virtual and import entries are left alone here.
    for (const Global& global : m_global)
        std::memcpy(base + global.m_fromOffset, &global.m_toAddress, sizeof(void*));
    return HK_SUCCESS;
}

const hkRelocationInfo::Local* hkRelocationInfo::findLocal(int fromOffset) const {
    for (const Local& local : m_local)
        if (local.m_fromOffset == fromOffset)
            return &local;
    return nullptr;
}

const hkRelocationInfo::Global* hkRelocationInfo::findGlobal(int fromOffset) const {
    for (const Global& global : m_global)
        if (global.m_fromOffset == fromOffset)
            return &global;
    return nullptr;
}

bool hkRelocationInfo::isFixedUp(int fromOffset) const {
    return findLocal(fromOffset) || findGlobal(fromOffset);
}
