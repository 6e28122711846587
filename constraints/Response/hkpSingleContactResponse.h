#pragma once
// One impulse at one contact point, with restitution and Coulomb friction, applied to two bodies at once instead of
// waiting for the iterative solver: used for bouncy new contacts and for time-of-impact contacts. The caller fills
// a body record per body, the contact frame and the params, then builds, solves and writes the velocities back.
#include "Common/Base/Math/Matrix/hkMatrix3.h"
#include "Common/Base/Math/Matrix/hkRotation.h"

class hkMotionState;

struct hkpSingleContactBody {
    hkVector4 arm;              // contact position - centre of mass (m)
    hkMatrix3 invInertiaWorld;  // world inverse inertia (1/(kg m^2))
    hkVector4 invMasses;        // x, y, z: inverse principal inertia; w: inverse mass (1/kg)
    const hkMotionState* transform = nullptr; // carried through for the response modifiers
};

struct hkpSingleContactVelocity {
    hkVector4 linearVelocity;  // world axes (m/s)
    hkVector4 angularVelocity; // world axes (rad/s)
};

struct hkpSingleContactParams {
    hkReal friction = 0.0f;
    hkReal restitution = 0.0f;
    hkReal maxImpulse = 0.0f;              // (N s)
    hkReal approachVelocity = 0.0f;        // the normal relative velocity the caller measured (m/s)
    hkReal extraSeparatingVelocity = 0.0f; // added to the wanted normal velocity change (m/s)
    hkReal rotateNormal = 0.0f;            // tangential-slip factor: part of the remaining slip turned into push, as
                                           // far as the energy the impulse took out pays for it
    hkUint8 maxImpulseReached = 0;         // out: the impulse was limited by maxImpulse
};

// The contact frame: normal (distance in w), a unit tangent t1 and t2 = normal x t1.
struct hkpSingleContactBasis {
    hkVector4 direction[3];
};

// What the build step works out once for the two solve steps.
struct hkpSingleContactResponse {
    struct Body {
        hkVector4 angular[3];       // arm x each frame direction
        hkVector4 angularChange[3]; // inverse inertia x each of those: angular velocity per unit impulse
        hkVector4 invMasses;
        hkReal mass = 0.0f; // (kg) from the inverse mass clamped to at least 1e-11
        const hkMotionState* transform = nullptr;
    };
    Body body[2];
    hkpSingleContactBasis basis;
    hkMatrix3 k;                 // collision matrix in the contact frame, columns normal, t1, t2
    hkReal invKnn = 0.0f;        // 1 / K_nn, K_nn at least 1e-11
    hkReal invTangentDet = 0.0f; // 1 / det of the tangential block, the determinant at least 1e-22
    hkMatrix3 kInv;              // adjugate / det K, det K at least 1e-33
};

// A unit tangent of the normal from its two larger components (zero for a zero normal), and t2 = n x t1.
void hkpBuildSingleContactBasis(const hkVector4& normal, hkpSingleContactBasis& basisOut);

void hkpBuildSingleContactResponse(const hkpSingleContactBody& bodyA, const hkpSingleContactBody& bodyB,
                                   const hkpSingleContactBasis& basis, hkpSingleContactResponse& responseOut);
// Changes both velocity pairs and returns the normal impulse (N s); sets params.maxImpulseReached when clipped.
hkReal hkpSolveSingleContactImpulse(const hkpSingleContactResponse& response, hkpSingleContactParams& params,
                                    hkpSingleContactVelocity& velocityA, hkpSingleContactVelocity& velocityB);
// A's velocity relative to B's at the contact in the frame (normal, t1, t2, 0) (m/s).
void hkpGetContactRelativeVelocity(const hkpSingleContactResponse& response, const hkpSingleContactVelocity& velocityA,
                                   const hkpSingleContactVelocity& velocityB, hkVector4& out);
// The impulse (normal, t1, t2) goes to A, its opposite to B (N s).
void hkpApplyContactImpulse(const hkpSingleContactResponse& response, const hkVector4& impulse,
                            hkpSingleContactVelocity& velocityA, hkpSingleContactVelocity& velocityB);
// Twice the kinetic energy of a body from its inverse principal inertia and mass and its world-to-principal rotation.
hkReal hkpComputeBodyEnergy(const hkVector4& invMasses, const hkRotation& worldToPrincipal,
                            const hkpSingleContactVelocity& velocity);
