#pragma once
// The layout a compiler gives reflected classes on some platform, described by four rule bytes, and the in-place
// recomputation of member offsets and object sizes of class records for such rules.
#include "Common/Base/Types/hkBaseTypes.h"

#include <vector>

class hkClass;
class hkClassMember;

class hkStructureLayout {
public:
    struct LayoutRules {
        hkUint8 m_bytesInPointer;
        hkUint8 m_littleEndian;
        // 1: a derived class continues in its base's tail padding.
        hkUint8 m_reusePaddingOptimization;
        // 1: a base without members or virtual table takes no byte.
        hkUint8 m_emptyBaseClassOptimization;
    };
    static_assert(sizeof(LayoutRules) == 4);

    // This build: 8-byte pointers, little-endian; g++ places a derived class's members in the tail padding of a
    // base that has a virtual table or a user constructor (every reflected base with members here), and gives
    // an empty base no byte.
    static const LayoutRules HostLayoutRules;

    explicit hkStructureLayout(const LayoutRules& rules = HostLayoutRules) : m_rules(rules) {}

    const LayoutRules& getRules() const { return m_rules; }

    // The member's size under the rules; 0 (reported) for an unknown type code.
    int getMemberSize(const hkClassMember& member) const;
    // The member's alignment under the rules; -1 for types of no fixed alignment.
    int getMemberAlignment(const hkClassMember& member) const;

    // Rewrites the offsets of the class's members and its object size, and those of every class its members
    // embed or point to (depth first). Each record is computed once per call; the records must be writable.
    void computeMemberOffsetsInplace(hkClass& klass) const;

    // With a done set shared over several calls: classes in it are skipped.
    class DoneSet;
    void computeMemberOffsetsInplace(hkClass& klass, DoneSet& done) const;

private:
    LayoutRules m_rules;
};

// The classes already laid out in a run of computeMemberOffsetsInplace. The layout runs during static
// construction, before the engine's memory exists, so the set lives on the runtime library's heap.
class hkStructureLayout::DoneSet {
public:
    bool contains(const hkClass* klass) const;
    void insert(const hkClass* klass) { m_classes.push_back(klass); }

private:
    std::vector<const hkClass*> m_classes;
};
