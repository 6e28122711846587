#pragma once
// The kinds of collision shapes. The collision dispatcher indexes its agent tables by these values (0 to 31).
#include "Common/Base/Types/hkBaseTypes.h"

class hkpCollisionDispatcher;

enum hkpShapeType : hkUint32 {
    HK_SHAPE_INVALID = 0,
    HK_SHAPE_SPHERE = 1,
    HK_SHAPE_CYLINDER = 2,
    HK_SHAPE_TRIANGLE = 3,
    HK_SHAPE_BOX = 4,
    HK_SHAPE_CAPSULE = 5,
    HK_SHAPE_CONVEX_VERTICES = 6,
    HK_SHAPE_COLLECTION = 7,
    HK_SHAPE_BV_TREE = 8,
    HK_SHAPE_LIST = 9,
    HK_SHAPE_MOPP = 10,
    HK_SHAPE_CONVEX_TRANSLATE = 11,
    HK_SHAPE_CONVEX_TRANSFORM = 12,
    HK_SHAPE_SAMPLED_HEIGHT_FIELD = 13,
    HK_SHAPE_EXTENDED_MESH = 14,
    HK_SHAPE_TRANSFORM = 15,
    // Marks the end of the kinds that fit a compact copy; no shape has this type.
    HK_SHAPE_MAX_ID_SPU = 16,
    HK_SHAPE_CONVEX = 17,
    HK_SHAPE_PACKED_CONVEX_VERTICES = 18,
    HK_SHAPE_MOPP_EMBEDDED = 19,
    HK_SHAPE_CONVEX_PIECE = 20,
    HK_SHAPE_MULTI_SPHERE = 21,
    HK_SHAPE_CONVEX_LIST = 22,
    HK_SHAPE_TRIANGLE_COLLECTION = 23,
    HK_SHAPE_MULTI_RAY = 24,
    HK_SHAPE_HEIGHT_FIELD = 25,
    HK_SHAPE_SPHERE_REP = 26,
    HK_SHAPE_BV = 27,
    HK_SHAPE_PLANE = 28,
    HK_SHAPE_PHANTOM_CALLBACK = 29,
    HK_SHAPE_USER0 = 30,
    HK_SHAPE_USER1 = 31,
    HK_SHAPE_USER2 = 32,
    // Any type, in the dispatcher's registration calls.
    HK_SHAPE_ALL = 0xFFFFFFFFu,
};

// The name of a shape type ("HK_SHAPE_BOX"), or null for a value that names no type.
const char* hkpGetShapeTypeName(hkpShapeType type);

// Declares with the dispatcher which kinds may be handled by the agents of a more general kind (a box as a convex
// shape, a plane as a height field). Runs before any agent is registered.
void hkpRegisterAlternateShapeTypes(hkpCollisionDispatcher* dispatcher);
