/*
 * Checks a serialized object image against its class's reflection data, then turns it into a live
 * object in the same buffer. The record's own range check has to run first, because the walk uses
 * fix-up targets as offsets without testing their range again. The walk goes from an object to its
 * members, from array members to their elements, and back to objects for embedded structs, reading
 * counts from the image and storage places from the fix-ups. It notes the offset of the pointer
 * fields it meets, and a last pass compares the fix-ups with that list. Addresses are written only
 * after all of this has passed.
 */
#include "Common/serialization/Copier/hkObjectImage.h"

#include "Common/Base/Reflection/hkClass.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Common/serialization/Copier/hkRelocationInfo.h"
#include "Common/serialization/Registry/hkTypeInfoRegistry.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int IMAGE_REFUSED_ID = 0x2E10C0A2;
// The host's pointer size: member offsets and strides below are those of the running process, so
// the image must already be in the host's layout.
constexpr int IMAGE_POINTER = sizeof(void*);
// Embedded structs and array elements nest no deeper in any catalogued class; a hostile record could otherwise
// lead the walk around a cycle of local fix-ups.
constexpr int IMAGE_MAX_DEPTH = 32;

// The state of one check. It refers to the caller's buffer and record without copying them, and
// indexFixups must run before the walk, since the lookups read the two sorted indexes. The walk's
// methods are const, which is why the list they fill is mutable.
struct ImageChecker {
    const char* buffer;
    hkInt64 size;
    const hkRelocationInfo& relocations;
    // Every pointer field the walk met: a fix-up anywhere else would overwrite a count or a value after the check.
    mutable hkArray<int> pointerFields;
    // The record's fix-ups by field, in record order within a field, so that each field is found by a binary
    // search: a linear search per field made the check quadratic in the fix-ups.
    hkArray<const hkRelocationInfo::Local*> localsByField;
    hkArray<const hkRelocationInfo::Global*> globalsByField;

    template <typename Fixup> static bool fieldOrder(const Fixup* a, const Fixup* b) {
        // Both pointers lead into one array, so for equal offsets the lower address is the earlier
        // entry of the record. Without this tie-break std::sort could leave duplicates in an
        // arbitrary order.
        return a->m_fromOffset != b->m_fromOffset ? a->m_fromOffset < b->m_fromOffset : a < b;
    }

    // The index holds pointers into the record's array, so the record must not change while the
    // index is in use.
    template <typename Fixup> static hkResult indexByField(const hkArray<Fixup>& fixups, hkArray<const Fixup*>& index) {
        if (index.setSize(fixups.getSize()) != HK_SUCCESS)
            return HK_FAILURE;
        for (int i = 0; i < fixups.getSize(); ++i)
            index[i] = &fixups[i];
        std::sort(index.begin(), index.begin() + index.getSize(), fieldOrder<Fixup>);
        return HK_SUCCESS;
    }

    hkResult indexFixups() {
        if (indexByField(relocations.m_local, localsByField) != HK_SUCCESS ||
            indexByField(relocations.m_global, globalsByField) != HK_SUCCESS)
            return HK_FAILURE;
        return HK_SUCCESS;
    }

    // The first fix-up of the record for the field, as a search in record order would find it.
    template <typename Fixup> static const Fixup* findIn(const hkArray<const Fixup*>& index, hkInt64 at) {
        const Fixup* const* end = index.begin() + index.getSize();
        // The search stops at the first entry whose field is not below the wanted offset. With
        // fields 8, 16, 16, 24 a search for 16 stops at the first 16; a search for 12 stops there
        // too, and the comparison afterwards turns it into null.
        const Fixup* const* it = std::lower_bound(
            index.begin(), end, at, [](const Fixup* f, hkInt64 offset) { return f->m_fromOffset < offset; });
        return it != end && (*it)->m_fromOffset == at ? *it : nullptr;
    }
    const hkRelocationInfo::Local* findLocal(hkInt64 at) const { return findIn(localsByField, at); }
    const hkRelocationInfo::Global* findGlobal(hkInt64 at) const { return findIn(globalsByField, at); }
    bool isFixedUp(hkInt64 at) const { return findLocal(at) || findGlobal(at); }

    // Copying the bytes makes the read independent of the alignment of the field. The bounds are
    // not tested here: object() and elements() test the extent of an object or a storage block
    // before anything inside it is read.
    template <typename T> T read(hkInt64 at) const {
        T value;
        std::memcpy(&value, buffer + at, sizeof(T));
        return value;
    }

    // The result is false in every case, so that a caller can report and fail in one return
    // statement. A null member stands for a fault of the object as a whole.
    bool refuse(const hkClass& klass, const hkClassMember* member, const char* why) const {
        HK_ERROR(IMAGE_REFUSED_ID, "Object image refused: " << klass.getName()
                                                            << "::" << (member ? member->getName() : "") << " " << why);
        return false;
    }

    // A pointer field: null, or written by a fix-up of the record.
    bool pointerField(hkInt64 at) const {
        pointerFields.pushBack(static_cast<int>(at));
        // A value other than null passes only if a fix-up will overwrite it; otherwise it would
        // stay in the finished object as an address that means nothing in this process.
        return read<hkUlong>(at) == 0 || isFixedUp(at);
    }

    bool stringField(hkInt64 at) const {
        const hkRelocationInfo::Local* local = findLocal(at);
        // The record's range check puts the target at 0 or above and below the buffer's size, so
        // at least one byte is searched. With a size of 100 and a target of 96, the terminator
        // must be among the last four bytes.
        return local && read<hkUlong>(at) == 0 &&
               std::memchr(buffer + local->m_toOffset, 0, static_cast<size_t>(size - local->m_toOffset)) != nullptr;
    }

    // Strings are written into the image itself: null, or a local fix-up whose text ends inside the buffer.
    bool stringElement(hkInt64 at) const {
        pointerFields.pushBack(static_cast<int>(at));
        // A global fix-up would lead out of the image, where the end of the text could not be
        // checked.
        if (findGlobal(at))
            return false;
        return findLocal(at) ? stringField(at) : read<hkUlong>(at) == 0;
    }

    // Elements and objects are read through typed pointers once finished. The largest power of two that divides
    // the size (at most 16) is never below the type's alignment, and the copier places storage on 16 bytes.
    bool aligned(hkInt64 at, hkInt64 objectSize) const {
        // For a size of 24 the loop goes 1, 2, 4, 8 and stops, because 24 is not a multiple of 16;
        // a size of 12 gives 4, and a size of 32 gives the limit of 16.
        hkInt64 alignment = 1;
        while (alignment < 16 && objectSize % (alignment * 2) == 0)
            alignment *= 2;
        // The real address is tested, not the offset, so the caller's buffer must itself start on
        // a suitable boundary.
        return reinterpret_cast<hkUlong>(buffer + at) % static_cast<hkUlong>(alignment) == 0;
    }

    // Gives the stride of an array's elements, or -1 where the class record does not tell it.
    // elements() refuses -1 as soon as the array has any capacity, so an array of such a type
    // passes only when it is empty.
    static int elementSize(const hkClassMember& member) {
        switch (member.getSubType()) {
        case hkClassMember::TYPE_POINTER:
        case hkClassMember::TYPE_FUNCTIONPOINTER:
        case hkClassMember::TYPE_CSTRING:
        case hkClassMember::TYPE_STRINGPTR:
        case hkClassMember::TYPE_ULONG:
            return IMAGE_POINTER;
        case hkClassMember::TYPE_VARIANT:
            return 2 * IMAGE_POINTER;
        case hkClassMember::TYPE_STRUCT:
            return member.getClass() ? member.getClass()->getObjectSize() : -1;
        case hkClassMember::TYPE_ENUM:
        case hkClassMember::TYPE_FLAGS:
            return -1;
        default:
            // The range test comes before the lookup of the type's properties, so a subtype
            // outside the known values gives -1 instead of a lookup.
            if (member.getSubType() >= hkClassMember::TYPE_BOOL && member.getSubType() < hkClassMember::TYPE_MAX)
                return hkClassMember::getClassMemberTypeProperties(member.getSubType()).m_size;
            return -1;
        }
    }

    bool element(int subtype, const hkClass* elementClass, hkInt64 at, int depth) const {
        switch (subtype) {
        case hkClassMember::TYPE_POINTER:
        case hkClassMember::TYPE_FUNCTIONPOINTER:
            return pointerField(at);
        case hkClassMember::TYPE_CSTRING:
        case hkClassMember::TYPE_STRINGPTR:
            return stringElement(at);
        case hkClassMember::TYPE_VARIANT:
            return pointerField(at) && pointerField(at + IMAGE_POINTER);
        case hkClassMember::TYPE_STRUCT:
            // The class cannot be null here: a missing class gives a size of -1, which elements()
            // refuses before it visits an element. Each level adds one to the depth, which bounds
            // the recursion even if fix-ups lead back to storage already visited.
            return object(*elementClass, at, depth + 1);
        default:
            return true;
        }
    }

    // The elements of an array whose data field is at dataAt and whose count and capacity were read.
    bool elements(const hkClass& klass, const hkClassMember& member, hkInt64 dataAt, hkInt64 count, hkInt64 capacity,
                  int subtype, const hkClass* elementClass, int size, int depth) const {
        if (count < 0 || capacity < count)
            return refuse(klass, &member, "has a negative count or a capacity below it.");
        // An array without capacity has no storage to check, so its data field is held only to the
        // rule for plain pointers. A count of 0 with some capacity goes on to the storage checks.
        if (count == 0 && capacity == 0)
            return pointerField(dataAt) || refuse(klass, &member, "has a pointer without fix-up.");
        pointerFields.pushBack(static_cast<int>(dataAt));
        // The storage must be inside the image, so only a local fix-up will do, and the field
        // itself must still be null.
        if (read<hkUlong>(dataAt) != 0)
            return refuse(klass, &member, "has a pointer without fix-up.");
        const hkRelocationInfo::Local* local = findLocal(dataAt);
        if (!local)
            return refuse(klass, &member, "has elements without a fix-up for their storage.");
        if (size <= 0)
            return refuse(klass, &member, "has elements of no known size.");
        // The whole capacity must fit, not just the elements in use, because a live array may grow
        // into it. In a buffer of 256 bytes, storage at 160 takes twelve elements of 8 bytes (160
        // + 96 = 256); a thirteenth is refused. The sum is done in 64 bits, where a 31-bit
        // capacity times an int size cannot overflow.
        if (local->m_toOffset + capacity * size > this->size)
            return refuse(klass, &member, "has elements outside the buffer.");
        if (!aligned(local->m_toOffset, size))
            return refuse(klass, &member, "has misaligned elements.");
        // Only the elements in use are walked; the spare capacity beyond the count may hold
        // anything.
        for (hkInt64 e = 0; e < count; ++e)
            if (!element(subtype, elementClass, local->m_toOffset + e * size, depth))
                return refuse(klass, &member, "has an element that does not check.");
        return true;
    }

    bool member(const hkClass& klass, const hkClassMember& m, hkInt64 at, int depth) const {
        // A C-style array size of 0 marks a plain member, which is checked as a single element.
        const int n = m.getCstyleArraySize() ? m.getCstyleArraySize() : 1;
        switch (m.getType()) {
        case hkClassMember::TYPE_POINTER:
        case hkClassMember::TYPE_FUNCTIONPOINTER:
            for (int e = 0; e < n; ++e)
                if (!pointerField(at + e * IMAGE_POINTER))
                    return refuse(klass, &m, "has a pointer without fix-up.");
            return true;
        case hkClassMember::TYPE_CSTRING:
        case hkClassMember::TYPE_STRINGPTR:
            for (int e = 0; e < n; ++e)
                if (!stringElement(at + e * IMAGE_POINTER))
                    return refuse(klass, &m, "has a string that is not null or does not end inside the buffer.");
            return true;
        case hkClassMember::TYPE_VARIANT:
            // A variant is two pointers side by side, so an array of two variants is checked as
            // four consecutive pointer fields.
            for (int e = 0; e < 2 * n; ++e)
                if (!pointerField(at + e * IMAGE_POINTER))
                    return refuse(klass, &m, "has a pointer without fix-up.");
            return true;
        case hkClassMember::TYPE_STRUCT:
            if (!m.getClass())
                return refuse(klass, &m, "has no class.");
            for (int e = 0; e < n; ++e)
                if (!object(*m.getClass(), at + hkInt64(e) * m.getClass()->getObjectSize(), depth + 1))
                    return false;
            return true;
        case hkClassMember::TYPE_ARRAY: {
            // The count follows the data pointer and the capacity word follows the count: with
            // 8-byte pointers they are at 8 and 12. The word's top bit must be set, or the array
            // would later try to free memory that belongs to the caller's buffer.
            const hkUint32 capacityWord = read<hkUint32>(at + IMAGE_POINTER + 4);
            if (!(capacityWord & 0x80000000u))
                return refuse(klass, &m, "has array storage marked as owned.");
            // The mask drops the two top bits of the word, so 0x80000005 gives a capacity of 5.
            return elements(klass, m, at, read<hkInt32>(at + IMAGE_POINTER), capacityWord & 0x3FFFFFFF, m.getSubType(),
                            m.getClass(), elementSize(m), depth);
        }
        case hkClassMember::TYPE_SIMPLEARRAY: {
            const hkInt32 count = read<hkInt32>(at + IMAGE_POINTER);
            return elements(klass, m, at, count, count, m.getSubType(), m.getClass(), elementSize(m), depth);
        }
        case hkClassMember::TYPE_HOMOGENEOUSARRAY: {
            if (!pointerField(at))
                return refuse(klass, &m, "has a pointer without fix-up.");
            const hkInt32 count = read<hkInt32>(at + 2 * IMAGE_POINTER);
            const hkRelocationInfo::Global* classFixup = findGlobal(at);
            // The class of the elements is taken from the fix-up's address, since the image does
            // not hold it yet. When there are elements, the kind must say that this address is a
            // class, because the walk goes on to use it as one.
            if (count != 0 && (!classFixup || classFixup->m_kind != hkRelocationInfo::GLOBAL_HOMOGENEOUS_CLASS ||
                               !classFixup->m_toAddress))
                return refuse(klass, &m, "has elements without a class.");
            const hkClass* elementClass = classFixup ? static_cast<const hkClass*>(classFixup->m_toAddress) : nullptr;
            return elements(klass, m, at + IMAGE_POINTER, count, count, hkClassMember::TYPE_STRUCT, elementClass,
                            elementClass ? elementClass->getObjectSize() : -1, depth);
        }
        default:
            return true;
        }
    }

    // Checks one object, be it the root, an embedded struct or an array element. Its extent is
    // tested before its members, so that their reads start from an object known to lie in the
    // buffer.
    bool object(const hkClass& klass, hkInt64 at, int depth) const {
        if (depth > IMAGE_MAX_DEPTH)
            return refuse(klass, nullptr, "nests too deeply.");
        if (at < 0 || at + klass.getObjectSize() > size)
            return refuse(klass, nullptr, "does not fit in the buffer.");
        for (int i = 0; i < klass.getNumMembers(); ++i) {
            const hkClassMember& m = klass.getMember(i);
            if (!member(klass, m, at + m.getOffset(), depth))
                return false;
        }
        return true;
    }

    // Each fix-up writes a distinct pointer field of the object.
    bool fixupsOnPointerFields(const hkClass& klass) const {
        hkArray<int> fields;
        if (fields.reserve(relocations.m_local.getSize() + relocations.m_global.getSize()) != HK_SUCCESS)
            return refuse(klass, nullptr, "cannot be checked without memory.");
        for (const hkRelocationInfo::Local& local : relocations.m_local)
            fields.pushBack(local.m_fromOffset);
        for (const hkRelocationInfo::Global& global : relocations.m_global)
            fields.pushBack(global.m_fromOffset);
        std::sort(fields.begin(), fields.begin() + fields.getSize());
        // The list of pointer fields is complete only after the whole walk has succeeded, so this
        // must not run before it.
        std::sort(pointerFields.begin(), pointerFields.begin() + pointerFields.getSize());
        // Sorting puts duplicates side by side: with fields 8, 24, 24 the loop stops at the third.
        // A fix-up aimed at an array's count is caught by the search, because the walk noted the
        // array's data field but not its count.
        for (int i = 0; i < fields.getSize(); ++i) {
            if (i > 0 && fields[i] == fields[i - 1])
                return refuse(klass, nullptr, "has two fix-ups for one field.");
            if (!std::binary_search(pointerFields.begin(), pointerFields.begin() + pointerFields.getSize(), fields[i]))
                return refuse(klass, nullptr, "has a fix-up outside its pointer fields.");
        }
        return true;
    }
};

} // namespace

hkResult hkObjectImage::check(const void* buffer, int bufferSize, int objectOffset, const hkClass& klass,
                              const hkRelocationInfo& relocations) {
    ImageChecker checker{static_cast<const char*>(buffer), bufferSize, relocations, {}, {}, {}};
    if (checker.indexFixups() != HK_SUCCESS) {
        checker.refuse(klass, nullptr, "cannot be checked without memory.");
        return HK_FAILURE;
    }
    // An offset outside the buffer is not tested for alignment; it goes on to object(), which
    // tests the bounds.
    if (objectOffset >= 0 && objectOffset < bufferSize && !checker.aligned(objectOffset, klass.getObjectSize())) {
        checker.refuse(klass, nullptr, "is misaligned.");
        return HK_FAILURE;
    }
    return checker.object(klass, objectOffset, 0) && checker.fixupsOnPointerFields(klass) ? HK_SUCCESS : HK_FAILURE;
}

hkResult hkObjectImage::finish(void* buffer, int bufferSize, int objectOffset, const hkClass& klass,
                               const hkRelocationInfo& relocations, const hkTypeInfoRegistry& registry) {
    // This comes first because check() uses the fix-ups' targets as offsets into the buffer.
    if (relocations.check(bufferSize) != HK_SUCCESS)
        return HK_FAILURE;
    if (check(buffer, bufferSize, objectOffset, klass, relocations) != HK_SUCCESS)
        return HK_FAILURE;
    // The result needs no test: the same record has just passed the same check with the same size.
    relocations.applyLocalAndGlobal(buffer, bufferSize);
    // The object is finished only once its pointers are in place, so that the registry's work on
    // it finds addresses instead of nulls.
    registry.finishLoadedObject(static_cast<char*>(buffer) + objectOffset, klass.getName());
    return HK_SUCCESS;
}
