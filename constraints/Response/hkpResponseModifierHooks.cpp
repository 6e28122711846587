/*
 * Walks one modifier chain recursively around a contact response: the begin walk handles an atom
 * before its child, the end walk the child first, so nested velocity changes unwind in reverse.
 * Only velocities are restored or blended at the end; scaled masses and shifted arms stay in the
 * caller's body records. Both walks count soft contacts from the head in the same way, and that
 * count pairs an atom with its saved velocities. The begin and end calls therefore need the same
 * chain, contact normal, body transforms and scratch.
 */
#include "constraints/Response/hkpResponseModifierHooks.h"

#include "Collide/Agent/hkContactPoint.h"
#include "Common/Base/Math/SweptTransform/hkMotionState.h"
#include "constraints/Atom/hkpConstraintAtom.h"

namespace {

// Null and the first atom that is not a modifier both end the walk, so the cast is reached only
// after the type check has passed.
const hkpModifierConstraintAtom* hooksNextModifier(const hkpConstraintAtom* atom) {
    return atom && atom->isModifierType() ? static_cast<const hkpModifierConstraintAtom*>(atom) : nullptr;
}

// Factors apply to inverse quantities: x, y, z to the inverse principal inertia and w to the
// inverse mass. A w of 2 halves the effective mass, and 0 makes the body immovable for linear
// impulses.
void hooksScaleBody(hkpSingleContactBody& body, const hkVector4& factor) {
    body.invMasses.mul4(factor);
    // A uniform factor commutes with any rotation, so the world tensor can be scaled directly
    // without a trip through body axes.
    if (factor(0) == factor(1) && factor(1) == factor(2)) {
        body.invInertiaWorld.mulScalar(factor(0));
        return;
    }
    // Unequal factors scale along the body's own axes.
    hkRotation rotation;
    // Without a transform the body's axes are taken to be the world axes.
    if (body.transform)
        rotation = body.transform->transform.getRotation();
    else
        rotation.setIdentity();
    hkMatrix3 inBody, step;
    // Takes the tensor into body axes as R^T I R, scales the diagonal there, then returns it to
    // world axes as R I R^T.
    step.setMul(body.invInertiaWorld, rotation);
    inBody.setTransposeMul(rotation, step);
    for (int i = 0; i < 3; ++i)
        inBody(i, i) *= factor(i);
    step.setMulByTranspose(inBody, rotation);
    body.invInertiaWorld.setMul(rotation, step);
}

// The velocity along the contact plane: the surface's own motion, which the response must not push against.
hkVector4 hooksSurfaceVelocity(const hkpMovingSurfaceModifierConstraintAtom& atom, const hkContactPoint& point) {
    const hkVector4& n = point.getNormal();
    // The w of the normal is dropped here, and that of the velocity below, so neither ends up in
    // the w of a body's linear velocity.
    hkVector4 normal(n(0), n(1), n(2), 0.0f);
    hkVector4 t = atom.velocity;
    t(3) = 0.0f;
    // Removes the normal component: velocity (3, 4, 0) on normal (0, 1, 0) has dot product 4 and
    // leaves (3, 0, 0).
    t.addMul4(-t.dot3(normal), normal);
    return t;
}

hkVector4 hooksWorldDisplacement(const hkpSingleContactBody& body, const hkVector4& local) {
    hkVector4 d = local;
    if (body.transform)
        d.setRotatedDir(body.transform->transform.getRotation(), local);
    d(3) = 0.0f;
    return d;
}

// v -= sign x (d x w): the velocity of the point d away from the centre (sign 1) or back (sign -1).
void hooksShiftVelocity(const hkVector4& d, hkpSingleContactVelocity& velocity, hkReal sign) {
    // With d = (1, 0, 0) and w = (0, 0, 2) the cross product is (0, -2, 0), so sign 1 adds (0, 2,
    // 0) to the linear velocity. The angular velocity is left alone.
    hkVector4 cross;
    cross.setCross(d, velocity.angularVelocity);
    velocity.linearVelocity.addMul4(-sign, cross);
}

// Holds references, so the hooks edit the caller's records in place; it must not outlive the call
// that builds it.
struct HooksResponse {
    const hkContactPoint& point;
    hkpSingleContactBody& bodyA;
    hkpSingleContactVelocity& velocityA;
    hkpSingleContactBody& bodyB;
    hkpSingleContactVelocity& velocityB;
};

void hooksBegin(const hkpModifierConstraintAtom* atom, HooksResponse& r, hkpResponseModifierScratch& scratch,
                int softIndex) {
    if (!atom)
        return;
    switch (atom->type) {
    case hkpConstraintAtom::TYPE_MODIFIER_SOFT_CONTACT:
        if (softIndex < hkpResponseModifierScratch::MAX_SOFT_CONTACTS) {
            // The saved state includes what atoms nearer the head have changed, but nothing from
            // atoms further down. The end walk blends at the same depth, after the deeper atoms
            // have unwound, so both sides of the blend are in the same terms.
            scratch.savedVelocities[softIndex][0] = r.velocityA;
            scratch.savedVelocities[softIndex][1] = r.velocityB;
        }
        // Counts even when nothing was saved, so that the end walk skips the same surplus atoms.
        ++softIndex;
        break;
    case hkpConstraintAtom::TYPE_MODIFIER_MASS_CHANGER: {
        const auto& changer = *static_cast<const hkpMassChangerModifierConstraintAtom*>(atom);
        hooksScaleBody(r.bodyA, changer.factorA);
        hooksScaleBody(r.bodyB, changer.factorB);
        break;
    }
    case hkpConstraintAtom::TYPE_MODIFIER_MOVING_SURFACE:
        r.velocityB.linearVelocity.add4(
            hooksSurfaceVelocity(*static_cast<const hkpMovingSurfaceModifierConstraintAtom*>(atom), r.point));
        break;
    case hkpConstraintAtom::TYPE_MODIFIER_CENTER_OF_MASS_CHANGER: {
        const auto& changer = *static_cast<const hkpCenterOfMassChangerModifierConstraintAtom*>(atom);
        const hkVector4 dA = hooksWorldDisplacement(r.bodyA, changer.displacementA);
        const hkVector4 dB = hooksWorldDisplacement(r.bodyB, changer.displacementB);
        // The arm runs from the centre of mass to the contact, so moving the centre by d shortens
        // the arm by d. The linear velocity then has to be that of the new centre, hence the
        // shifts below.
        r.bodyA.arm.sub4(dA);
        r.bodyB.arm.sub4(dB);
        hooksShiftVelocity(dA, r.velocityA, 1.0f);
        hooksShiftVelocity(dB, r.velocityB, 1.0f);
        break;
    }
    default:
        break;
    }
    hooksBegin(hooksNextModifier(atom->child), r, scratch, softIndex);
}

void hooksEnd(const hkpModifierConstraintAtom* atom, HooksResponse& r, const hkpResponseModifierScratch& scratch,
              int softIndex) {
    if (!atom)
        return;
    const bool soft = atom->type == hkpConstraintAtom::TYPE_MODIFIER_SOFT_CONTACT;
    // The index handed down must advance exactly as in hooksBegin, or an atom would blend with
    // another atom's saved velocities.
    hooksEnd(hooksNextModifier(atom->child), r, scratch, soft ? softIndex + 1 : softIndex);
    switch (atom->type) {
    case hkpConstraintAtom::TYPE_MODIFIER_SOFT_CONTACT: {
        if (softIndex >= hkpResponseModifierScratch::MAX_SOFT_CONTACTS)
            break;
        const hkReal tau = static_cast<const hkpSoftContactModifierConstraintAtom*>(atom)->tau;
        hkpSingleContactVelocity* velocities[2] = {&r.velocityA, &r.velocityB};
        for (int i = 0; i < 2; ++i) {
            const hkpSingleContactVelocity& saved = scratch.savedVelocities[softIndex][i];
            hkVector4 blend;
            // A tau of 1 keeps the solved velocity and 0 restores the saved one; tau 0.25 with
            // saved 8 and solved 0 gives 0.75 x 8 + 0.25 x 0 = 6.
            blend.setMul4(1.0f - tau, saved.linearVelocity);
            blend.addMul4(tau, velocities[i]->linearVelocity);
            velocities[i]->linearVelocity = blend;
            blend.setMul4(1.0f - tau, saved.angularVelocity);
            blend.addMul4(tau, velocities[i]->angularVelocity);
            velocities[i]->angularVelocity = blend;
        }
        break;
    }
    case hkpConstraintAtom::TYPE_MODIFIER_MOVING_SURFACE:
        r.velocityB.linearVelocity.sub4(
            hooksSurfaceVelocity(*static_cast<const hkpMovingSurfaceModifierConstraintAtom*>(atom), r.point));
        break;
    case hkpConstraintAtom::TYPE_MODIFIER_CENTER_OF_MASS_CHANGER: {
        const auto& changer = *static_cast<const hkpCenterOfMassChangerModifierConstraintAtom*>(atom);
        // Shifts back with the angular velocity as the response left it, so the original centre
        // also receives the linear change that comes from the new spin.
        hooksShiftVelocity(hooksWorldDisplacement(r.bodyA, changer.displacementA), r.velocityA, -1.0f);
        hooksShiftVelocity(hooksWorldDisplacement(r.bodyB, changer.displacementB), r.velocityB, -1.0f);
        break;
    }
    default:
        break;
    }
}

} // namespace

// Call this before hkpBuildSingleContactResponse, which copies the arms, inertias and masses
// changed here into its response.
void hkpResponseModifierBeginHooks(const hkpConstraintAtom* chain, const hkContactPoint& point,
                                   hkpSingleContactBody& bodyA, hkpSingleContactVelocity& velocityA,
                                   hkpSingleContactBody& bodyB, hkpSingleContactVelocity& velocityB,
                                   hkpResponseModifierScratch& scratch) {
    HooksResponse r{point, bodyA, velocityA, bodyB, velocityB};
    hooksBegin(hooksNextModifier(chain), r, scratch, 0);
}

void hkpResponseModifierEndHooks(const hkpConstraintAtom* chain, const hkContactPoint& point, hkReal,
                                 hkpSingleContactBody& bodyA, hkpSingleContactVelocity& velocityA,
                                 hkpSingleContactBody& bodyB, hkpSingleContactVelocity& velocityB,
                                 const hkpResponseModifierScratch& scratch) {
    HooksResponse r{point, bodyA, velocityA, bodyB, velocityB};
    hooksEnd(hooksNextModifier(chain), r, scratch, 0);
}
