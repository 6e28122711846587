/*
 * Maps shape type values to their enumerator names and passes the dispatcher a fixed list of
 * kind-to-general-kind pairs, both from constant tables, so no state is kept here.
 */
#include "Collide/Shape/hkpShapeType.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"

namespace {
// Indexed directly by the enum value, so entry n must name the enumerator with value n: index 4
// gives "HK_SHAPE_BOX".
constexpr const char* shapeTypeNames[] = {
    "HK_SHAPE_INVALID",
    "HK_SHAPE_SPHERE",
    "HK_SHAPE_CYLINDER",
    "HK_SHAPE_TRIANGLE",
    "HK_SHAPE_BOX",
    "HK_SHAPE_CAPSULE",
    "HK_SHAPE_CONVEX_VERTICES",
    "HK_SHAPE_COLLECTION",
    "HK_SHAPE_BV_TREE",
    "HK_SHAPE_LIST",
    "HK_SHAPE_MOPP",
    "HK_SHAPE_CONVEX_TRANSLATE",
    "HK_SHAPE_CONVEX_TRANSFORM",
    "HK_SHAPE_SAMPLED_HEIGHT_FIELD",
    "HK_SHAPE_EXTENDED_MESH",
    "HK_SHAPE_TRANSFORM",
    "HK_SHAPE_MAX_ID_SPU",
    "HK_SHAPE_CONVEX",
    "HK_SHAPE_PACKED_CONVEX_VERTICES",
    "HK_SHAPE_MOPP_EMBEDDED",
    "HK_SHAPE_CONVEX_PIECE",
    "HK_SHAPE_MULTI_SPHERE",
    "HK_SHAPE_CONVEX_LIST",
    "HK_SHAPE_TRIANGLE_COLLECTION",
    "HK_SHAPE_MULTI_RAY",
    "HK_SHAPE_HEIGHT_FIELD",
    "HK_SHAPE_SPHERE_REP",
    "HK_SHAPE_BV",
    "HK_SHAPE_PLANE",
    "HK_SHAPE_PHANTOM_CALLBACK",
    "HK_SHAPE_USER0",
    "HK_SHAPE_USER1",
    "HK_SHAPE_USER2",
};
// Catches a missing or extra entry (33 names for values 0 to 32), but not two names in swapped
// places.
static_assert(sizeof(shapeTypeNames) / sizeof(shapeTypeNames[0]) == HK_SHAPE_USER2 + 1);

// One direction only, from type to alternate. An alternate can have a pair of its own: sphere
// leads to convex, and convex to sphere rep.
struct AlternateType {
    hkpShapeType type;
    hkpShapeType alternate;
};

// In declaration order: the dispatcher writes its agent tables through the pairs in this order.
constexpr AlternateType alternateTypes[] = {
    {HK_SHAPE_SPHERE, HK_SHAPE_CONVEX},
    {HK_SHAPE_TRIANGLE, HK_SHAPE_CONVEX},
    {HK_SHAPE_BOX, HK_SHAPE_CONVEX},
    {HK_SHAPE_CAPSULE, HK_SHAPE_CONVEX},
    {HK_SHAPE_CYLINDER, HK_SHAPE_CONVEX},
    {HK_SHAPE_CONVEX_VERTICES, HK_SHAPE_CONVEX},
    {HK_SHAPE_CONVEX_TRANSLATE, HK_SHAPE_CONVEX},
    {HK_SHAPE_CONVEX_TRANSFORM, HK_SHAPE_CONVEX},
    {HK_SHAPE_CONVEX_PIECE, HK_SHAPE_CONVEX},
    {HK_SHAPE_TRIANGLE_COLLECTION, HK_SHAPE_COLLECTION},
    {HK_SHAPE_LIST, HK_SHAPE_COLLECTION},
    {HK_SHAPE_EXTENDED_MESH, HK_SHAPE_COLLECTION},
    {HK_SHAPE_MOPP, HK_SHAPE_BV_TREE},
    {HK_SHAPE_CONVEX, HK_SHAPE_SPHERE_REP},
    {HK_SHAPE_PLANE, HK_SHAPE_HEIGHT_FIELD},
    {HK_SHAPE_SAMPLED_HEIGHT_FIELD, HK_SHAPE_HEIGHT_FIELD},
};
} // namespace

const char* hkpGetShapeTypeName(hkpShapeType type) {
    // Must come before the range test, since 0xFFFFFFFF would otherwise count as out of range and
    // give null.
    if (type == HK_SHAPE_ALL)
        return "HK_SHAPE_ALL";
    // The enum's underlying type is unsigned, so this one comparison bounds the index: 32 still
    // has a name, 33 gives null.
    if (type > HK_SHAPE_USER2)
        return nullptr;
    return shapeTypeNames[type];
}

// Makes one dispatcher call per pair, from the first table entry to the last; the pointer is used
// unchecked, so it must not be null.
void hkpRegisterAlternateShapeTypes(hkpCollisionDispatcher* dispatcher) {
    for (const AlternateType& pair : alternateTypes)
        dispatcher->registerAlternateShapeType(pair.type, pair.alternate);
}
