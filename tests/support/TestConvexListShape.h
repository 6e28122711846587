#pragma once
// The convex-list shape a user would bring: convex children (at most 255, their vertex ids within 8 bits) whose hull
// is the list's convex shape. A hull vertex's id is the child's index << 8 | the child's own id; the support is the
// best of the children's. No code of the engine builds one, so the tests of the agents that meet it bring their own.
// `misnamedChild` makes the vertices of child 0 carry another index, as a faulty shape might.
#include "Collide/Shape/Convex/ConvexList/hkpConvexListShape.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "Collide/Shape/hkpShapeContainer.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"

#include <algorithm>
#include <vector>

class TestConvexListShape : public hkpConvexListShape, public hkpShapeContainer {
public:
    TestConvexListShape(std::vector<const hkpConvexShape*> c, hkReal convexRadius)
        : hkpConvexListShape(convexRadius), children(std::move(c)) {}

    const hkpShapeContainer* getContainer() const override { return this; }
    int getNumChildShapes() const override { return int(children.size()); }
    hkpShapeKey getFirstKey() const override { return children.empty() ? HK_INVALID_SHAPE_KEY : 0; }
    hkpShapeKey getNextKey(hkpShapeKey key) const override {
        return key + 1 < children.size() ? key + 1 : HK_INVALID_SHAPE_KEY;
    }
    // Trusts its keys as a plain shape would: a key past the children wraps round to one of them.
    const hkpShape* getChildShape(hkpShapeKey key, hkpShapeBuffer&) const override {
        return children[key % children.size()];
    }

    int getNumCollisionSpheres() const override {
        int n = 0;
        for (const hkpConvexShape* c : children)
            n += c->getNumCollisionSpheres();
        return n;
    }
    const hkVector4* getCollisionSpheres(hkVector4* buffer) const override {
        hkVector4* out = buffer;
        for (const hkpConvexShape* c : children) {
            const int n = c->getNumCollisionSpheres();
            const hkVector4* s = c->getCollisionSpheres(out);
            if (s != out)
                std::copy(s, s + n, out);
            out += n;
        }
        return buffer;
    }
    void getFirstVertex(hkVector4& vertex) const override { children[0]->getFirstVertex(vertex); }
    void getSupportingVertex(const hkVector4& direction, hkVector4& out) const override {
        hkReal best = 0.0f;
        for (int i = 0; i < int(children.size()); i++) {
            hkVector4 v;
            children[i]->getSupportingVertex(direction, v);
            const hkReal d = v.dot3(direction);
            if (i == 0 || d > best) {
                best = d;
                out = v;
                hkpSetVertexId(out, indexOf(i) << 8 | hkpGetVertexId(v));
            }
        }
    }
    void convertVertexIdsToVertices(const hkpVertexId* ids, int numIds, hkVector4* vertices) const override {
        for (int i = 0; i < numIds; i++) {
            const hkpVertexId childId = ids[i] & 0xFF;
            children[childOf(ids[i] >> 8)]->convertVertexIdsToVertices(&childId, 1, &vertices[i]);
            hkpSetVertexId(vertices[i], ids[i]);
        }
    }
    void getCentre(hkVector4& centre) const override {
        centre.setZero4();
        for (const hkpConvexShape* c : children) {
            hkVector4 x;
            c->getCentre(x);
            centre.setAdd4(centre, x);
        }
        centre.setMul4(1.0f / hkReal(children.size()), centre);
    }
    void getAabb(const hkTransform& t, hkReal tolerance, hkAabb& out) const override {
        for (int i = 0; i < int(children.size()); i++) {
            hkAabb box;
            children[i]->getAabb(t, tolerance, box);
            if (i == 0)
                out = box;
            else
                out.includeAabb(box);
        }
    }
    hkBool castRay(const hkpShapeRayInput&, hkpRayHit&) const override { return false; }

    std::vector<const hkpConvexShape*> children;
    // The index child 0's vertices carry; 0 for a sound shape.
    int misnamedChild = 0;

private:
    int indexOf(int child) const { return child == 0 ? misnamedChild : child; }
    int childOf(int index) const { return index == misnamedChild ? 0 : index; }
};
