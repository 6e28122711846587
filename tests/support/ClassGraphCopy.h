/*
 * Copies the class graph depth first from the root, then lays out each copy in the constructor,
 * with one done set shared by all. The copies point into this object's deques, so pointers from
 * root() and find() last only as long as it does.
 */
#pragma once
// Writable deep copies of a class record, its parents and the classes its members name, so a test can lay them out
// for other platforms' rules without touching the shared records.
#include "Common/Base/Reflection/hkClass.h"
#include "Common/serialization/Util/hkStructureLayout.h"

#include <deque>
#include <string>
#include <map>
#include <vector>

class ClassGraphCopy {
public:
    ClassGraphCopy(const hkClass& root, const hkStructureLayout::LayoutRules& rules) : m_root(copy(&root)) {
        hkStructureLayout::DoneSet done;
        for (hkClass& klass : m_classes)
            hkStructureLayout(rules).computeMemberOffsetsInplace(klass, done);
    }
    hkClass& root() { return *m_root; }
    const hkClass* find(const char* name) const {
        for (const hkClass& klass : m_classes)
            if (std::string(klass.getName()) == name)
                return &klass;
        return nullptr;
    }

private:
    hkClass* copy(const hkClass* source) {
        if (!source)
            return nullptr;
        auto found = m_copies.find(source);
        if (found != m_copies.end())
            return found->second;
        // A deque's push_back leaves references to its elements valid, so klass survives the
        // classes added by the recursion below.
        m_classes.push_back(*source);
        hkClass* klass = &m_classes.back();
        // Recorded before recursing, so a class that names itself through a member finds this copy
        // instead of recursing forever.
        m_copies[source] = klass;
        klass->m_parent = copy(source->getParent());
        m_members.emplace_back(source->m_declaredMembers, source->m_declaredMembers + source->m_numDeclaredMembers);
        std::vector<hkClassMember>& members = m_members.back();
        klass->m_declaredMembers = members.data();
        for (hkClassMember& member : members)
            member.m_class = copy(member.m_class);
        return klass;
    }

    std::deque<hkClass> m_classes;
    std::deque<std::vector<hkClassMember>> m_members;
    std::map<const hkClass*, hkClass*> m_copies;
    // Declared last: its initialiser runs copy(), which needs the containers above already
    // constructed.
    hkClass* m_root;
};
