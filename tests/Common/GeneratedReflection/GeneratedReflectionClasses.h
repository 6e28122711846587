#pragma once
// The catalogued plain-record classes whose generated reflection source is compiled and compared: a closed set,
// every member class among them.
#include "Common/Base/Reflection/Catalogue/hkBaseClasses.h"

inline const hkClass* const generatedReflectionClasses[] = {
    &hkAabbClass,          &hkAabbUint32Class,         &hkSphereClass,
    &hkContactPointClass,  &hkContactPointMaterialClass, &hkSweptTransformClass,
    &hkMotionStateClass,   &hkMonitorStreamFrameInfoClass, &hkMonitorStreamColorTableColorPairClass,
    &hkBitFieldClass,      nullptr};
