/*
 * Chooses how a convex list is collided by looking only at the other body's shape type; the list
 * itself plays no part.
 */
#include "Collide/Filter/DefaultConvexList/hkpDefaultConvexListFilter.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/hkpShape.h"

hkpConvexListFilter::ConvexListCollisionType
hkpDefaultConvexListFilter::classifyConvexList(const hkpCdBody&, const hkpCdBody& otherBody,
                                               const hkpCollisionInput& input) const {
    // The entry is a bit mask indexed by shape type, so one test also covers types registered as
    // kinds of bounding-volume tree.
    const hkUint32 inheritance = input.dispatcher->shapeInheritance[otherBody.shape->getType()];
    return (inheritance & (1u << HK_SHAPE_BV_TREE)) ? USE_COLLECTION_AGENT : USE_CONVEX_LIST_AGENT;
}
