/*
 * Answers questions about a reflected class by walking from its record up through its parents.
 * Class-wide queries by index total the records of the chain first, then turn the global index
 * into a declaring class and a local index there; searches by name over the chain go through the
 * same conversion. Default values are found through an offset table at the start of the defaults
 * block, and the class-wide getters hand over to the declared getter of the class they find. The
 * signature functions feed a fixed sequence of names, type codes and counts to a writer, and a CRC
 * over that sequence stands for the described layout.
 */
#include "Common/Base/Reflection/hkClass.h"

#include "Common/Base/Reflection/hkCustomAttributes.h"
#include "Common/Base/Reflection/hkTypedUnion.h"
#include "Common/Base/System/Io/OArchive/hkOArchive.h"
#include "Common/Base/System/Io/Writer/Crc/hkCrc32StreamWriter.h"

#include <cstring>

namespace {

// The class of the chain that declares global member (or enumeration) index, and its local index there: the root
// class's records come first. Null for an index outside the chain's records.
template <typename CountOf>
const hkClass* classDeclaringGlobalIndex(const hkClass* klass, int globalIndex, int total, CountOf countOf,
                                         int& localIndex) {
    // The walk meets the derived class first although its records are numbered last, so the index
    // is taken relative to the end and each class's count is added back. With 3 root and 2 derived
    // records, index 3 starts at -2 and reaches 0 in the derived class; index 1 starts at -4,
    // stands at -2 after the derived class and gives 1 in the root. The total must come from the
    // same chain and the same countOf.
    int k = globalIndex - total;
    for (const hkClass* c = klass; c; c = c->getParent()) {
        k += countOf(*c);
        if (k >= 0) {
            localIndex = k;
            return c;
        }
    }
    // A negative index ends here: -1 with a total of 5 starts at -6 and has climbed only to -1
    // when the chain runs out.
    return nullptr;
}

// Nothing is cached, so a loop should take the count once beforehand, as getMemberIndexByName
// does.
template <typename CountOf> int classCountOverChain(const hkClass* klass, CountOf countOf) {
    int n = 0;
    for (const hkClass* c = klass; c; c = c->getParent())
        n += countOf(*c);
    return n;
}

int declaredMembersOf(const hkClass& c) {
    return c.getNumDeclaredMembers();
}

int declaredEnumsOf(const hkClass& c) {
    return c.getNumDeclaredEnums();
}

} // namespace

int hkClass::getNumMembers() const {
    return classCountOverChain(this, declaredMembersOf);
}

// A reference cannot say "not found", so an index that no class claims falls back to this class's
// own first record, which requires the class to declare one.
const hkClassMember& hkClass::getMember(int i) const {
    int local = 0;
    if (const hkClass* c = classDeclaringGlobalIndex(this, i, getNumMembers(), declaredMembersOf, local))
        return c->m_declaredMembers[local];
    return m_declaredMembers[0];
}

const hkClassMember* hkClass::getDeclaredMemberByName(const char* name) const {
    const int i = getDeclaredMemberIndexByName(name);
    return i >= 0 ? &m_declaredMembers[i] : nullptr;
}

const hkClassMember* hkClass::getMemberByName(const char* name) const {
    const int i = getMemberIndexByName(name);
    return i >= 0 ? &getMember(i) : nullptr;
}

int hkClass::getDeclaredMemberIndexByName(const char* name) const {
    for (int i = 0; i < m_numDeclaredMembers; ++i) {
        if (std::strcmp(m_declaredMembers[i].getName(), name) == 0)
            return i;
    }
    return -1;
}

// Searches in global order, so when two classes of the chain use one name, the member nearest the
// root is found. Each step walks the chain again inside getMember.
int hkClass::getMemberIndexByName(const char* name) const {
    const int n = getNumMembers();
    for (int i = 0; i < n; ++i) {
        if (std::strcmp(getMember(i).getName(), name) == 0)
            return i;
    }
    return -1;
}

const hkClassEnum* hkClass::getDeclaredEnumByName(const char* name) const {
    for (int i = 0; i < m_numDeclaredEnums; ++i) {
        if (std::strcmp(m_declaredEnums[i].getName(), name) == 0)
            return &m_declaredEnums[i];
    }
    return nullptr;
}

int hkClass::getNumEnums() const {
    return classCountOverChain(this, declaredEnumsOf);
}

const hkClassEnum& hkClass::getEnum(int i) const {
    int local = 0;
    if (const hkClass* c = classDeclaringGlobalIndex(this, i, getNumEnums(), declaredEnumsOf, local))
        return c->m_declaredEnums[local];
    return m_declaredEnums[0];
}

// Root first, as for members: a parent's enumeration hides one of the same name declared further
// down.
const hkClassEnum* hkClass::getEnumByName(const char* name) const {
    const int n = getNumEnums();
    for (int i = 0; i < n; ++i) {
        const hkClassEnum& e = getEnum(i);
        if (std::strcmp(e.getName(), name) == 0)
            return &e;
    }
    return nullptr;
}

int hkClass::getNumInterfaces() const {
    return classCountOverChain(this, [](const hkClass& c) { return c.getNumDeclaredInterfaces(); });
}

const hkClass* hkClass::getDeclaredInterface(int) const {
    return nullptr;
}

const hkClass* hkClass::getInterface(int) const {
    return nullptr;
}

// The class itself counts, so a class without a parent has depth 1.
int hkClass::getInheritanceDepth() const {
    int depth = 0;
    for (const hkClass* c = this; c; c = c->m_parent)
        ++depth;
    return depth;
}

// The receiver is the candidate ancestor and the argument is the class whose chain is searched. A
// class counts as its own super class.
bool hkClass::isSuperClass(const hkClass& other) const {
    // By name: a class may be described by more than one record (a copy, a loaded version).
    for (const hkClass* c = &other; c; c = c->m_parent) {
        if (std::strcmp(c->m_name, m_name) == 0)
            return true;
    }
    return false;
}

// The root's interface count serves as the mark of a virtual table. Interfaces counted further
// down do not matter: with 0 at the root the answer is false.
bool hkClass::hasVtable() const {
    const hkClass* root = this;
    while (root->m_parent)
        root = root->m_parent;
    return root->m_numImplementedInterfaces != 0;
}

const hkVariant* hkClass::getAttribute(const char* name) const {
    return m_attributes ? m_attributes->getAttribute(name) : nullptr;
}

// The offset of member 2 is read from bytes 8 to 11 of the block. The index is not range-checked
// here, so it must be one of this class's declared members.
bool hkClass::hasDeclaredDefault(int declaredIndex) const {
    if (!m_defaults)
        return false;
    // Copied out rather than read through a cast, because the untyped block promises no alignment.
    hkInt32 offset;
    std::memcpy(&offset, static_cast<const char*>(m_defaults) + declaredIndex * sizeof(hkInt32), sizeof(offset));
    return offset >= 0;
}

// Each class has its own offset table, so the local index is valid only together with the class
// that the lookup returned.
bool hkClass::hasDefault(int globalIndex) const {
    int local = 0;
    const hkClass* c = classDeclaringGlobalIndex(this, globalIndex, getNumMembers(), declaredMembersOf, local);
    return c && c->hasDeclaredDefault(local);
}

namespace {

// Offsets count from the start of the block, table included: with three members the table fills
// bytes 0 to 11 and a first value at offset 16 lies 4 bytes behind it. Call this only after
// hasDeclaredDefault returned true, since -1 would point in front of the block.
const void* classDefaultValue(const hkClass& klass, int declaredIndex) {
    const char* block = static_cast<const char*>(klass.m_defaults);
    hkInt32 offset;
    std::memcpy(&offset, block + declaredIndex * sizeof(hkInt32), sizeof(offset));
    return block + offset;
}

} // namespace

hkResult hkClass::getDeclaredDefault(int declaredIndex, hkStreamWriter* writer) const {
    if (!hasDeclaredDefault(declaredIndex))
        return HK_FAILURE;
    const int size = m_declaredMembers[declaredIndex].getSizeInBytes();
    // A member of no fixed size reports -1. Nothing is written for it and the call still succeeds,
    // so success alone does not prove that bytes arrived.
    if (size > 0) {
        hkOArchive archive(writer, false);
        archive.writeRaw(classDefaultValue(*this, declaredIndex), size);
    }
    return HK_SUCCESS;
}

hkResult hkClass::getDefault(int globalIndex, hkStreamWriter* writer) const {
    int local = 0;
    const hkClass* c = classDeclaringGlobalIndex(this, globalIndex, getNumMembers(), declaredMembersOf, local);
    return c ? c->getDeclaredDefault(local, writer) : HK_FAILURE;
}

hkResult hkClass::getDeclaredDefault(int declaredIndex, hkTypedUnion& value) const {
    if (!hasDeclaredDefault(declaredIndex))
        return HK_FAILURE;
    const hkClassMember& member = m_declaredMembers[declaredIndex];
    const void* address = classDefaultValue(*this, declaredIndex);
    // Pointers and enums are stored together with their class or enumeration record, which the raw
    // byte path of the other types does not pass on.
    switch (member.getType()) {
    case hkClassMember::TYPE_POINTER: {
        void* pointer;
        std::memcpy(&pointer, address, sizeof(pointer));
        value.setPointer(hkClassMember::TYPE_POINTER, pointer, member.getClass());
        return HK_SUCCESS;
    }
    case hkClassMember::TYPE_ENUM:
        value.setEnum(hkClassMember::TYPE_ENUM, member.getEnumValue(address), member.getEnumClass());
        return HK_SUCCESS;
    // TYPE_FLAGS and TYPE_STRUCT come here too; the type table gives them -1.
    default: {
        // One element whatever the array length; sizes of -1 read as 65535 and do not fit.
        const int size = static_cast<hkUint16>(hkClassMember::getClassMemberTypeProperties(member.getType()).m_size);
        return value.setBytes(member.getType(), address, size) ? HK_SUCCESS : HK_FAILURE;
    }
    }
}

hkResult hkClass::getDefault(int globalIndex, hkTypedUnion& value) const {
    int local = 0;
    const hkClass* c = classDeclaringGlobalIndex(this, globalIndex, getNumMembers(), declaredMembersOf, local);
    return c ? c->getDeclaredDefault(local, value) : HK_FAILURE;
}

// The order of the writes is part of the signature: moving, adding or dropping one changes the
// resulting CRCs. Both counts follow the items they count.
void hkClass::writeSignature(hkStreamWriter* writer) const {
    hkOArchive archive(writer, false);
    archive.write32(m_numImplementedInterfaces);
    for (int i = 0; i < m_numDeclaredEnums; ++i)
        m_declaredEnums[i].writeSignature(writer);
    archive.write32(m_numDeclaredEnums);
    for (int i = 0; i < m_numDeclaredMembers; ++i) {
        const hkClassMember& member = m_declaredMembers[i];
        int type = member.getType();
        int subtype = member.getSubType();
        int flags = member.getFlags();
        int extra = 0;
        // Storage of 1, 2 or 4 bytes yields 8, 16 or 32, the DEPRECATED_SIZE values.
        if (type == hkClassMember::TYPE_ENUM || type == hkClassMember::TYPE_FLAGS) {
            // The storage size of an enum goes into the flags as the old size bits.
            flags ^= 8 * hkClassMember::getClassMemberTypeProperties(subtype).m_size;
            // The width is now in the flags, so the storage type is dropped, and signed and
            // unsigned storage of one width give the same bytes.
            subtype = 0;
        }
        // An ignored hkArray of hkReal, type 22 and subtype 11, is written as type 19, subtype 22
        // and extra 11. This must follow the enum step, which tests the real type.
        if (flags & hkClassMember::SERIALIZE_IGNORED) {
            // Written as a zero-type member whose subtype is its real type.
            flags &= ~hkClassMember::SERIALIZE_IGNORED;
            if (subtype != 0)
                extra = subtype;
            subtype = type;
            type = hkClassMember::TYPE_ZERO;
        }
        // A class held by value is part of this layout, so its whole chain is written in place.
        // Leaving pointers out keeps a class that points to itself from recursing without end. The
        // test asks the member and not the rewritten local type, so ignored members contribute as
        // well.
        if (member.getClass() && member.getType() != hkClassMember::TYPE_POINTER &&
            member.getSubType() != hkClassMember::TYPE_POINTER) {
            for (const hkClass* c = member.getClass(); c; c = c->getParent())
                c->writeSignature(writer);
        }
        if (member.getEnumClass())
            member.getEnumClass()->writeSignature(writer);
        archive.writeRaw(member.getName(), static_cast<int>(std::strlen(member.getName())));
        archive.write16(static_cast<hkInt16>(type));
        archive.write16(static_cast<hkInt16>(subtype));
        if (extra != 0)
            archive.write16(static_cast<hkInt16>(extra));
        archive.write16(static_cast<hkInt16>(member.getCstyleArraySize()));
        archive.write16(static_cast<hkInt16>(flags));
    }
    archive.write32(m_numDeclaredMembers);
}

// This class's bytes go in first, then those of the parents up to the root, all into one running
// CRC whose result depends on that order.
hkUint32 hkClass::getSignature(int signatureFlags) const {
    hkCrc32StreamWriter crc(0);
    writeSignature(&crc);
    if (!(signatureFlags & SIGNATURE_LOCAL)) {
        for (const hkClass* c = m_parent; c; c = c->m_parent)
            c->writeSignature(&crc);
    }
    return crc.getCrc();
}
