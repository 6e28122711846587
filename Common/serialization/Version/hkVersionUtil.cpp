/*
 * Upgrades reflection class records in their own storage, so pointers to them stay valid. It first
 * gathers every class reachable from the list, then checks them all, and only then writes, so a
 * refusal leaves each record as it was. Version 1 lists get two extra repairs before the member
 * type codes are rewritten according to the version. Member offsets are recomputed last, from the
 * final types. The gathered vector drives the checks and the rewrites, while the offset step walks
 * the caller's list again.
 */
#include "Common/serialization/Version/hkVersionUtil.h"

#include "Common/Base/Reflection/hkClass.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Common/serialization/Catalogue/hkSerializationClasses.h"
#include "Common/serialization/Util/hkStructureLayout.h"

#include <cstring>
#include <vector>

namespace {

constexpr int METADATA_REFUSED_ID = 0x2E10C0A3;

// The reached classes, each once, in the order met. The update runs before the engine's memory may exist (static
// registries are queried whenever a caller likes), so the set lives on the runtime library's heap.
void metadataReach(hkClass* klass, std::vector<hkClass*>& reached) {
    // Ends the recursion for a class without a parent and for a member that refers to no class.
    if (!klass)
        return;
    // The search comes before the recursion, so classes that refer to each other, or to
    // themselves, do not recurse forever. It also keeps later one-time edits, such as the
    // interface count, from being applied twice to a shared class.
    for (const hkClass* seen : reached)
        if (seen == klass)
            return;
    reached.push_back(klass);
    metadataReach(const_cast<hkClass*>(klass->getParent()), reached);
    for (int i = 0; i < klass->getNumDeclaredMembers(); ++i)
        metadataReach(const_cast<hkClass*>(klass->getDeclaredMember(i).getClass()), reached);
}

hkClassMember& metadataMember(hkClass* klass, int i) {
    return const_cast<hkClassMember&>(klass->getDeclaredMember(i));
}

// Makes the whole decision before the first write; the passes after it have no way to undo a
// half-converted list.
bool metadataCheck(const std::vector<hkClass*>& reached, int classVersion) {
    for (hkClass* klass : reached) {
        for (int i = 0; i < klass->getNumDeclaredMembers(); ++i) {
            const hkClassMember& member = klass->getDeclaredMember(i);
            if (member.m_type >= hkClassMember::TYPE_MAX || member.m_subtype >= hkClassMember::TYPE_MAX) {
                HK_ERROR(METADATA_REFUSED_ID, "Class list refused: " << klass->getName() << "::" << member.getName()
                                                                     << " has an unknown type code.");
                return false;
            }
        }
        // The version 1 repair writes to declared member index 2, so the class needs at least
        // three declared members.
        if (classVersion == 1 && std::strcmp(klass->getName(), "hkpConstraintInstance") == 0 &&
            klass->getNumDeclaredMembers() < 3) {
            HK_ERROR(METADATA_REFUSED_ID, "Class list refused: hkpConstraintInstance declares "
                                              << klass->getNumDeclaredMembers() << " members, fewer than 3.");
            return false;
        }
    }
    return true;
}

// Version 1 kept a has-virtual-table byte in each class record; the root of a chain turns it into an interface.
void metadataMoveVtableFlags(const std::vector<hkClass*>& reached) {
    // The byte's place is looked up in the description of the older record layout, since the flag
    // is reached by raw offset from the start of the record.
    const int hasVtable = hkClassWithHasVtableOlderClass.getMemberByName("hasVtable")->getOffset();
    for (hkClass* klass : reached) {
        hkUint8* flag = reinterpret_cast<hkUint8*>(klass) + hasVtable;
        // Only a class without a parent gains an interface. A derived class just has its byte
        // cleared, so a chain counts its table once, at the root.
        if (!klass->getParent() && *flag)
            klass->m_numImplementedInterfaces += 1;
        *flag = 0;
    }
}

} // namespace

hkResult hkVersionUtil::updateMetadataInplace(hkClass* const* classes, int classVersion) {
    std::vector<hkClass*> reached;
    for (hkClass* const* c = classes; *c; ++c)
        metadataReach(*c, reached);
    if (!metadataCheck(reached, classVersion))
        return HK_FAILURE;

    if (classVersion == 1) {
        metadataMoveVtableFlags(reached);
        for (hkClass* klass : reached)
            if (std::strcmp(klass->getName(), "hkpConstraintInstance") == 0)
                metadataMember(klass, 2).m_subtype = hkClassMember::TYPE_STRUCT;
    }
    for (hkClass* klass : reached) {
        for (int i = 0; i < klass->getNumDeclaredMembers(); ++i) {
            hkClassMember& member = metadataMember(klass, i);
            // In versions 1 to 3 a C string was stored as a pointer to char; the string type
            // carries no subtype, hence TYPE_VOID.
            if (classVersion >= 1 && classVersion <= 3 && member.m_type == hkClassMember::TYPE_POINTER &&
                member.m_subtype == hkClassMember::TYPE_CHAR) {
                member.m_type = hkClassMember::TYPE_CSTRING;
                member.m_subtype = hkClassMember::TYPE_VOID;
            }
            if (classVersion >= 5)
                continue;
            // Here the real type sits in the subtype. For example, TYPE_ZERO with subtype
            // TYPE_UINT16 becomes TYPE_UINT16 with TYPE_VOID, flagged as ignored by serialization.
            // This runs before the enum step, so an enum unwrapped here is still seen by it.
            if (member.m_type == hkClassMember::TYPE_ZERO) {
                member.m_type = member.m_subtype;
                member.m_subtype = hkClassMember::TYPE_VOID;
                member.m_flags |= hkClassMember::SERIALIZE_IGNORED;
            }
            // The storage width moves from a flag to the subtype: DEPRECATED_ENUM_16 becomes
            // TYPE_UINT16 and the flag is cleared. The first matching flag wins, and a member with
            // none of them keeps its subtype.
            if (member.m_type == hkClassMember::TYPE_ENUM || member.m_type == hkClassMember::TYPE_FLAGS) {
                static const struct {
                    int flag;
                    hkUint8 subtype;
                } sizes[] = {{hkClassMember::DEPRECATED_ENUM_8, hkClassMember::TYPE_UINT8},
                             {hkClassMember::DEPRECATED_ENUM_16, hkClassMember::TYPE_UINT16},
                             {hkClassMember::DEPRECATED_ENUM_32, hkClassMember::TYPE_UINT32}};
                for (const auto& size : sizes) {
                    if (member.m_flags & size.flag) {
                        member.m_subtype = size.subtype;
                        member.m_flags = static_cast<hkUint16>(member.m_flags & ~size.flag);
                        break;
                    }
                }
            }
        }
    }
    // Layout follows the member types, so it has to wait until every reached class is rewritten.
    // One set serves the whole list.
    hkStructureLayout::DoneSet done;
    for (hkClass* const* c = classes; *c; ++c)
        hkStructureLayout().computeMemberOffsetsInplace(**c, done);
    return HK_SUCCESS;
}
