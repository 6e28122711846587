#pragma once
// Reflection records of the serialization layer: resources, packfile headers, the root-level container, and the
// records of the older metadata layout that metadata updates read.
#include "Common/Base/Reflection/Catalogue/hkCatalogueData.h"

extern hkClass hkResourceBaseClass;
extern hkClass hkResourceHandleClass;
extern hkClass hkResourceContainerClass;
extern hkClass hkMemoryResourceHandleExternalLinkClass;
extern hkClass hkMemoryResourceHandleClass;
extern hkClass hkMemoryResourceContainerClass;
extern hkClass hkPackfileHeaderClass;
extern hkClass hkPackfileSectionHeaderClass;
extern hkClass hkRootLevelContainerNamedVariantClass;
extern hkClass hkRootLevelContainerClass;
extern hkClass hkClassWithHasVtableOlderClass;
extern hkClass hkClassWithDefaultsOlderClass;
extern hkClass hkClassMemberOlderClass;
extern hkClass hkClassEnumItemOlderClass;
extern hkClass hkClassEnumOlderClass;
