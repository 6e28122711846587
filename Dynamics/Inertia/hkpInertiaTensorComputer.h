#pragma once
// Mass properties of solid primitives and of convex point sets, and the operations that combine, shift and
// condition them before a rigid body is built from them. Routines with a result return HK_SUCCESS, or HK_FAILURE
// with the output record left exactly as the caller passed it. Only the hull routines allocate (the hull).
#include "Common/Base/Container/Array/hkArray.h"
#include "Dynamics/Inertia/hkpMassProperties.h"

class hkpConstraintInstance;
class hkpEntity;
class hkpRigidBody;
class hkpShape;
struct hkgpStridedVertices;
struct hkpTriangleGeometry;

// Warned when raising inertias over a constraint tree finds no memory for its list; no inertia is then raised.
inline constexpr int HK_INERTIA_RAISE_NO_MEMORY_ID = 0x6B0C57A2;

class hkpInertiaTensorComputer {
public:
    hkpInertiaTensorComputer() = delete;

    // radius (m) > 0, mass (kg) > 0
    static hkResult computeSphereVolumeMassProperties(hkReal radius, hkReal mass, hkpMassProperties& out);
    // Half extents (m) in x, y, z; mass (kg) > 0.
    static hkResult computeBoxVolumeMassProperties(const hkVector4& halfExtents, hkReal mass, hkpMassProperties& out);
    // A solid cylinder between the centres of its end faces a and b (which must differ).
    static hkResult computeCylinderVolumeMassProperties(const hkVector4& a, const hkVector4& b, hkReal radius,
                                                        hkReal mass, hkpMassProperties& out);
    // A cylinder with a half sphere on each end; a = b gives a solid sphere.
    static hkResult computeCapsuleVolumeMassProperties(const hkVector4& a, const hkVector4& b, hkReal radius,
                                                       hkReal mass, hkpMassProperties& out);
    // A shell whose wall thickness (m) lies in (0, radius).
    static hkResult computeHollowSphereMassProperties(hkReal radius, hkReal mass, hkReal thickness,
                                                      hkpMassProperties& out);
    // A shell whose wall thickness (m) is positive and below every half extent.
    static hkResult computeHollowBoxMassProperties(const hkVector4& halfExtents, hkReal mass, hkReal thickness,
                                                   hkpMassProperties& out);
    // The convex hull of the points grown by radius (m), with mass 1. A hull too thin for a volume is widened
    // by a doubling distance until it has one; it fails when no hull can be built, when widening does not give
    // a volume within a bounded number of passes, or when the result is not finite.
    static hkResult computeConvexHullMassProperties(const hkgpStridedVertices& vertices, hkReal radius,
                                                    hkpMassProperties& out);
    // The same without a radius, scaled to mass (kg); count >= 1.
    static hkResult computeConvexVerticesMassProperties(const hkReal* vertices, int striding, int numVertices,
                                                        hkReal mass, hkpMassProperties& out);
    // A closed, outward-facing geometry as a solid of the given mass (kg). Fails, writing nothing, for mass <= 0,
    // an index naming no vertex, or a volume that is not positive (open or inward-facing geometry). A principal
    // moment below a tenth of the reference box's (a box twice the vertex bounding box) is raised to that tenth and
    // the centre is moved to the box centre along that axis, so a flat geometry does not spin freely.
    static hkResult computeGeometryVolumeMassProperties(const hkpTriangleGeometry& geometry, hkReal mass,
                                                        hkpMassProperties& out);
    // As above, never failing: mass <= 0 counts as 1, and a geometry without a volume or with an index naming no
    // vertex gives the reference box.
    static void computeGeometryVolumeMassPropertiesWithFallback(const hkpTriangleGeometry& geometry, hkReal mass,
                                                                hkpMassProperties& out);
    // A triangle as a slab of the given thickness (m) >= 0; thickness 0 gives a flat sheet of volume 0.
    static hkResult computeTriangleSurfaceMassProperties(const hkVector4& v0, const hkVector4& v1, const hkVector4& v2,
                                                         hkReal mass, hkReal thickness, hkpMassProperties& out);
    // Every triangle as a slab of the given thickness (m) > 0, the mass shared by area or (without the flag)
    // equally. The volume is not written. Fails, writing nothing, for mass <= 0, thickness <= 0, no triangles or
    // an index naming no vertex. Takes one scratch array of weights.
    static hkResult computeGeometrySurfaceMassProperties(const hkpTriangleGeometry& geometry, hkReal thickness,
                                                         bool areaWeighted, hkReal mass, hkpMassProperties& out);
    // The bounding box of the vertices (all four components): its centre and its full (not half) extents; both
    // 0 for no vertices.
    static void computeVertexAabb(const hkVector4* vertices, int numVertices, hkVector4& centre, hkVector4& extents);

    // The solid of a shape tree at the given mass (kg), every leaf of density 1; a tree without volume (planes,
    // height fields, flat triangles even at 0.01 m thickness) leaves out untouched.
    static void computeShapeVolumeMassProperties(const hkpShape* shape, hkReal mass, hkpMassProperties& out);
    // The construction info's mass, centre and inertia from the shape; a shape without volume sets all three 0.
    template <class Cinfo> static void setShapeVolumeMassProperties(const hkpShape* shape, hkReal mass, Cinfo& info) {
        hkpMassProperties properties;
        hkpZeroMassProperties(properties);
        computeShapeVolumeMassProperties(shape, mass, properties);
        setRigidBodyCinfoMassProperties(properties, info);
    }
    // Adds the leaves under shape, placed by transform, into accumulator at density 1 (mass = volume). Triangles
    // get at least minThickness (m). Unknown shape types add nothing.
    static void accumulateShapeVolumeMassProperties(const hkpShape* shape, const hkTransform& transform,
                                                    hkReal minThickness, hkpMassProperties& accumulator);

    // Raises the small inertias of the dynamic bodies in the constraint tree hanging from root, so that a light
    // body on a heavy one does not make the chain unstable; factor scales each body's largest moment into the
    // target. Constraints with a null entity are ignored. Scratch comes from the thread's stack area.
    static void raiseInertiasOverConstraintTree(hkpConstraintInstance* const* constraints, int numConstraints,
                                                hkpRigidBody* root, hkReal factor);
    // One body of the raising: takes the constraints touching body out of list (unordered removal), recurses into
    // the other bodies and returns the value the parent adds up; fixed and keyframed bodies return 0.
    static hkReal raiseInertiasOverConstraintTreeStep(hkArray<hkpConstraintInstance*>& list, hkpRigidBody* body,
                                                      hkReal factor);

    // Equal point masses (x, y, z of each point, striding bytes apart) sharing mass; the volume is not written.
    static hkResult computePointCloudMassProperties(const hkReal* points, int striding, int numPoints, hkReal mass,
                                                    hkpMassProperties& out);
    // The parts placed in one frame as one body; fails, writing nothing, for no parts or a total mass <= 0.
    static hkResult combineMassProperties(const hkpPlacedMassProperties* parts, int numParts, hkpMassProperties& out);

    // inertia += or -= the inertia of a point mass (kg) at position about the origin.
    static void addPointMassInertia(const hkVector4& position, hkReal mass, hkMatrix3& inertia);
    static void removePointMassInertia(const hkVector4& position, hkReal mass, hkMatrix3& inertia);

    // Construction-info setters: any record with `mass`, `centerOfMass` and `inertiaTensor` fields.
    template <class Cinfo>
    static void setRigidBodyCinfoMassProperties(const hkpMassProperties& properties, Cinfo& info) {
        info.mass = properties.mass;
        info.centerOfMass = properties.centerOfMass;
        info.inertiaTensor = properties.inertiaTensor;
    }
    // The record's centre and inertia shape, at the given mass (kg).
    template <class Cinfo>
    static void setRigidBodyCinfoMassPropertiesWithMass(const hkpMassProperties& properties, hkReal mass, Cinfo& info) {
        info.mass = mass;
        info.centerOfMass = properties.centerOfMass;
        // A massless record keeps its inertia, as setMass does.
        if (properties.mass != 0.0f)
            info.inertiaTensor.setMulScalar(mass / properties.mass, properties.inertiaTensor);
        else
            info.inertiaTensor = properties.inertiaTensor;
    }
    // density (kg/m^3) times the record's volume as the mass.
    template <class Cinfo>
    static void setRigidBodyCinfoMassPropertiesFromDensity(const hkpMassProperties& properties, hkReal density,
                                                           Cinfo& info) {
        setRigidBodyCinfoMassPropertiesWithMass(properties, properties.volume * density, info);
    }
    // Raises every diagonal inertia entry of the info to at least the largest divided by ratio, so that no
    // axis turns far more easily than another.
    template <class Cinfo> static void limitInertiaRatio(hkReal ratio, Cinfo& info) {
        limitInertiaRatio(ratio, info.inertiaTensor);
    }
    static void limitInertiaRatio(hkReal ratio, hkMatrix3& inertia);
    // All diagonal entries become the largest, off-diagonal entries 0.
    static void makeInertiaSpherical(hkMatrix3& inertia);

    // A few Jacobi rotations (at most five): eigenvalues on the diagonal of symmetric, eigenvectors as the
    // columns of eigenvectors, re-orthonormalised. Cheap and approximate for matrices far from diagonal.
    static void diagonalizeSymmetricJacobi(hkMatrix3& symmetric, hkMatrix3& eigenvectors);

    // The principal axes of inertia along which the shape reaches furthest (axis1) and next furthest (axis2);
    // equal extents take the lower axis.
    static void getLongestPrincipalAxes(const hkpShape& shape, const hkMatrix3& inertia, hkVector4& axis1,
                                        hkVector4& axis2);
};
