#pragma once
// Every static reflection record of the engine, declared for sources that refer to them by name.
#include "Common/Base/Reflection/Catalogue/hkBaseClasses.h"
#include "Common/Base/Reflection/Catalogue/hkSceneDataClasses.h"
#include "Common/serialization/Catalogue/hkSerializationClasses.h"
#include "Common/serialization/Registry/hkStaticClassNameRegistry.h"
