/*
 * Walks a tree of coordinate frames in both directions. Transforms and positions are carried up
 * through the parent pointers to the root's parent space, while nearby-frame queries go down
 * through the children, restating the point in each frame's space. Children and group are held by
 * reference count and released with the frame.
 */
#include "Common/Base/Types/Geometry/LocalFrame/hkLocalFrame.h"

hkLocalFrame::~hkLocalFrame() = default;

void hkLocalFrame::getLocalPosition(hkVector4& position) const {
    hkTransform local;
    getLocalTransform(local);
    position = local.getTranslation();
}

void hkLocalFrame::getTransformToRoot(hkTransform& out) const {
    const hkLocalFrame* parent = getParentFrame();
    if (!parent) {
        getLocalTransform(out);
        return;
    }
    hkTransform parentToRoot;
    parent->getTransformToRoot(parentToRoot);
    hkTransform local;
    getLocalTransform(local);
    // The local transform applies first, then the parent's, whose recursion has already gathered
    // all higher ancestors.
    out.setMul(parentToRoot, local);
}

void hkLocalFrame::getPositionInRoot(hkVector4& position) const {
    getLocalPosition(position);
    // Goes from the nearest ancestor outwards: an origin (1,0,0) under an unrotated parent at
    // (0,2,0) becomes (1,2,0).
    for (const hkLocalFrame* ancestor = getParentFrame(); ancestor; ancestor = ancestor->getParentFrame()) {
        hkTransform local;
        ancestor->getLocalTransform(local);
        position.setTransformedPos(local, position);
    }
}

// A loaded file may hold null child pointers: they are passed over here and in the search.
hkSimpleLocalFrame::~hkSimpleLocalFrame() {
    for (hkLocalFrame* child : children)
        if (child)
            child->removeReference();
    if (group)
        group->removeReference();
}

void hkSimpleLocalFrame::getNearbyFrames(const hkVector4& point, hkReal maxDistance,
                                         hkLocalFrameCollector& collector) const {
    // Point and translation are both in the parent's space, so they subtract directly.
    hkVector4 offset;
    offset.setSub4(point, transform.getTranslation());
    const hkReal distance = offset.length3();
    if (distance <= maxDistance)
        collector.addFrame(this, distance);
    if (children.getSize() == 0)
        return;
    // No pruning: a child may lie near the point however far this frame is.
    hkVector4 pointInFrame;
    // Children measure in this frame's space, hence the inverse transform.
    pointInFrame.setTransformedInversePos(transform, point);
    for (const hkLocalFrame* child : children)
        if (child)
            child->getNearbyFrames(pointInFrame, maxDistance, collector);
}

void hkSimpleLocalFrame::setFrameGroup(hkLocalFrameGroup* newGroup) {
    if (newGroup)
        newGroup->addReference();
    if (group)
        group->removeReference();
    group = newGroup;
}
