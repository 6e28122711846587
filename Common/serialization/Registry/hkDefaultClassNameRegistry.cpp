/*
 * Gives the dynamic registry hkVersionString as its name; classes arrive later through merge or
 * registerClass.
 */
#include "Common/serialization/Registry/hkDefaultClassNameRegistry.h"

#include "Common/Base/System/Version/hkVersionString.h"

hkDefaultClassNameRegistry::hkDefaultClassNameRegistry() : hkDynamicClassNameRegistry(hkVersionString) {}

hkReferencedObject* hkDefaultClassNameRegistry::create() {
    return new hkDefaultClassNameRegistry();
}
