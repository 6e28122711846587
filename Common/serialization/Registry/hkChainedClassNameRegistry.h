#pragma once
// A dynamic registry that asks a next registry for the names it does not have itself.
#include "Common/serialization/Registry/hkDynamicClassNameRegistry.h"

class hkChainedClassNameRegistry : public hkDynamicClassNameRegistry {
public:
    // Holds a reference on next (which may be null) for its whole life.
    explicit hkChainedClassNameRegistry(const hkClassNameRegistry* next);
    ~hkChainedClassNameRegistry() override;

    const hkClass* getClassByName(const char* className) const override;

    const hkClassNameRegistry* getNextRegistry() const { return m_nextRegistry; }

protected:
    const hkClassNameRegistry* m_nextRegistry;
};
