#pragma once
// Reflection records of the base layer: objects, frames, monitor streams, bounding boxes, motion states, the
// attribute classes and the reflection records themselves.
#include "Common/Base/Reflection/Catalogue/hkCatalogueData.h"

// The value of the "hk.DataObjectType" member attribute: the class an embedded object is stored as.
struct hkDataObjectTypeAttribute {
    const char* typeName;
};

extern hkClass hkLocalFrameClass;
extern hkClass hkLocalFrameGroupClass;
extern hkClass hkSimpleLocalFrameClass;
extern hkClass hkMonitorStreamStringMapStringMapClass;
extern hkClass hkMonitorStreamStringMapClass;
extern hkClass hkMonitorStreamFrameInfoClass;
extern hkClass hkMonitorStreamColorTableColorPairClass;
extern hkClass hkMonitorStreamColorTableClass;
extern hkClass hkReferencedObjectClass;
extern hkClass hkAabbClass;
extern hkClass hkAabbUint32Class;
extern hkClass hkRangeRealAttributeClass;
extern hkClass hkRangeInt32AttributeClass;
extern hkClass hkUiAttributeClass;
extern hkClass hkGizmoAttributeClass;
extern hkClass hkModelerNodeTypeAttributeClass;
extern hkClass hkLinkAttributeClass;
extern hkClass hkSemanticsAttributeClass;
extern hkClass hkDescriptionAttributeClass;
extern hkClass hkArrayTypeAttributeClass;
extern hkClass hkDataObjectTypeAttributeClass;
extern hkClass hkDocumentationAttributeClass;
extern hkClass hkBitFieldClass;
extern hkClass hkClassClass;
extern hkClass hkClassEnumItemClass;
extern hkClass hkClassEnumClass;
extern hkClass hkClassMemberClass;
extern hkClass hkColorClass;
extern hkClass hkContactPointClass;
extern hkClass hkContactPointMaterialClass;
extern hkClass hkCustomAttributesAttributeClass;
extern hkClass hkCustomAttributesClass;
extern hkClass hkMotionStateClass;
extern hkClass hkMultiThreadCheckClass;
extern hkClass hkSphereClass;
extern hkClass hkSweptTransformClass;
extern hkClass hkBaseObjectClass;
