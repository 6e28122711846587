/*
 * Converts one reflected object from a source class to a target class and writes it to a stream in
 * the target's pointer size and byte order. Members are paired by name, and the work runs in two
 * passes. The first writes the fixed-size body, with every pointer field left null. The second
 * appends strings and array contents at the stream's end and records in the relocation object
 * which field must point where. Both passes walk the target's members with the same filters, and
 * one Pass object carries the stream, its start offset and the relocations through the recursion.
 */
#include "Common/serialization/Copier/hkObjectCopier.h"

#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Container/String/hkString.h"
#include "Common/Base/Reflection/Catalogue/hkBaseClasses.h"
#include "Common/Base/Reflection/hkClass.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Common/Base/System/Io/OArchive/hkOArchive.h"
#include "Common/Base/System/Io/Writer/Array/hkArrayStreamWriter.h"
#include "Common/Base/System/Io/Writer/hkStreamWriter.h"
#include "Common/serialization/Copier/hkRelocationInfo.h"

#include <cstring>

namespace {

constexpr int COPIER_ZERO_FILL_ID = 0x5EF4E5A4;
constexpr int COPIER_PLAIN_ARRAY_ID = 0x747E1E03;
constexpr int COPIER_HOMOGENEOUS_ID = static_cast<int>(0xABBA5A55);
constexpr int COPIER_UNKNOWN_MEMBER_ID = 0x641E3E03;
constexpr int COPIER_DATA_ID = 0x641E3E05;

// Source objects are in this build's layout: array headers are {data, int32 size, int32 capacity}, simple arrays
// {data, int32 count}, homogeneous arrays {class, data, int32 count}.
constexpr int HOST_POINTER = sizeof(void*);

// Returns whether the error handler asked for a break, so a caller can report without stopping, as
// the homogeneous array warning does.
bool copierReport(hkError::Message kind, int id, const char* text, int line) {
    return hkErrorMessage(kind, id, text, "hkObjectCopier", line) != 0;
}

// Breaks into the debugger only if the handler asks for it; otherwise control returns and the copy
// goes on with the next member.
void copierError(int id, const char* text, int line) {
    if (copierReport(hkError::MESSAGE_ERROR, id, text, line))
        HK_BREAKPOINT();
}

// The range test depends on the order of the type enumeration: everything from TYPE_BOOL to
// TYPE_TRANSFORM must stay free of pointers. TYPE_HALF lies outside that range and is tested by
// itself.
bool copierIsPlain(int type) {
    return (type >= hkClassMember::TYPE_BOOL && type <= hkClassMember::TYPE_TRANSFORM) ||
           type == hkClassMember::TYPE_HALF;
}

// The unit that byte swapping reverses: vectors and matrices are floats.
int copierSwapUnit(int type) {
    if (type >= hkClassMember::TYPE_VECTOR4 && type <= hkClassMember::TYPE_TRANSFORM)
        return 4;
    return hkClassMember::getClassMemberTypeProperties(type).m_size;
}

// A C-style array size of zero marks a single value, which counts as one element so that the loops
// over members need no special case.
int copierElementCount(const hkClassMember& member) {
    return member.getCstyleArraySize() ? member.getCstyleArraySize() : 1;
}

// Copies through memcpy, so the address needs no particular alignment and no aliasing rule is
// broken when raw object bytes are read as another type.
template <typename T> T copierRead(const void* address) {
    T value;
    std::memcpy(&value, address, sizeof(T));
    return value;
}

// Exact name match: the enumeration lookup by name ignores letter case, which would merge distinct items.
const hkClassEnumItem* copierFindItem(const hkClassEnum* e, const char* name) {
    if (!e || !name)
        return nullptr;
    for (int i = 0; i < e->getNumItems(); ++i)
        if (e->getItem(i).getName() && hkStrCmp(e->getItem(i).getName(), name) == 0)
            return &e->getItem(i);
    return nullptr;
}

// The width follows the member's subtype. Any size other than 1, 2 or 4 falls back to 4, which
// matches the default branch of writeEnumValue.
int copierEnumStorage(const hkClassMember& member) {
    const int size = hkClassMember::getClassMemberTypeProperties(member.getSubType()).m_size;
    return size == 1 || size == 2 || size == 4 ? size : 4;
}

} // namespace

// The state of one copyObject call: the archive, the start of the stream and the relocation record.
struct hkObjectCopier::Pass {
    const hkObjectCopier& copier;
    hkStreamWriter* writer;
    hkOArchive& archive;
    hkRelocationInfo& relocations;
    // Absolute stream offset at which this copy began. Positions passed between the methods are
    // relative to it; it is added back for seeks and for relocation records.
    int start;
    // Size of a pointer in the target, used for every step through written fields. Steps through
    // source memory use HOST_POINTER instead, and the two may differ.
    int pointerSize;

    int tell() const { return writer->tell() - start; }
    void seekTo(int relative) { writer->seek(start + relative, HK_STREAM_SET); }
    // Writes in chunks of at most 64 bytes: 150 becomes 64, 64 and 22. Zero or a negative count
    // writes nothing.
    void writeZeros(int n) {
        static const char zeros[64] = {};
        while (n > 0) {
            const int chunk = n < 64 ? n : 64;
            archive.writeRaw(zeros, chunk);
            n -= chunk;
        }
    }
    // Moves to the stream's end before measuring, so it also serves to leave a body that was being
    // filled in and start appending. Alignment is relative to start: at relative position 20 with
    // alignment 16, the misalignment is 4 and 12 zeros bring it to 32.
    void padTo(int alignment) {
        writer->seek(0, HK_STREAM_END);
        const int misalignment = tell() % alignment;
        if (misalignment)
            writeZeros(alignment - misalignment);
    }
    void writeNull(int count = 1) { writeZeros(pointerSize * count); }
    void writeWord32(hkUint32 v) { archive.write32u(v); }
    void writePlain(const void* data, int type, int count) {
        if (!copierIsPlain(type)) {
            copierError(COPIER_PLAIN_ARRAY_ID, "Unknown class member found during write of plain data array.", 253);
            return;
        }
        // Swapping works on units, not on whole elements, or the components of a vector would
        // change places. Three 16-byte vectors go out as 16 / 4 * 3 = 12 units of 4 bytes.
        const int unit = copierSwapUnit(type);
        const int units = hkClassMember::getClassMemberTypeProperties(type).m_size / unit * count;
        archive.writeArrayGeneric(data, unit, units);
    }
    // These values have pointer width, so they are read at the host's size and written at the
    // target's. For a 4-byte target the upper half is dropped: 0x100000002 is written as 2.
    void writeUlong(const void* data, int count) {
        for (int i = 0; i < count; ++i) {
            const hkUint64 v = copierRead<hkUlong>(static_cast<const char*>(data) + i * HOST_POINTER);
            if (pointerSize == 8)
                archive.write64u(v);
            else
                archive.write32u(static_cast<hkUint32>(v));
        }
    }

    int targetSizeOf(const hkClassMember& member) const {
        return hkStructureLayout(copier.m_targetRules).getMemberSize(member);
    }

    // Writes at the current stream position, so the caller must seek to the member first.
    // writeBody has already zeroed the whole object, which leaves the array's capacity word as the
    // one place where this puts down something other than zero.
    void zeroFill(const hkClassMember& member) {
        const int n = copierElementCount(member);
        switch (member.getType()) {
        case hkClassMember::TYPE_ARRAY:
            writeNull();
            writeWord32(0);
            // An empty array still carries the top bit in its capacity word, so this field cannot
            // be left to the plain zero fill.
            writeWord32(0x80000000u);
            return;
        case hkClassMember::TYPE_POINTER:
        case hkClassMember::TYPE_FUNCTIONPOINTER:
        case hkClassMember::TYPE_ULONG:
        case hkClassMember::TYPE_CSTRING:
        case hkClassMember::TYPE_STRINGPTR:
            writeNull(n);
            return;
        case hkClassMember::TYPE_VARIANT:
            writeNull(2 * n);
            return;
        case hkClassMember::TYPE_SIMPLEARRAY:
        case hkClassMember::TYPE_INPLACEARRAY:
            writeZeros(pointerSize + 4);
            return;
        case hkClassMember::TYPE_HOMOGENEOUSARRAY:
            writeZeros(2 * pointerSize + 4);
            return;
        case hkClassMember::TYPE_ENUM:
        case hkClassMember::TYPE_FLAGS:
            writeZeros(copierEnumStorage(member) * n);
            return;
        case hkClassMember::TYPE_STRUCT:
            writeZeros(member.getClass() ? member.getClass()->getObjectSize() * n : 0);
            return;
        default:
            if (copierIsPlain(member.getType())) {
                writeZeros(member.getSizeInBytes());
                return;
            }
            copierError(COPIER_ZERO_FILL_ID, "Unknown class member type found!", 170);
        }
    }

    // The target's default for its member globalIndex at the current member's place; embedded structs without a
    // default of their own get their class's defaults member by member.
    void writeDefault(const hkClass& klass, int globalIndex, int memberPosition) {
        const hkClassMember& member = klass.getMember(globalIndex);
        if (klass.hasDefault(globalIndex)) {
            hkArray<char> bytes;
            // The sink appends to bytes without owning it, so its reference must be released
            // before bytes goes out of scope at the end of this block.
            hkArrayStreamWriter* sink = new hkArrayStreamWriter(&bytes, hkArrayStreamWriter::ARRAY_BORROW);
            if (klass.getDefault(globalIndex, sink) == HK_SUCCESS) {
                seekTo(memberPosition);
                // Enum and flag defaults are handled as their underlying integer type. They come
                // from the target class and already hold target values, so no translation by item
                // name is needed.
                const int type = member.getType() == hkClassMember::TYPE_ENUM ||
                                         member.getType() == hkClassMember::TYPE_FLAGS
                                     ? member.getSubType()
                                     : member.getType();
                // The element count comes from the bytes delivered: 12 bytes of a 4-byte type give
                // 3 elements. Defaults of types other than plain values and TYPE_ULONG are not
                // written, and the field keeps the zeros from writeBody.
                if (copierIsPlain(type))
                    writePlain(bytes.begin(), type, bytes.getSize() / hkClassMember::getClassMemberTypeProperties(type).m_size);
                else if (type == hkClassMember::TYPE_ULONG)
                    writeUlong(bytes.begin(), bytes.getSize() / HOST_POINTER);
            }
            sink->removeReference();
            // A declared default settles the member even when fetching it failed; the class
            // defaults of an embedded struct are not tried after that.
            return;
        }
        if (member.getType() == hkClassMember::TYPE_STRUCT && member.getClass()) {
            const hkClass& sub = *member.getClass();
            // Each element of a struct array gets the defaults separately. With the member at 32,
            // a struct size of 16 and an inner offset of 4, the field of element 1 is at 32 + 16 +
            // 4 = 52.
            for (int e = 0; e < copierElementCount(member); ++e)
                for (int j = 0; j < sub.getNumMembers(); ++j)
                    writeDefault(sub, j,
                                 memberPosition + e * sub.getObjectSize() + sub.getMember(j).getOffset());
        }
    }

    // Returns null when the member has no usable counterpart; writeBody then applies the default
    // and writeData skips it. A member whose type changed counts as missing, since no conversion
    // between types is done.
    const hkClassMember* matchSource(const hkClass& sourceClass, const hkClassMember& target) const {
        const hkClassMember* source = sourceClass.getMemberByName(target.getName());
        if (!source || source->getType() != target.getType())
            return nullptr;
        // Enums and flags may differ in subtype, because their values are read at the source's
        // width, translated, and written at the target's width.
        const bool enumLike =
            target.getType() == hkClassMember::TYPE_ENUM || target.getType() == hkClassMember::TYPE_FLAGS;
        if (!enumLike && source->getSubType() != target.getSubType())
            return nullptr;
        return source;
    }

    // The member's own mark has no effect unless the copier was created with one of the two flags.
    // Both passes ask this, so a member skipped in the body never gets appended data or
    // relocations.
    bool ignoredByFlags(const hkClassMember& member) const {
        return (member.getFlags() & hkClassMember::SERIALIZE_IGNORED) &&
               (copier.m_flags & (FLAG_APPLY_DEFAULT_IF_SERIALIZE_IGNORED | FLAG_RESPECT_SERIALIZE_IGNORED));
    }

    // Goes from value to name to value, so renumbered items survive: if an item is 2 in the source
    // and 5 in the target, 2 becomes 5. A value without a source name, or a name the target lacks,
    // becomes 0. Without both enum classes the number passes unchanged.
    int translateEnum(const hkClassMember& source, const hkClassMember& target, int value) const {
        const hkClassEnum* from = source.getEnumClass();
        const hkClassEnum* to = target.getEnumClass();
        if (!from || !to)
            return value;
        const char* name = nullptr;
        if (from->getNameOfValue(value, &name) != HK_SUCCESS)
            return 0;
        const hkClassEnumItem* item = copierFindItem(to, name);
        return item ? item->getValue() : 0;
    }

    // Items the target does not know contribute nothing; bits no source item covers are kept only where no
    // target item covers them either.
    int translateFlags(const hkClassMember& source, const hkClassMember& target, int value) const {
        const hkClassEnum* from = source.getEnumClass();
        const hkClassEnum* to = target.getEnumClass();
        if (!from || !to)
            return value;
        // Take source items A=1 and B=2, a target with only A=4, and the value 11. The names are A
        // and B with remainder 8; A gives 4, B gives nothing, and 8 is kept because the target
        // does not cover it, so the result is 12. If the target had an item with value 8, that bit
        // would be dropped.
        hkArray<const char*> names;
        int remainder = 0;
        from->decomposeFlags(value, names, remainder);
        int result = 0;
        for (const char* name : names)
            if (const hkClassEnumItem* item = copierFindItem(to, name))
                result |= item->getValue();
        if (remainder) {
            hkArray<const char*> targetNames;
            int uncovered = 0;
            to->decomposeFlags(remainder, targetNames, uncovered);
            result |= uncovered;
        }
        return result;
    }

    void writeEnumValue(int value, int storage) {
        switch (storage) {
        case 1:
            archive.write8(static_cast<hkInt8>(value));
            break;
        case 2:
            archive.write16(static_cast<hkInt16>(value));
            break;
        default:
            archive.write32(value);
            break;
        }
    }

    // Places the object at a position relative to start, using the offsets and size of the target
    // class as they stand, so that class must already describe the target's layout. Nothing is
    // appended here for strings or array contents.
    void writeBody(const char* source, const hkClass& sourceClass, const hkClass& targetClass, int position) {
        seekTo(position);
        // Members that get no value keep zeros, never what the stream held before.
        writeZeros(targetClass.getObjectSize());
        for (int i = 0; i < targetClass.getNumMembers(); ++i) {
            const hkClassMember& target = targetClass.getMember(i);
            const int memberPosition = position + target.getOffset();
            // The previous member may have left the stream anywhere, so each one starts with its
            // own seek.
            seekTo(memberPosition);
            if (ignoredByFlags(target)) {
                // When both flags are set, respecting the mark wins and the member is zeroed
                // instead of receiving its default.
                if (copier.m_flags & FLAG_RESPECT_SERIALIZE_IGNORED)
                    zeroFill(target);
                else
                    writeDefault(targetClass, i, memberPosition);
                continue;
            }
            const hkClassMember* matched = matchSource(sourceClass, target);
            if (!matched) {
                writeDefault(targetClass, i, memberPosition);
                continue;
            }
            writeMemberBody(source + matched->getOffset(), *matched, target, targetClass, memberPosition);
        }
    }

    void writeMemberBody(const char* from, const hkClassMember& source, const hkClassMember& target,
                         const hkClass& targetClass, int memberPosition) {
        const int sourceCount = copierElementCount(source);
        const int targetCount = copierElementCount(target);
        // C-style arrays of different length copy the shorter count. Going from 4 elements to 6
        // fills the first 4 and leaves the last 2 as the zeros written by writeBody.
        const int n = sourceCount < targetCount ? sourceCount : targetCount;
        const int type = target.getType();
        if (copierIsPlain(type)) {
            writePlain(from, type, n);
            return;
        }
        switch (type) {
        case hkClassMember::TYPE_ENUM:
        case hkClassMember::TYPE_FLAGS: {
            const int sourceStorage = copierEnumStorage(source);
            for (int e = 0; e < n; ++e) {
                const char* at = from + e * sourceStorage;
                // Narrow values are read as signed, so a stored byte 0xFF arrives as -1 before the
                // item lookup.
                const int value = sourceStorage == 1   ? copierRead<hkInt8>(at)
                                  : sourceStorage == 2 ? copierRead<hkInt16>(at)
                                                       : copierRead<hkInt32>(at);
                writeEnumValue(type == hkClassMember::TYPE_ENUM ? translateEnum(source, target, value)
                                                                : translateFlags(source, target, value),
                               copierEnumStorage(target));
            }
            return;
        }
        case hkClassMember::TYPE_STRUCT: {
            if (!source.getClass() || !target.getClass())
                return;
            // Source and target steps use their own class sizes, as the two versions of the struct
            // may differ. The recursion matches the inner members by name again.
            for (int e = 0; e < n; ++e)
                writeBody(from + e * source.getClass()->getObjectSize(), *source.getClass(), *target.getClass(),
                          memberPosition + e * target.getClass()->getObjectSize());
            return;
        }
        case hkClassMember::TYPE_ARRAY:
        case hkClassMember::TYPE_SIMPLEARRAY: {
            // An array whose element type is void has no known element size, so it is written as
            // empty. writeMemberData applies the same rule, which keeps the count here in step
            // with the elements appended later.
            const int count = target.getSubType() == hkClassMember::TYPE_VOID ? 0 : copierRead<hkInt32>(from + HOST_POINTER);
            writeNull();
            archive.write32(count);
            // The capacity equals the count with the two top bits set: 5 elements give 0xC0000005.
            // Simple arrays have no such word, and writing it would overrun into the next field.
            if (type == hkClassMember::TYPE_ARRAY)
                writeWord32(static_cast<hkUint32>(count) | 0xC0000000u);
            return;
        }
        case hkClassMember::TYPE_HOMOGENEOUSARRAY: {
            const hkClass* elementClass = copierRead<const hkClass*>(from);
            int count = copierRead<hkInt32>(from + 2 * HOST_POINTER);
            // Without a class the elements cannot be interpreted. The count is forced to 0 because
            // writeMemberData appends nothing in this case, and a nonzero count would go with a
            // null data pointer.
            if (!elementClass) {
                char text[256];
                hkSnprintf(text, sizeof(text), "Can't copy homogeneous array. No hkClass for %s::%s.",
                                   targetClass.getName(), target.getName());
                copierReport(hkError::MESSAGE_WARNING, COPIER_HOMOGENEOUS_ID, text, 438);
                count = 0;
            }
            writeNull();
            writeNull();
            archive.write32(count);
            return;
        }
        case hkClassMember::TYPE_VARIANT:
            writeNull(2 * n);
            return;
        case hkClassMember::TYPE_ULONG:
            writeUlong(from, n);
            return;
        case hkClassMember::TYPE_POINTER:
        case hkClassMember::TYPE_FUNCTIONPOINTER:
        case hkClassMember::TYPE_CSTRING:
        case hkClassMember::TYPE_STRINGPTR:
            // These fields stay null in the body. Pointers and strings are connected through
            // relocations in the second pass, while function pointers get no relocation and so
            // remain null.
            writeNull(n);
            return;
        case hkClassMember::TYPE_ZERO:
            return;
        default:
            copierError(COPIER_UNKNOWN_MEMBER_ID, "Unknown class member found during write of data.", 549);
        }
    }

    void writeString(const char* text, int fieldPosition) {
        // Even placement keeps bit 0 of the string's offset clear, the bit that stringOf masks out
        // of string pointers. Padding must come before tell, because it is what moves the stream
        // to its end: from 37 it writes one zero and the text starts at 38.
        padTo(2);
        const int position = tell();
        archive.writeRaw(text, hkStrLen(text) + 1);
        relocations.addLocal(start + fieldPosition, start + position);
    }

    static const char* stringOf(const char* field, int type) {
        hkUlong word = copierRead<hkUlong>(field);
        // Bit 0 of a string pointer is not part of the address and is cleared before use, so
        // 0x1001 reads as 0x1000. A word holding only that bit turns into null, and callers skip
        // it.
        if (type == hkClassMember::TYPE_STRINGPTR)
            word &= ~hkUlong(1);
        return reinterpret_cast<const char*>(word);
    }

    // The pointed-to object is not copied. Only the field's absolute offset, the object's address
    // and its class are recorded, while the field itself holds zeros in the stream.
    void addGlobal(int fieldPosition, void* object, const hkClass* klass, int kind = hkRelocationInfo::GLOBAL_OBJECT) {
        relocations.addGlobal(start + fieldPosition, object, klass, kind);
    }

    // Second pass over an object whose body is already in the stream at this position. Ignored and
    // unmatched members are skipped, as the first pass has given them their final value.
    void writeData(const char* source, const hkClass& sourceClass, const hkClass& targetClass, int position) {
        for (int i = 0; i < targetClass.getNumMembers(); ++i) {
            const hkClassMember& target = targetClass.getMember(i);
            if (ignoredByFlags(target))
                continue;
            const hkClassMember* matched = matchSource(sourceClass, target);
            if (!matched)
                continue;
            writeMemberData(source + matched->getOffset(), *matched, target, position + target.getOffset());
        }
    }

    // Array elements at the stream's end: bodies first (the elements are contiguous), then each one's data.
    void writeElements(const char* data, int count, const hkClassMember& source, const hkClassMember& target,
                       int fieldPosition) {
        padTo(16);
        const int elements = tell();
        relocations.addLocal(start + fieldPosition, start + elements);
        const int subtype = target.getSubType();
        switch (subtype) {
        case hkClassMember::TYPE_POINTER:
            // All slots are reserved first and the relocations then refer to them. From an 8-byte
            // host to a 4-byte target, element 3 is read at data + 24 and its field lies at
            // elements + 12.
            writeNull(count);
            for (int e = 0; e < count; ++e)
                if (void* object = copierRead<void*>(data + e * HOST_POINTER))
                    addGlobal(elements + e * pointerSize, object, target.getClass());
            return;
        case hkClassMember::TYPE_STRUCT: {
            if (!source.getClass() || !target.getClass())
                return;
            const int sourceSize = source.getClass()->getObjectSize();
            const int targetSize = target.getClass()->getObjectSize();
            // With elements at 64, a target size of 24 and 3 elements, the bodies fill 64 to 136,
            // and a nested array starts no earlier than 144. One combined loop would append the
            // first element's data where the second body belongs.
            for (int e = 0; e < count; ++e)
                writeBody(data + e * sourceSize, *source.getClass(), *target.getClass(), elements + e * targetSize);
            for (int e = 0; e < count; ++e)
                writeData(data + e * sourceSize, *source.getClass(), *target.getClass(), elements + e * targetSize);
            return;
        }
        case hkClassMember::TYPE_VARIANT:
            writeNull(2 * count);
            for (int e = 0; e < count; ++e)
                writeVariant(data + e * 2 * HOST_POINTER, elements + e * 2 * pointerSize);
            return;
        case hkClassMember::TYPE_CSTRING:
        case hkClassMember::TYPE_STRINGPTR:
            // The whole row of pointers must exist before the first string is written, since
            // writeString appends at the stream's end.
            writeNull(count);
            for (int e = 0; e < count; ++e)
                if (const char* text = stringOf(data + e * HOST_POINTER, subtype))
                    writeString(text, elements + e * pointerSize);
            return;
        case hkClassMember::TYPE_ULONG:
            writeUlong(data, count);
            return;
        default:
            // Subtypes that are not plain end up here too; writePlain reports them and writes no
            // elements.
            writePlain(data, subtype, count);
        }
    }

    // A variant is an object pointer followed by a class pointer, each recorded separately, so
    // either may be null without affecting the other. The class is itself an object to point at,
    // described by hkClassClass.
    void writeVariant(const char* field, int fieldPosition) {
        void* object = copierRead<void*>(field);
        const hkClass* klass = copierRead<const hkClass*>(field + HOST_POINTER);
        if (object)
            addGlobal(fieldPosition, object, klass);
        if (klass)
            addGlobal(fieldPosition + pointerSize, const_cast<hkClass*>(klass), &hkClassClass);
    }

    void writeMemberData(const char* from, const hkClassMember& source, const hkClassMember& target,
                         int fieldPosition) {
        const int sourceCount = copierElementCount(source);
        const int targetCount = copierElementCount(target);
        const int n = sourceCount < targetCount ? sourceCount : targetCount;
        const int type = target.getType();
        if (copierIsPlain(type))
            return;
        switch (type) {
        case hkClassMember::TYPE_ENUM:
        case hkClassMember::TYPE_FLAGS:
        case hkClassMember::TYPE_ULONG:
        case hkClassMember::TYPE_FUNCTIONPOINTER:
            // The body pass has already written everything these types need.
            return;
        case hkClassMember::TYPE_POINTER:
            for (int e = 0; e < n; ++e)
                if (void* object = copierRead<void*>(from + e * HOST_POINTER))
                    addGlobal(fieldPosition + e * pointerSize, object, target.getClass());
            return;
        case hkClassMember::TYPE_CSTRING:
        case hkClassMember::TYPE_STRINGPTR:
            for (int e = 0; e < n; ++e)
                if (const char* text = stringOf(from + e * HOST_POINTER, type))
                    writeString(text, fieldPosition + e * pointerSize);
            return;
        case hkClassMember::TYPE_ARRAY:
        case hkClassMember::TYPE_SIMPLEARRAY: {
            const int count = target.getSubType() == hkClassMember::TYPE_VOID ? 0 : copierRead<hkInt32>(from + HOST_POINTER);
            // An empty array gets no elements and no relocation, so its data pointer stays null.
            // The count test also comes before the data pointer is read.
            if (count > 0)
                writeElements(copierRead<const char*>(from), count, source, target, fieldPosition);
            return;
        }
        case hkClassMember::TYPE_HOMOGENEOUSARRAY: {
            const hkClass* elementClass = copierRead<const hkClass*>(from);
            const char* data = copierRead<const char*>(from + HOST_POINTER);
            const int count = copierRead<hkInt32>(from + 2 * HOST_POINTER);
            if (!elementClass)
                return;
            // The class pointer is recorded even when the array is empty, with a kind of its own
            // that sets it apart from ordinary object pointers.
            addGlobal(fieldPosition, const_cast<hkClass*>(elementClass), &hkClassClass,
                      hkRelocationInfo::GLOBAL_HOMOGENEOUS_CLASS);
            if (count <= 0 || !data)
                return;
            padTo(16);
            const int elements = tell();
            relocations.addLocal(start + fieldPosition + pointerSize, start + elements);
            const int size = elementClass->getObjectSize();
            // The element class found at run time serves as both source and target, so one size
            // gives the step on both sides. As in writeElements, all bodies precede the first
            // element's data.
            for (int e = 0; e < count; ++e)
                writeBody(data + e * size, *elementClass, *elementClass, elements + e * size);
            for (int e = 0; e < count; ++e)
                writeData(data + e * size, *elementClass, *elementClass, elements + e * size);
            return;
        }
        case hkClassMember::TYPE_VARIANT:
            for (int e = 0; e < n; ++e)
                writeVariant(from + e * 2 * HOST_POINTER, fieldPosition + e * 2 * pointerSize);
            return;
        case hkClassMember::TYPE_STRUCT:
            if (!source.getClass() || !target.getClass())
                return;
            // An embedded struct lies inside its parent's body, so nothing is reserved here; the
            // recursion only adds what the inner fields point to.
            for (int e = 0; e < n; ++e)
                writeData(from + e * source.getClass()->getObjectSize(), *source.getClass(), *target.getClass(),
                          fieldPosition + e * target.getClass()->getObjectSize());
            return;
        case hkClassMember::TYPE_ZERO:
            copierError(COPIER_DATA_ID, "TYPE_ZERO should not occur.", 924);
            return;
        default:
            copierError(COPIER_DATA_ID, "Unknown class member found during write of data.", 929);
        }
    }
};

// Values are swapped only when the two sides differ in endianness. The flag is computed from the
// parameters, not the members, so it does not depend on the order in which members are declared.
hkObjectCopier::hkObjectCopier(const hkStructureLayout::LayoutRules& sourceRules,
                               const hkStructureLayout::LayoutRules& targetRules, int flags)
    : m_sourceRules(sourceRules), m_targetRules(targetRules), m_flags(flags),
      m_byteSwap(sourceRules.m_littleEndian != targetRules.m_littleEndian) {}

hkResult hkObjectCopier::copyObject(const void* source, const hkClass& sourceClass, hkStreamWriter* writer,
                                    const hkClass& targetClass, hkRelocationInfo& relocations) {
    hkOArchive archive(writer, m_byteSwap);
    // Aggregate initialisation follows the field order of Pass, so reordering those fields means
    // reordering this list. The writer's position is captured before anything is written and
    // becomes the origin for all relative positions.
    Pass pass{*this, writer, archive, relocations, writer->tell(), m_targetRules.m_bytesInPointer};
    const char* object = static_cast<const char*>(source);
    pass.writeBody(object, sourceClass, targetClass, 0);
    // The body must be complete before any data is appended, because writeData refers to fields at
    // positions the body has already reserved.
    pass.padTo(16);
    pass.writeData(object, sourceClass, targetClass, 0);
    // Strings can end at any offset, so the end is padded again and the written length becomes a
    // multiple of 16.
    pass.padTo(16);
    // The result reflects the state of the writer alone. Member types that were reported as
    // unknown along the way do not turn it into a failure.
    return writer->isOk() ? HK_SUCCESS : HK_FAILURE;
}
