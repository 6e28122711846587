// Mass properties of whole shape trees, and the inertia raising over trees of constraints.
#include "Dynamics/Inertia/hkpInertiaTensorComputer.h"

#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Capsule/hkpCapsuleShape.h"
#include "Collide/Shape/Convex/ConvexTransform/hkpConvexTransformShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Cylinder/hkpCylinderShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "Collide/Shape/Misc/MultiSphere/hkpMultiSphereShape.h"
#include "Collide/Shape/Misc/Transform/hkpTransformShape.h"
#include "Collide/Shape/hkpShapeContainer.h"
#include "Common/Base/Math/Functions/hkFloatFunctions.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Common/Base/System/Error/hkError.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "geometry/ConvexHull/hkgpConvexHull.h"

#include <cmath>
#include <cstdio>

namespace {

// Vertices nearer than this (m) to the centre have no direction to be pushed out along.
constexpr hkReal shapeMassEpsilon = 1.1920929e-07f;
// A convex-vertices core is grown by a bit more than its convex radius: the rounded corners hold less than the
// full offset, and the hull of the pushed points is expanded by the same distance.
constexpr hkReal shapeMassRadiusGrowth = 1.25f;
// The thickness (m) flat triangles get when a tree has no volume otherwise.
constexpr hkReal shapeMassSecondWalkThickness = 0.01f;
// Where the report of a broken convex-vertices leaf says it comes from.
constexpr const char* shapeMassReportSource = "hkpInertiaTensorComputer.cpp";
constexpr int shapeMassReportFirstLine = 1073;

hkReal shapeMassMin(hkReal a, hkReal b) {
    return b < a ? b : a;
}

bool shapeMassMatrixIsFinite(const hkMatrix3& m) {
    return m.getColumn(0).isOk3() && m.getColumn(1).isOk3() && m.getColumn(2).isOk3();
}

void shapeMassReport(int lineOffset, const char* text) {
    hkErrorMessage(hkError::MESSAGE_REPORT, -1, text, shapeMassReportSource, shapeMassReportFirstLine + lineOffset);
}

// A leaf the hull could not make sense of is reported, value by value, so the asset can be found.
void shapeMassCheckConvexVerticesLeaf(const hkpMassProperties& leaf) {
    const hkMatrix3& m = leaf.inertiaTensor;
    bool symmetric = true;
    for (int r = 0; r < 3; ++r) {
        for (int c = r + 1; c < 3; ++c) {
            if (!(std::fabs(m(r, c) - m(c, r)) <= 0.001f))
                symmetric = false;
        }
    }
    // The check only reports, and the leaf goes on to the caller unchanged. A failed first hull is
    // reported too, because the record was zeroed beforehand and its volume is still 0.
    if (leaf.volume > shapeMassEpsilon && leaf.centerOfMass.isOk3() && shapeMassMatrixIsFinite(m) && symmetric)
        return;
    // Floats near their limit print with 39 digits before the point, so three of them do not fit;
    // snprintf then cuts the line instead of writing past the end.
    char text[128];
    shapeMassReport(0, "Invalid mass properties:");
    std::snprintf(text, sizeof(text), "\tVolume: %f", static_cast<double>(leaf.volume));
    shapeMassReport(1, text);
    const hkVector4& c = leaf.centerOfMass;
    std::snprintf(text, sizeof(text), "\tCOM: %f%c%f%c%f", static_cast<double>(c(0)), ',', static_cast<double>(c(1)),
                  ',', static_cast<double>(c(2)));
    shapeMassReport(2, text);
    for (int col = 0; col < 3; ++col) {
        std::snprintf(text, sizeof(text), "\tIx%d: %f%c%f%c%f", col, static_cast<double>(m(0, col)), ',',
                      static_cast<double>(m(1, col)), ',', static_cast<double>(m(2, col)));
        shapeMassReport(3 + col, text);
    }
}

void shapeMassConvexVerticesLeaf(const hkpConvexVerticesShape& shape, hkpMassProperties& leaf) {
    hkArray<hkVector4> vertices;
    shape.getVertices(vertices);
    for (hkVector4& v : vertices) {
        v(3) = 0.0f;
    }
    hkgpStridedVertices strided;
    // The view points straight into the array, so the second hull below sees the moved vertices
    // through the same record. The array must not be resized while the view is in use.
    strided.m_vertices = reinterpret_cast<const hkReal*>(vertices.begin());
    strided.m_numVertices = vertices.getSize();
    strided.m_striding = sizeof(hkVector4);
    if (hkpInertiaTensorComputer::computeConvexHullMassProperties(strided, 0.0f, leaf) == HK_SUCCESS) {
        const hkReal d = shapeMassRadiusGrowth * shape.radius;
        if (d > 0.0f) {
            const hkVector4 centre = leaf.centerOfMass;
            // Each vertex moves away from the centre by d: with a radius of 0.05, d is 0.0625 and
            // a vertex 0.5 from the centre ends at 0.5625. A vertex at the centre stays put, since
            // its distance cannot be divided by.
            for (hkVector4& v : vertices) {
                hkVector4 out;
                out.setSub4(v, centre);
                const hkReal distance = out.length3();
                if (distance > shapeMassEpsilon)
                    v.addMul4(d / distance, out);
            }
            // A failure here leaves leaf untouched, so the figures of the first, ungrown hull
            // stand.
            hkpInertiaTensorComputer::computeConvexHullMassProperties(strided, d, leaf);
        }
    }
    shapeMassCheckConvexVerticesLeaf(leaf);
}

// Adds a leaf of density 1 placed by transform; a leaf without volume adds nothing.
void shapeMassAddLeaf(hkpMassProperties& leaf, const hkTransform& transform, hkpMassProperties& accumulator) {
    if (leaf.volume == 0.0f)
        return;
    // Leaves arrive with mass 1; scaling by the volume makes mass equal volume, so that
    // combineMassProperties weights large and small leaves in proportion. A leaf of 0.5 m^3 goes
    // in at mass 0.5.
    leaf.scale(leaf.volume);
    hkpPlacedMassProperties parts[2];
    parts[0].massProperties = accumulator;
    parts[0].transform.setIdentity();
    parts[1].massProperties = leaf;
    parts[1].transform = transform;
    hkpInertiaTensorComputer::combineMassProperties(parts, 2, accumulator);
}

} // namespace

// Cases for single solids fill leaf at mass 1 and break to the shared add at the end. Wrappers and
// containers recurse into the same accumulator and return. Overlapping children each count in
// full, since no union is formed.
void hkpInertiaTensorComputer::accumulateShapeVolumeMassProperties(const hkpShape* shape, const hkTransform& transform,
                                                                   hkReal minThickness,
                                                                   hkpMassProperties& accumulator) {
    hkpMassProperties leaf;
    hkpZeroMassProperties(leaf);
    switch (shape->getType()) {
    case HK_SHAPE_SPHERE:
        computeSphereVolumeMassProperties(static_cast<const hkpConvexShape*>(shape)->radius, 1.0f, leaf);
        break;
    case HK_SHAPE_CYLINDER: {
        const auto* cylinder = static_cast<const hkpCylinderShape*>(shape);
        hkVector4 axis;
        axis.setSub4(cylinder->getVertex(1), cylinder->getVertex(0));
        const hkReal length = axis.length3();
        hkVector4 a = cylinder->getVertex(0);
        hkVector4 b = cylinder->getVertex(1);
        // The convex radius lengthens the cylinder at both ends as well as widening it: end points
        // 1 m apart with a radius of 0.05 become 1.1 m apart. Coinciding end points give no axis,
        // so they are left as they are instead of dividing by 0.
        if (length > 0.0f) {
            axis.mul4(cylinder->radius / length);
            a.sub4(axis);
            b.add4(axis);
        }
        computeCylinderVolumeMassProperties(a, b, cylinder->getCylinderRadius() + cylinder->radius, 1.0f, leaf);
        break;
    }
    case HK_SHAPE_TRIANGLE: {
        const auto* triangle = static_cast<const hkpTriangleShape*>(shape);
        // In the first walk minThickness is 0, so a triangle of radius 0 gets volume 0 and adds
        // nothing; in the second it becomes a slab of 0.01 m.
        computeTriangleSurfaceMassProperties(triangle->vertices[0], triangle->vertices[1], triangle->vertices[2], 1.0f,
                                             hkRealMax(triangle->radius, minThickness), leaf);
        break;
    }
    case HK_SHAPE_BOX: {
        const auto* box = static_cast<const hkpBoxShape*>(shape);
        hkVector4 halfExtents;
        halfExtents.setAdd4(box->halfExtents, hkVector4(box->radius, box->radius, box->radius, box->radius));
        computeBoxVolumeMassProperties(halfExtents, 1.0f, leaf);
        break;
    }
    case HK_SHAPE_CAPSULE: {
        const auto* capsule = static_cast<const hkpCapsuleShape*>(shape);
        computeCapsuleVolumeMassProperties(capsule->getVertexA(), capsule->getVertexB(), capsule->radius, 1.0f, leaf);
        break;
    }
    case HK_SHAPE_CONVEX_VERTICES:
        shapeMassConvexVerticesLeaf(*static_cast<const hkpConvexVerticesShape*>(shape), leaf);
        break;
    case HK_SHAPE_COLLECTION:
    case HK_SHAPE_BV_TREE:
    case HK_SHAPE_LIST:
    case HK_SHAPE_MOPP:
    case HK_SHAPE_EXTENDED_MESH:
    case HK_SHAPE_CONVEX_LIST:
    case HK_SHAPE_TRIANGLE_COLLECTION:
    case HK_SHAPE_BV: {
        const hkpShapeContainer* container = shape->getContainer();
        if (container == nullptr)
            return;
        // A container may build the child inside buffer, so each child is finished with before the
        // next is fetched. Every recursion level has its own buffer, which keeps an outer child
        // intact while inner ones are visited.
        hkpShapeBuffer buffer;
        for (hkpShapeKey key = container->getFirstKey(); key != HK_INVALID_SHAPE_KEY;
             key = container->getNextKey(key)) {
            const hkpShape* child = container->getChildShape(key, buffer);
            if (child != nullptr)
                accumulateShapeVolumeMassProperties(child, transform, minThickness, accumulator);
        }
        return;
    }
    case HK_SHAPE_CONVEX_TRANSLATE: {
        const auto* translate = static_cast<const hkpConvexTranslateShape*>(shape);
        hkTransform local;
        local.getRotation().setIdentity();
        local.getTranslation() = translate->translation;
        hkTransform placed;
        // The parent goes on the left, so the local offset is applied first. With a parent at
        // (10,0,0) turned 90 degrees about z, a translation of (1,0,0) lands at (10,1,0). The two
        // transform cases below use the same order.
        placed.setMul(transform, local);
        accumulateShapeVolumeMassProperties(translate->getChild(), placed, minThickness, accumulator);
        return;
    }
    case HK_SHAPE_CONVEX_TRANSFORM: {
        const auto* convexTransform = static_cast<const hkpConvexTransformShape*>(shape);
        hkTransform placed;
        placed.setMul(transform, convexTransform->transform);
        accumulateShapeVolumeMassProperties(convexTransform->getChild(), placed, minThickness, accumulator);
        return;
    }
    case HK_SHAPE_TRANSFORM: {
        const auto* transformShape = static_cast<const hkpTransformShape*>(shape);
        hkTransform placed;
        placed.setMul(transform, transformShape->getTransform());
        accumulateShapeVolumeMassProperties(transformShape->getChildShape(), placed, minThickness, accumulator);
        return;
    }
    case HK_SHAPE_MULTI_SPHERE: {
        const auto* multiSphere = static_cast<const hkpMultiSphereShape*>(shape);
        const hkVector4* spheres = multiSphere->getSpheres();
        for (int i = 0; i < multiSphere->getNumSpheres(); ++i) {
            hkpMassProperties sphere;
            hkpZeroMassProperties(sphere);
            // The fourth component is the radius and the first three are the centre. Only the
            // centre needs placing; the rotation kept in placed does not alter a sphere's inertia.
            computeSphereVolumeMassProperties(spheres[i](3), 1.0f, sphere);
            hkTransform placed = transform;
            placed.getTranslation().setTransformedPos(transform, spheres[i]);
            shapeMassAddLeaf(sphere, placed, accumulator);
        }
        return;
    }
    default:
        return;
    }
    shapeMassAddLeaf(leaf, transform, accumulator);
}

void hkpInertiaTensorComputer::computeShapeVolumeMassProperties(const hkpShape* shape, hkReal mass,
                                                                hkpMassProperties& out) {
    hkpMassProperties accumulator;
    hkpZeroMassProperties(accumulator);
    accumulateShapeVolumeMassProperties(shape, hkTransform::getIdentity(), 0.0f, accumulator);
    // The second walk runs only when the whole tree came to nothing, so a flat triangle beside a
    // solid box adds no mass. The accumulator is still zero then and can be reused.
    if (accumulator.volume == 0.0f)
        accumulateShapeVolumeMassProperties(shape, hkTransform::getIdentity(), shapeMassSecondWalkThickness,
                                            accumulator);
    if (accumulator.volume == 0.0f)
        return;
    // Mass equals volume up to here, so 2 m^3 at a wanted 10 kg are scaled by 5.
    accumulator.scale(mass / accumulator.volume);
    out = accumulator;
}

void hkpInertiaTensorComputer::raiseInertiasOverConstraintTree(hkpConstraintInstance* const* constraints,
                                                               int numConstraints, hkpRigidBody* root, hkReal factor) {
    if (numConstraints < 0)
        numConstraints = 0;
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    // The walk removes entries as it goes, so it works on a copy and the caller's array stays as
    // it was. The inner block ends the list's life before its storage is given back.
    auto* scratch = static_cast<hkpConstraintInstance**>(
        memory.allocateStack(static_cast<int>(sizeof(hkpConstraintInstance*)) * numConstraints));
    {
        // Refused (the stack area full and its heap frame refused), the list grows on the heap instead.
        hkArray<hkpConstraintInstance*> list(scratch, 0, scratch ? numConstraints : 0);
        if (list.insertRangeAt(0, constraints, numConstraints) == HK_SUCCESS)
            raiseInertiasOverConstraintTreeStep(list, root, factor);
        else
            HK_WARN(HK_INERTIA_RAISE_NO_MEMORY_ID,
                    "raiseInertiasOverConstraintTree: no memory for the constraint list; no inertia was raised");
    }
    memory.deallocateStack(scratch);
}

hkReal hkpInertiaTensorComputer::raiseInertiasOverConstraintTreeStep(hkArray<hkpConstraintInstance*>& list,
                                                                     hkpRigidBody* body, hkReal factor) {
    hkpConstraintInstance* inlineChildren[16];
    hkArray<hkpConstraintInstance*> children(inlineChildren, 0, 16);
    // Going backwards makes the swap removal work: an entry moved into slot i comes from a higher
    // index and has already been rejected. In a list of four with a match at 1, entry 3 moves to 1
    // and the loop goes on at 0.
    for (int i = list.getSize() - 1; i >= 0; --i) {
        hkpConstraintInstance* constraint = list[i];
        hkpEntity* a = constraint->getEntityA();
        hkpEntity* b = constraint->getEntityB();
        const bool touches = (a == body && b != nullptr) || (b == body && a != nullptr);
        if (!touches)
            continue;
        // The constraint leaves the list before any recursion, so none is followed twice and a
        // closed loop of bodies ends. In such a loop a body can still be visited a second time,
        // from its other neighbour.
        list[i] = list[list.getSize() - 1];
        list.setSize(list.getSize() - 1);
        children.pushBack(constraint);
    }

    hkReal sum = 0.0f;
    hkReal top = 0.0f;
    for (int i = children.getSize() - 1; i >= 0; --i) {
        hkpEntity* other = children[i]->getEntityA() == body ? children[i]->getEntityB() : children[i]->getEntityA();
        // The bodies further out are raised before this one is judged. sum is what all branches
        // hand back together, top the largest single branch.
        const hkReal v = raiseInertiasOverConstraintTreeStep(list, static_cast<hkpRigidBody*>(other), factor);
        sum += v;
        top = hkRealMax(top, v);
    }

    // Tested after the recursion, so the bodies hanging from a fixed root are still raised. The 0
    // keeps a fixed body from passing any demand to its parent.
    const int motionType = body->getMotion()->getType();
    if (motionType == hkpMotion::MOTION_FIXED || motionType == hkpMotion::MOTION_KEYFRAMED)
        return 0.0f;

    hkMatrix3 inertia;
    body->getMotion()->getInertiaLocal(inertia);
    const hkReal largest = hkRealMax(hkRealMax(inertia(0, 0), inertia(1, 1)), inertia(2, 2));
    if (sum == 0.0f)
        return largest;
    // The goal is the sum of the branches, capped at factor times the body's own largest moment
    // but never below the largest branch. With largest 1, factor 5 and branches 10 and 3: min(5,
    // 13) = 5, then max(5, 10) = 10.
    const hkReal target = hkRealMax(shapeMassMin(largest * factor, sum), top);
    for (int i = 0; i < 3; ++i) {
        if (inertia(i, i) <= target)
            inertia(i, i) = target;
    }
    body->setInertiaLocal(inertia);
    // The parent gets the body plus its branches under the same cap, and at least the target. With
    // largest 4, factor 5 and branches 3 and 2 the target is min(20, 5) = 5, but the return is
    // min(20, 9) = 9. Here largest is still the moment from before the raise.
    return hkRealMax(target, shapeMassMin(largest * factor, largest + sum));
}
