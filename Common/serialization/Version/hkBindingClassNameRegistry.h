#pragma once
// The classes of an older version, presented under their old names: a name the registry does not hold is renamed
// to its newer name and asked of the next (newer) registry; the class found there and every class it reaches are
// then copied under their old names, laid out for this build, and registered here. The copies are owned by the
// registry and freed with it.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/serialization/Registry/hkChainedClassNameRegistry.h"
#include "Common/serialization/Registry/hkRenamedClassNameRegistry.h"

class hkBindingClassNameRegistry : public hkChainedClassNameRegistry {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    // renames: {old name, new name} pairs ending with a null old name, or null.
    hkBindingClassNameRegistry(const hkRenamedClassNameRegistry::Rename* renames, const hkClassNameRegistry* next);
    ~hkBindingClassNameRegistry() override;

    const hkClass* getClassByName(const char* className) const override;
    // This registry's own classes only.
    virtual const hkClass* getClassByNameLocal(const char* className) const;
    virtual void registerRenames(const hkStringMap<const char*>& oldToNew);
    virtual void registerRenames(const hkRenamedClassNameRegistry::Rename* renames);

private:
    struct Block {
        void* m_memory;
        int m_size;
    };
    class Copier;

    void* allocate(int size) const;
    char* copyText(const char* text) const;

    hkStringMap<const char*> m_oldToNew;
    hkStringMap<const char*> m_newToOld;
    // From a newer class's name to its copy.
    mutable hkStringMap<hkClass*> m_copies;
    mutable hkArray<Block> m_blocks;
};
