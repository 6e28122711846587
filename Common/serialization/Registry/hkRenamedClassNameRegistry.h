#pragma once
// Answers for old class names from a target registry that knows the classes under their new names.
#include "Common/serialization/Registry/hkClassNameRegistry.h"
#include "Common/serialization/Util/hkStringMap.h"

class hkRenamedClassNameRegistry : public hkClassNameRegistry {
public:
    struct Rename {
        const char* m_oldName;
        const char* m_newName;
    };

    // renames: ends with a pair whose old name is null. Holds a reference on the target (which may be null).
    hkRenamedClassNameRegistry(const Rename* renames, const hkClassNameRegistry* target);
    ~hkRenamedClassNameRegistry() override;

    const char* getName() const override;
    // A name without a rename stays itself.
    const hkClass* getClassByName(const char* className) const override;
    void getClasses(hkArray<const hkClass*>& classes) const override;

private:
    hkStringMap<const char*> m_renames;
    const hkClassNameRegistry* m_target;
};
