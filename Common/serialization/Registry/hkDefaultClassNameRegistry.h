#pragma once
// The engine's registry of the running version's classes, filled at start-up from the static class list.
#include "Common/Base/Singleton/hkSingleton.h"
#include "Common/serialization/Registry/hkDynamicClassNameRegistry.h"

class hkDefaultClassNameRegistry : public hkDynamicClassNameRegistry, public hkSingleton<hkDefaultClassNameRegistry> {
public:
    hkDefaultClassNameRegistry();
    // The singleton's create function: named after the running version, no class yet.
    static hkReferencedObject* create();
};
