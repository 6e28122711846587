#pragma once
// A dynamic registry that also registers, under their own names, the classes a registered class depends on: its
// parents and the classes of its members, recursively, unless the registry already knows a class of that name.
#include "Common/serialization/Registry/hkDynamicClassNameRegistry.h"

class ValidatedClassNameRegistry : public hkDynamicClassNameRegistry {
public:
    // Starts with the classes of registry when one is given.
    explicit ValidatedClassNameRegistry(const hkClassNameRegistry* registry = nullptr);

    void registerClass(const hkClass* klass, const char* name = nullptr) override;
};
