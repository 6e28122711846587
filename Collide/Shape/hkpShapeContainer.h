#pragma once
// The child interface of shapes with children: children are named by shape keys, enumerated in key order and
// fetched on demand. Containers that make their children on the fly (triangles of a mesh, placed wrappers) build
// them in a buffer owned by the caller; such a child lives only as long as that buffer is left alone.
#include "Collide/Shape/hkpShapeKey.h"

class hkpShape;
class hkAabb;

// Room for any child a container builds on the fly; every builder asserts that its child fits.
inline constexpr int HK_SHAPE_BUFFER_SIZE = 256;

struct alignas(16) hkpShapeBuffer {
    unsigned char bytes[HK_SHAPE_BUFFER_SIZE];
};

class hkpShapeContainer {
public:
    // Whether a container or wrapper takes its own reference on the children it is given.
    enum ReferencePolicy {
        // The caller hands its references over.
        REFERENCE_POLICY_IGNORE = 0,
        REFERENCE_POLICY_INCREMENT = 1,
    };

    virtual ~hkpShapeContainer() = default;

    // By default counts the keys from getFirstKey to the end mark.
    virtual int getNumChildShapes() const;
    // HK_INVALID_SHAPE_KEY when there is no child.
    virtual hkpShapeKey getFirstKey() const = 0;
    // HK_INVALID_SHAPE_KEY after the last key.
    virtual hkpShapeKey getNextKey(hkpShapeKey oldKey) const = 0;
    virtual hkUint32 getCollisionFilterInfo(hkpShapeKey) const { return 0; }
    // The child of a key from enumeration; children made on the fly are built in the buffer.
    virtual const hkpShape* getChildShape(hkpShapeKey key, hkpShapeBuffer& buffer) const = 0;
    // The box the child of a key gives in the container's space without tolerance; false when the key names no
    // child. By default builds the child; containers that build children on the fly may answer without doing so.
    virtual bool getChildAabb(hkpShapeKey key, hkAabb& out) const;
    virtual hkBool isWeldingEnabled() const { return true; }
};
