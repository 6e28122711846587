#pragma once
// A name index over the handles of a container tree, built once at construction. Handles without a name are left
// out: they cannot be the target of a link.
#include "Common/serialization/ResourceDatabase/hkResourceHandle.h"
#include "Common/serialization/Util/hkStringMap.h"

class hkContainerResourceMap : public hkResourceMap {
public:
    // A later handle of the same name wins. The handles must outlive the map.
    explicit hkContainerResourceMap(hkMemoryResourceContainer* container);

    void* findObjectByName(const char* name, const hkClass** klassOut) const override;

private:
    hkStringMap<hkMemoryResourceHandle*> m_handles;
};
