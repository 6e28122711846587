/*
 * Maps virtual-table addresses to class records, which gives the class of an object without
 * knowing its name. Addresses and record pointers are both widened to 64-bit integers to fit one
 * hash map, and the records are cast back on the way out.
 */
#include "Common/serialization/Registry/hkVtableClassRegistry.h"

#include "Common/Base/Reflection/hkTypeInfo.h"

#include <cstring>

namespace {

hkUint64 vtableKey(const void* vtable) {
    return static_cast<hkUint64>(reinterpret_cast<hkUlong>(vtable));
}

} // namespace

hkVtableClassRegistry::hkVtableClassRegistry() = default;

void hkVtableClassRegistry::registerVtable(const void* vtable, const hkClass* klass) {
    m_map.insert(vtableKey(vtable), static_cast<hkUint64>(reinterpret_cast<hkUlong>(klass)));
}

const hkClass* hkVtableClassRegistry::getClassFromVirtualInstance(const void* object) const {
    // The first word of an object with a virtual table is the table's address.
    const void* vtable;
    // The object must not be null and must begin with its table pointer; any other first word is
    // looked up as if it were one.
    std::memcpy(&vtable, object, sizeof(vtable));
    // A missing key yields 0, which casts back to a null class.
    return reinterpret_cast<const hkClass*>(static_cast<hkUlong>(m_map.getWithDefault(vtableKey(vtable), 0)));
}

void hkVtableClassRegistry::getClasses(hkArray<const hkClass*>& classes) const {
    // Walks the raw slots, so empty ones have to be skipped. A class registered for two tables is
    // listed twice.
    for (int i = 0; i < m_map.getCapacity(); ++i) {
        if (m_map.getKeyAt(i) != hkUint64HashMap::EMPTY_KEY)
            classes.pushBack(reinterpret_cast<const hkClass*>(static_cast<hkUlong>(m_map.getValueAt(i))));
    }
}

void hkVtableClassRegistry::registerList(const hkTypeInfo* const* typeInfos, const hkClass* const* classes) {
    // Stops at the end of the shorter list. A type info without a table still uses up its
    // position, which keeps the pairs aligned.
    for (; *typeInfos && *classes; ++typeInfos, ++classes) {
        if (const void* vtable = (*typeInfos)->getVtable())
            registerVtable(vtable, *classes);
    }
}

void hkVtableClassRegistry::merge(const hkVtableClassRegistry& other) {
    for (int i = 0; i < other.m_map.getCapacity(); ++i) {
        if (other.m_map.getKeyAt(i) != hkUint64HashMap::EMPTY_KEY)
            m_map.insert(other.m_map.getKeyAt(i), other.m_map.getValueAt(i));
    }
}

hkReferencedObject* hkVtableClassRegistry::create() {
    return new hkVtableClassRegistry();
}
