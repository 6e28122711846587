/*
 * Walks an object through its reflected members and reports the memory they own as named chunks.
 * calcMemberStatistics chooses by member type: strings and array storage become chunks at once,
 * while objects and structs go through addChild to addReferencedObject or addObject. Array
 * elements take the same way by addArrayContents. Each pushDir is matched by a popDir, so that
 * what lies below a member is grouped under its name. The small helpers read raw member storage
 * and fill in sizes the caller left at zero.
 */
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"

#include "Common/Base/Container/Array/hkArrayUtil.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Reflection/hkClass.h"
#include "Common/serialization/Registry/hkVtableClassRegistry.h"

#include <cstdio>
#include <cstring>

namespace {

// Copying the bytes out lets a value be read from any offset, whatever its alignment or the
// declared type of the storage there.
template <typename T> T statisticsLoad(const void* base, int offset) {
    T value;
    std::memcpy(&value, static_cast<const char*>(base) + offset, sizeof(T));
    return value;
}

// True when no member of klass (inherited and embedded ones included) owns memory a walk would report.
bool statisticsClassIsPlain(const hkClass& klass) {
    const int n = klass.getNumMembers();
    for (int i = 0; i < n; ++i) {
        const hkClassMember& m = klass.getMember(i);
        if (m.isNotOwner())
            continue;
        const int t = m.getType();
        // This range test relies on the order of the type enum: every type placed between these
        // two must hold its value inside the object.
        if (t >= hkClassMember::TYPE_BOOL && t <= hkClassMember::TYPE_TRANSFORM)
            continue;
        switch (t) {
        case hkClassMember::TYPE_FUNCTIONPOINTER:
        case hkClassMember::TYPE_ENUM:
        case hkClassMember::TYPE_ULONG:
        case hkClassMember::TYPE_FLAGS:
        case hkClassMember::TYPE_HALF:
            continue;
        case hkClassMember::TYPE_STRUCT:
            // An embedded struct is judged by its own members in turn; one without a class counts
            // as not plain, since nothing is known of it.
            if (m.getClass() && statisticsClassIsPlain(*m.getClass()))
                continue;
            return false;
        // Pointers, arrays, strings and any type not listed end here, so an unfamiliar type is
        // walked rather than silently passed over.
        default:
            return false;
        }
    }
    return true;
}

// The size of one element of an array member; 0 or less when it has none (enums, void).
int statisticsElementSize(const hkClassMember& member) {
    // A struct's size is known only to its class; other element types have a fixed size in the
    // type table.
    if (member.getSubType() == hkClassMember::TYPE_STRUCT)
        return member.getClass() ? member.getClass()->getObjectSize() : 0;
    return hkClassMember::getClassMemberTypeProperties(member.getSubType()).m_size;
}

bool statisticsIsString(int type) {
    return type == hkClassMember::TYPE_CSTRING || type == hkClassMember::TYPE_STRINGPTR;
}

// A string pointer member keeps a flag in its lowest bit.
const char* statisticsStringAt(const void* slot, int type) {
    hkUlong word = statisticsLoad<hkUlong>(slot, 0);
    // A word of 0x1001 becomes the address 0x1000, and a null pointer with the flag set becomes
    // null again, so callers can test the result as usual.
    if (type == hkClassMember::TYPE_STRINGPTR)
        word &= ~hkUlong(1);
    return reinterpret_cast<const char*>(word);
}

} // namespace

int hkMemoryGetAllocatedSize(int nbytes) {
    hkMemory* memory = hkMemory::getInstancePtr();
    // Before a manager is installed, the request itself is the best answer.
    return memory ? memory->getAllocatedSize(nbytes) : nbytes;
}

hkStatisticsCollector::hkStatisticsCollector(hkVtableClassRegistry* vtableRegistry)
    : m_clientData(nullptr), m_vtableRegistry(vtableRegistry), m_reportUnownedArrays(false) {}

hkStatisticsCollector::~hkStatisticsCollector() {
    m_clientData = nullptr;
}

void hkStatisticsCollector::addChunk(const char* name, const void* address, int size, int allocatedSize) {
    // An allocated size of zero means the caller does not know it, so the installed manager is
    // asked what it reserves for size bytes. An empty chunk stays at zero.
    if (allocatedSize == 0 && size > 0)
        allocatedSize = hkMemoryGetAllocatedSize(size);
    addChunk(MEMORY_NORMAL, name, address, size, allocatedSize);
}

void hkStatisticsCollector::addObjectChunk(const char* name, const void* address, int size, int allocatedSize) {
    if (allocatedSize == 0 && size > 0)
        allocatedSize = hkMemoryGetAllocatedSize(size);
    addChunk(MEMORY_OBJECT, name, address, size, allocatedSize);
}

void hkStatisticsCollector::addOwnObjectChunk(const char* name, const hkReferencedObject* object, int flags) {
    if (flags & SKIP_OWN_OBJECT)
        return;
    // The low 15 bits hold the size, at most 32767; the bits above are masked off. When the size
    // is zero, the class registry is asked only if unowned arrays are reported too, and an object
    // it does not know is reported with size zero.
    int size = object->memSizeAndFlags & 0x7FFF;
    if (size == 0 && m_reportUnownedArrays && m_vtableRegistry) {
        const hkClass* klass = m_vtableRegistry->getClassFromVirtualInstance(object);
        size = klass ? klass->getObjectSize() : 0;
    }
    addObjectChunk(name, object, size);
}

void hkStatisticsCollector::addOwnObjectChunk(const char* name, const hkClass& klass, const void* object, int flags) {
    if (flags & SKIP_OWN_OBJECT)
        return;
    addObjectChunk(name, object, klass.getObjectSize());
}

const hkClass* hkStatisticsCollector::getClassOf(const hkReferencedObject* object) const {
    // The object's own answer goes first; the registry is consulted only when it gives none, and
    // the result is null when neither knows the class.
    if (const hkClass* klass = object->getClassType())
        return klass;
    return m_vtableRegistry ? m_vtableRegistry->getClassFromVirtualInstance(object) : nullptr;
}

// Each label is seven characters wide, so that columns of text line up.
const char* hkStatisticsCollector::getChunkKindLabel(int kind) {
    switch (kind) {
    case MEMORY_OBJECT:
        return "Object ";
    case MEMORY_NORMAL:
        return "Normal ";
    case MEMORY_ALLOCATED:
        return "Alloc'd";
    case MEMORY_ARRAY:
        return "Array  ";
    case MEMORY_OTHER:
        return "Other  ";
    default:
        return "Unknown";
    }
}

// Returns what snprintf does: the length of the full text, even when the buffer cut it short. A
// bufferSize of zero or less writes nothing and only measures.
int hkStatisticsCollector::getSizeText(int size, char* buffer, int bufferSize) {
    const std::size_t n = bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 0;
    if (n == 0)
        buffer = nullptr;
    if (size < 1024)
        return std::snprintf(buffer, n, "%i Bytes", size);
    // The precision falls as sizes grow: 1536 gives "1.5 Kb", 20000 gives "19 Kb" by whole
    // division, and 2621440 gives "2.50 Mb".
    if (size < 10240)
        return std::snprintf(buffer, n, "%.1f Kb", static_cast<double>(static_cast<float>(size) / 1024.0f));
    if (size > 1048575)
        return std::snprintf(buffer, n, "%.2f Mb", static_cast<double>(static_cast<float>(size) / 1048576.0f));
    return std::snprintf(buffer, n, "%i Kb", size / 1024);
}

void hkStatisticsCollector::addChild(const char* name, const hkClass& klass, const void* object, bool embedded) {
    // The cast from void* adjusts no address, so for a class with a vtable the pointer must
    // already be that of the hkReferencedObject.
    if (klass.hasVtable())
        addReferencedObject(name, static_cast<const hkReferencedObject*>(object), embedded);
    else
        addObject(klass, name, object, embedded);
}

// Reports what the elements lead to; the storage holding them has already been reported by the
// caller. elementSize is the distance from one element to the next.
void hkStatisticsCollector::addArrayContents(const hkClassMember& member, const void* data, int count,
                                             int elementSize) {
    const char* bytes = static_cast<const char*>(data);
    const hkClass* elementClass = member.getClass();
    const int subtype = member.getSubType();
    if (subtype == hkClassMember::TYPE_POINTER) {
        // Without a class nothing is known of what the pointers lead to (listener interfaces, raw blocks).
        if (!elementClass)
            return;
        // Looked up once for the whole array: elements whose class itself declares a string called
        // "name" are reported under that text, the others under the array member's name.
        const hkClassMember* nameMember = elementClass->getDeclaredMemberByName("name");
        const bool named = nameMember && statisticsIsString(nameMember->getType());
        for (int i = 0; i < count; ++i) {
            const void* element = statisticsLoad<const void*>(bytes, i * elementSize);
            if (!element)
                continue;
            const char* childName = member.getName();
            if (named) {
                const char* text = statisticsStringAt(static_cast<const char*>(element) + nameMember->getOffset(),
                                                      nameMember->getType());
                childName = text ? text : "unnamed";
            }
            addChild(childName, *elementClass, element, false);
        }
    } else if (subtype == hkClassMember::TYPE_STRUCT) {
        // Plain elements lead to no further memory, so a long array of them is not walked at all.
        if (!elementClass || statisticsClassIsPlain(*elementClass))
            return;
        for (int i = 0; i < count; ++i)
            addChild(member.getName(), *elementClass, bytes + i * elementSize, true);
    } else if (statisticsIsString(subtype)) {
        for (int i = 0; i < count; ++i) {
            // Null strings add nothing; the others count their terminator too.
            if (const char* text = statisticsStringAt(bytes + i * elementSize, subtype))
                addChunk(member.getName(), text, static_cast<int>(std::strlen(text)) + 1);
        }
    }
}

// Visits only the members klass itself declares, not those it inherits.
void hkStatisticsCollector::calcMemberStatistics(const void* object, const hkClass& klass) {
    for (int i = 0; i < klass.getNumDeclaredMembers(); ++i) {
        const hkClassMember& member = klass.getDeclaredMember(i);
        if (member.isNotOwner())
            continue;
        const char* address = static_cast<const char*>(object) + member.getOffset();
        const char* name = member.getName();
        switch (member.getType()) {
        case hkClassMember::TYPE_POINTER: {
            // Only a pointer to a struct of known class can be followed; others are passed over
            // without a chunk.
            if (member.getSubType() != hkClassMember::TYPE_STRUCT || !member.getClass())
                break;
            if (const void* child = statisticsLoad<const void*>(address, 0))
                addChild(name, *member.getClass(), child, false);
            break;
        }
        case hkClassMember::TYPE_ARRAY: {
            const auto& header = *reinterpret_cast<const hkArrayBase*>(address);
            // Storage that belongs to someone else is left out, unless the collector was told to
            // report it as well.
            if (!header.ownsStorage() && !m_reportUnownedArrays)
                break;
            const int elementSize = statisticsElementSize(member);
            if (elementSize <= 0)
                break;
            const bool pointers = member.getSubType() == hkClassMember::TYPE_POINTER;
            // An array of pointers gets a level of its own, holding both the pointer storage, as
            // "array", and the objects pointed to.
            if (pointers)
                pushDir(name);
            // The used size comes from the element count and the allocated size from the capacity:
            // 3 elements of 16 bytes with room for 8 give 48 and 128.
            addChunk(MEMORY_ARRAY, pointers ? "array" : name, header.m_data, header.getSize() * elementSize,
                     header.getCapacity() * elementSize);
            addArrayContents(member, header.m_data, header.getSize(), elementSize);
            if (pointers)
                popDir();
            break;
        }
        case hkClassMember::TYPE_STRUCT:
            if (member.getClass())
                addChild(name, *member.getClass(), address, true);
            break;
        case hkClassMember::TYPE_SIMPLEARRAY: {
            const int elementSize = statisticsElementSize(member);
            if (elementSize <= 0)
                break;
            // The member is a pointer followed by an int count. It has no capacity, so the used
            // size also serves as the allocated one.
            const void* data = statisticsLoad<const void*>(address, 0);
            const int count = statisticsLoad<int>(address, sizeof(void*));
            pushDir(name);
            addChunk(MEMORY_ARRAY, name, data, count * elementSize, count * elementSize);
            addArrayContents(member, data, count, elementSize);
            popDir();
            break;
        }
        case hkClassMember::TYPE_HOMOGENEOUSARRAY: {
            // The element class is stored in the object, ahead of the data pointer and the count:
            // offsets 0, 8 and 16 with 8-byte pointers. Without all three there is nothing to
            // walk.
            const hkClass* elementClass = statisticsLoad<const hkClass*>(address, 0);
            const char* data = statisticsLoad<const char*>(address, sizeof(void*));
            const int count = statisticsLoad<int>(address, 2 * sizeof(void*));
            if (!count || !elementClass || !data)
                break;
            const int elementSize = elementClass->getObjectSize();
            pushDir(name);
            addChunk(MEMORY_ARRAY, name, data, count * elementSize, count * elementSize);
            for (int k = 0; k < count; ++k)
                addChild(name, *elementClass, data + k * elementSize, true);
            popDir();
            break;
        }
        case hkClassMember::TYPE_VARIANT: {
            // A variant is an object pointer followed by the pointer to its class; the object can
            // be walked only when both are set.
            const void* child = statisticsLoad<const void*>(address, 0);
            const hkClass* childClass = statisticsLoad<const hkClass*>(address, sizeof(void*));
            if (child && childClass)
                addChild(name, *childClass, child, false);
            break;
        }
        case hkClassMember::TYPE_CSTRING:
        case hkClassMember::TYPE_STRINGPTR: {
            // A C-style array size of zero means a single string; otherwise the pointers lie one
            // after another in the object, and each non-null one gives a chunk.
            const int count = member.getCstyleArraySize() > 0 ? member.getCstyleArraySize() : 1;
            for (int k = 0; k < count; ++k) {
                if (const char* text = statisticsStringAt(address + k * sizeof(void*), member.getType()))
                    addChunk(name, text, static_cast<int>(std::strlen(text)) + 1);
            }
            break;
        }
        default:
            break;
        }
    }
}
