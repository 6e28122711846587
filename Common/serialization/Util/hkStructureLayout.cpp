/*
 * Computes where the members of reflected classes lie under a set of layout rules and writes the
 * offsets and object sizes back into the class records. The recursion over member classes comes
 * first, because an embedded struct's size is read from its own record. Each class is then laid
 * out from its root base down to itself, with one running offset and alignment carried through the
 * levels. A DoneSet keeps classes that reach each other from recursing without end.
 */
#include "Common/serialization/Util/hkStructureLayout.h"

#include "Common/Base/Reflection/hkClass.h"
#include "Common/Base/System/Error/hkDebugBreak.h"
#include "Common/Base/System/Error/hkError.h"

#include <algorithm>

namespace {

constexpr int UNKNOWN_MEMBER_TYPE_ID = 0x50A18B58;
constexpr int UNKNOWN_MEMBER_TYPE_LINE = 197;

// Rounds up to a multiple: offset 13 at alignment 8 gives 20 / 8 * 8 = 16. Alignments of 1 or less
// leave the offset alone.
int layoutAlignUp(int offset, int alignment) {
    return alignment > 1 ? (offset + alignment - 1) / alignment * alignment : offset;
}

// A zero-type member stands for a member of its subtype that is left out of serialization: it is laid out as one.
hkClassMember layoutMemberOfSubtype(const hkClassMember& member) {
    hkClassMember asSubtype = member;
    asSubtype.m_type = member.m_subtype;
    // Clearing the subtype ends the recursion in the callers even if the subtype is itself
    // TYPE_ZERO.
    asSubtype.m_subtype = hkClassMember::TYPE_VOID;
    return asSubtype;
}

} // namespace

// g++ 12 on x86-64: 8-byte pointers, little-endian, tail padding of non-plain bases reused, empty bases take no byte.
const hkStructureLayout::LayoutRules hkStructureLayout::HostLayoutRules = {8, 1, 1, 1};

bool hkStructureLayout::DoneSet::contains(const hkClass* klass) const {
    return std::find(m_classes.begin(), m_classes.end(), klass) != m_classes.end();
}

int hkStructureLayout::getMemberSize(const hkClassMember& member) const {
    const int pointerSize = m_rules.m_bytesInPointer;
    // An array size of 0 means a single member, not an empty one.
    const int count = member.getCstyleArraySize() ? member.getCstyleArraySize() : 1;
    switch (member.getType()) {
    case hkClassMember::TYPE_ZERO:
        return getMemberSize(layoutMemberOfSubtype(member));
    case hkClassMember::TYPE_POINTER:
    case hkClassMember::TYPE_FUNCTIONPOINTER:
    case hkClassMember::TYPE_CSTRING:
    case hkClassMember::TYPE_ULONG:
    case hkClassMember::TYPE_STRINGPTR:
        return pointerSize * count;
    case hkClassMember::TYPE_ARRAY:
        // The 8 bytes after the pointer do not vary with the rules: 16 bytes in all with 8-byte
        // pointers, 12 with 4-byte ones.
        return pointerSize + 8;
    case hkClassMember::TYPE_INPLACEARRAY:
        return 0;
    case hkClassMember::TYPE_STRUCT:
        // Read from the class record, so that class must have been laid out under the same rules
        // before.
        return member.getClass() ? member.getClass()->getObjectSize() * count : 0;
    case hkClassMember::TYPE_SIMPLEARRAY:
        return pointerSize + 4;
    case hkClassMember::TYPE_HOMOGENEOUSARRAY:
        return 2 * pointerSize + 4;
    case hkClassMember::TYPE_VARIANT:
        return 2 * pointerSize;
    default:
        if (member.getType() >= hkClassMember::TYPE_BOOL && member.getType() < hkClassMember::TYPE_MAX)
            return member.getSizeInBytes();
        if (hkErrorMessage(hkError::MESSAGE_ERROR, UNKNOWN_MEMBER_TYPE_ID,
                           "Unknown class member type in structureLayout::getMemberSize().", "hkStructureLayout",
                           UNKNOWN_MEMBER_TYPE_LINE))
            HK_BREAKPOINT();
        return 0;
    }
}

int hkStructureLayout::getMemberAlignment(const hkClassMember& member) const {
    int alignment;
    switch (member.getType()) {
    case hkClassMember::TYPE_ZERO:
        alignment = getMemberAlignment(layoutMemberOfSubtype(member));
        break;
    case hkClassMember::TYPE_POINTER:
    case hkClassMember::TYPE_FUNCTIONPOINTER:
    case hkClassMember::TYPE_ARRAY:
    case hkClassMember::TYPE_SIMPLEARRAY:
    case hkClassMember::TYPE_HOMOGENEOUSARRAY:
    case hkClassMember::TYPE_VARIANT:
    case hkClassMember::TYPE_CSTRING:
    case hkClassMember::TYPE_ULONG:
    case hkClassMember::TYPE_STRINGPTR:
        alignment = m_rules.m_bytesInPointer;
        break;
    case hkClassMember::TYPE_INPLACEARRAY:
        return -1;
    case hkClassMember::TYPE_STRUCT: {
        alignment = 1;
        if (const hkClass* klass = member.getClass()) {
            const int n = klass->getNumMembers();
            // A struct is aligned as strictly as its most strictly aligned member, found by
            // recursion through nested structs.
            for (int i = 0; i < n; ++i)
                alignment = std::max(alignment, getMemberAlignment(klass->getMember(i)));
        }
        break;
    }
    default:
        if (member.getType() >= hkClassMember::TYPE_MAX)
            return -1;
        alignment = member.getAlignment();
        break;
    }
    // The flags only raise the alignment: 4 with ALIGN_16 becomes 16, while 16 with ALIGN_8 stays
    // 16.
    const int alignFlags = member.getFlags() & (hkClassMember::ALIGN_8 | hkClassMember::ALIGN_16);
    if (alignFlags) {
        const int wanted = alignFlags == hkClassMember::ALIGN_16 ? 16 : 8;
        alignment = std::max(alignment, wanted);
    }
    return alignment;
}

void hkStructureLayout::computeMemberOffsetsInplace(hkClass& klass) const {
    DoneSet done;
    computeMemberOffsetsInplace(klass, done);
}

void hkStructureLayout::computeMemberOffsetsInplace(hkClass& klass, DoneSet& done) const {
    if (done.contains(&klass))
        return;
    // Marked before the recursion, so a class that points back to itself is not entered again.
    // Bases are rewritten below without being marked.
    done.insert(&klass);

    // Classes embedded or pointed to first: an embedded struct's size must be known before it is placed.
    const int numMembers = klass.getNumMembers();
    for (int i = 0; i < numMembers; ++i) {
        const hkClass* memberClass = klass.getMember(i).getClass();
        if (memberClass && !done.contains(memberClass))
            computeMemberOffsetsInplace(const_cast<hkClass&>(*memberClass), done);
    }

    // Filled from the class up to its root and walked backwards, because a base's members come
    // before those of the classes derived from it.
    hkClass* chain[64];
    int depth = 0;
    for (hkClass* c = &klass; c && depth < 64; c = const_cast<hkClass*>(c->getParent()))
        chain[depth++] = c;

    const int pointerSize = m_rules.m_bytesInPointer;
    int offset = 0;
    int alignment = 1;
    for (int level = depth - 1; level >= 0; --level) {
        hkClass& c = *chain[level];
        const bool isRoot = level == depth - 1;
        for (int k = 0; k < c.getNumDeclaredInterfaces(); ++k) {
            // A virtual-table pointer per interface the class introduces.
            offset = layoutAlignUp(offset, pointerSize);
            alignment = std::max(alignment, pointerSize);
            offset += pointerSize;
        }
        for (int m = 0; m < c.getNumDeclaredMembers(); ++m) {
            hkClassMember& member = const_cast<hkClassMember&>(c.getDeclaredMember(m));
            // Without the empty base rule, a base that has taken no space still pushes the derived
            // class's first member off offset 0.
            if (offset == 0 && !isRoot && !m_rules.m_emptyBaseClassOptimization)
                offset = 1;
            // Types of no fixed alignment report -1, which counts as 1 here.
            const int memberAlignment = std::max(1, getMemberAlignment(member));
            alignment = std::max(alignment, memberAlignment);
            offset = layoutAlignUp(offset, memberAlignment);
            if (member.getOffset() != offset)
                member.setOffset(offset);
            offset += getMemberSize(member);
        }
        // The alignment gathered so far includes the bases, so a derived class is never aligned
        // less strictly than its base.
        int size = layoutAlignUp(offset, alignment);
        if (size == 0)
            size = 1;
        if (c.getObjectSize() != size)
            c.setObjectSize(size);
        // Take a base with a table pointer and one 4-byte member, ending at 12 with size 16. A
        // derived 4-byte member goes to 12 when padding is reused, otherwise to 16.
        if (!m_rules.m_reusePaddingOptimization)
            offset = size;
    }
}
