#pragma once
// Mass properties of solid primitives and of convex point sets, and the operations that combine, shift and
// condition them before a rigid body is built from them. Routines with a result return HK_SUCCESS, or HK_FAILURE
// with the output record left exactly as the caller passed it. Only the hull routines allocate (the hull).
#include "Dynamics/Inertia/hkpMassProperties.h"

class hkpShape;
struct hkgpStridedVertices;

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
