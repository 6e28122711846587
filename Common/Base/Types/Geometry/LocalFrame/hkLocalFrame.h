#pragma once
// Named coordinate frames that hang in a tree below an object, each with its transform relative to its parent.
// They are reflected and loaded in place: the finish constructors install the virtual table and keep every field
// the loaded image holds.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Math/Matrix/hkTransform.h"
#include "Common/Base/Object/hkReferencedObject.h"

class hkLocalFrame;

class hkLocalFrameGroup : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    explicit hkLocalFrameGroup(const char* groupName = nullptr) : name(groupName) {}
    explicit hkLocalFrameGroup(hkFinishLoadedObjectFlag flag) : hkReferencedObject(flag) {}

    const char* name; // not owned
};

// Receives the frames a nearby-frames query finds.
class hkLocalFrameCollector : public hkReferencedObject {
public:
    // distance: from the query point to the frame's origin (m).
    virtual void addFrame(const hkLocalFrame* frame, hkReal distance) = 0;
};

// Abstract: the frames of a tree are of its subclasses.
class hkLocalFrame : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    hkLocalFrame() = default;
    explicit hkLocalFrame(hkFinishLoadedObjectFlag flag) : hkReferencedObject(flag) {}
    ~hkLocalFrame() override = 0;

    // The frame relative to its parent.
    virtual void getLocalTransform(hkTransform& transform) const = 0;
    virtual void setLocalTransform(const hkTransform& transform) = 0;
    // The frame's origin in its parent's space: the translation of the local transform, all four floats.
    virtual void getLocalPosition(hkVector4& position) const;
    // Reports to collector every frame of this subtree whose origin lies within maxDistance (m) of point, given
    // in this frame's parent space; parents before their children, children in order.
    virtual void getNearbyFrames(const hkVector4& point, hkReal maxDistance,
                                 hkLocalFrameCollector& collector) const = 0;
    virtual const char* getName() const = 0;
    virtual hkLocalFrame* getParentFrame() const = 0;
    // Not counted: a parent holds its children, never the other way round.
    virtual void setParentFrame(hkLocalFrame* parentFrame) = 0;
    virtual int getNumChildFrames() const = 0;
    virtual hkLocalFrame* getChildFrame(int index) const = 0;
    virtual hkLocalFrameGroup* getFrameGroup() const = 0;
    virtual void setFrameGroup(hkLocalFrameGroup* group) = 0;

    // The frame relative to the root's parent space: the ancestors' transforms applied from the root down.
    void getTransformToRoot(hkTransform& transform) const;
    // The frame's origin carried up through every ancestor; w is 0 once any ancestor applied.
    void getPositionInRoot(hkVector4& position) const;
};

class hkSimpleLocalFrame : public hkLocalFrame {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    hkSimpleLocalFrame() : parentFrame(nullptr), group(nullptr), name(nullptr) { transform.setIdentity(); }
    explicit hkSimpleLocalFrame(hkFinishLoadedObjectFlag flag) : hkLocalFrame(flag), children(flag) {}
    // Releases every child and the group; the name is not owned.
    ~hkSimpleLocalFrame() override;

    void getLocalTransform(hkTransform& out) const override { out = transform; }
    void setLocalTransform(const hkTransform& t) override { transform = t; }
    void getLocalPosition(hkVector4& position) const override { position = transform.getTranslation(); }
    void getNearbyFrames(const hkVector4& point, hkReal maxDistance, hkLocalFrameCollector& collector) const override;
    const char* getName() const override { return name; }
    hkLocalFrame* getParentFrame() const override { return parentFrame; }
    void setParentFrame(hkLocalFrame* frame) override { parentFrame = frame; }
    int getNumChildFrames() const override { return children.getSize(); }
    hkLocalFrame* getChildFrame(int index) const override { return children[index]; }
    hkLocalFrameGroup* getFrameGroup() const override { return group; }
    // The new group's reference is taken before the old one's goes, so setting the same group keeps it alive.
    void setFrameGroup(hkLocalFrameGroup* newGroup) override;

    hkTransform transform;           // relative to the parent frame
    hkArray<hkLocalFrame*> children; // counted references
    hkLocalFrame* parentFrame;       // not counted
    hkLocalFrameGroup* group;        // counted
    const char* name;                // not owned
};
