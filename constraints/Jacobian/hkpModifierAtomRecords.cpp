/*
 * Builds the records of modifier atoms, which change how the child atom they wrap is solved. Some
 * adjust the build input or the contact's stored state before the child is built; others put one
 * record before the child's rows and a second after them that undoes the first. Changes to the
 * bodies are made on local copies, so the caller's velocity records stay as they were, while
 * changes to a contact are written into its atom. A builder that drops the header needs the cursor
 * right behind it on entry.
 */
#include "constraints/Jacobian/hkpModifierAtomRecords.h"

#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/Contact/hkpSimpleContactConstraintAtom.h"
#include "constraints/Jacobian/hkpConstraintAtomDispatcher.h"
#include "constraints/Jacobian/hkpContactJacobianRecords.h"
#include "constraints/Jacobian/hkpJacobianRecordWriters.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <cmath>
#include <cstring>

namespace {

// The child of a modifier: a contact through the contact builder, anything else through the dispatcher, which
// always writes the list's own header.
void modifierBuildChild(const hkpModifierConstraintAtom& atom, const hkpSolverStepInput& input, bool writeHeader,
                        hkUint8*& cursor) {
    // Without a child no rows are written, and a builder that has already dropped the header
    // leaves neither header nor table entry for the constraint.
    if (!atom.child)
        return;
    if (atom.child->type == hkpConstraintAtom::TYPE_CONTACT)
        hkpBuildContactJacobianRecords(static_cast<hkpSimpleContactConstraintAtom*>(atom.child), input, writeHeader,
                                       cursor);
    else
        hkpBuildJacobianRecordsFromAtoms(atom.child, atom.childSize, input, cursor);
}

// The contact at the end of a chain of modifiers, or null when the chain ends in other atoms.
hkpSimpleContactConstraintAtom* modifierInnermostContact(const hkpModifierConstraintAtom& atom) {
    const hkpConstraintAtom* child = atom.child;
    while (child && child->isModifierType())
        child = static_cast<const hkpModifierConstraintAtom*>(child)->child;
    if (!child || child->type != hkpConstraintAtom::TYPE_CONTACT)
        return nullptr;
    // The chain is walked as const, but callers write allowed penetrations and friction state into
    // the contact, hence the cast.
    return static_cast<hkpSimpleContactConstraintAtom*>(const_cast<hkpConstraintAtom*>(child));
}

// Lays the matrix out column by column, four values each with the w lane included, so out must
// hold 12; column 1 lands in out[4] to out[7].
void modifierStoreColumns(const hkMatrix3& m, hkReal* out) {
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k)
            out[4 * c + k] = m.getColumn(c)(k);
}

// P = skew(d) transpose(R): with R the record's world-to-principal rotation, P turns the record's angular velocity
// into the extra linear velocity of a point d away from the centre of mass, the wrong way round (-(ω x d)).
hkMatrix3 modifierCentreShift(const hkVector4& d, const hkRotation& worldToLocal) {
    // With R the identity, d = (1, 0, 0) and a turn of (0, 0, 1), P gives (0, -1, 0), while the
    // point really moves with (0, 1, 0).
    hkMatrix3 skew, p;
    skew.setCrossSkewSymmetric(d);
    p.setMulByTranspose(skew, worldToLocal);
    return p;
}

} // namespace

// Copies the whole record bytewise, so a modifier can change a few fields of the copy and the
// child still sees the others as they were.
void hkpCopyBodyVelocityRecord(hkpVelocityAccumulator& destination, const hkpVelocityAccumulator& source) {
    std::memcpy(static_cast<void*>(&destination), &source, sizeof(hkpVelocityAccumulator));
}

// Entries other than 2, 4 and 6 keep their values.
void hkpClearContactFrictionDrift(hkpSimpleContactConstraintDataInfo& frictionState) {
    frictionState.data[2] = 0.0f;
    frictionState.data[4] = 0.0f;
    frictionState.data[6] = 0.0f;
}

// The w lane is written along with x, y and z because it holds the body's inverse mass; the other
// three are the principal inverse inertias.
void hkpWriteMassChangerRecord(const hkVector4& invMassesA, const hkVector4& invMassesB, hkUint8*& cursor) {
    auto& out = *reinterpret_cast<hkpJacobianMassChanger*>(cursor);
    for (int k = 0; k < 4; ++k) {
        out.invMassesA[k] = invMassesA(k);
        out.invMassesB[k] = invMassesB(k);
    }
    hkpTagJacobianRecord(cursor, hkpJacobianRecord::JACOBIAN_MASS_CHANGER);
    cursor += sizeof(hkpJacobianMassChanger);
}

void hkpWriteMovingSurfaceRecord(const hkVector4& velocity, int flag, hkUint8*& cursor) {
    auto& out = *reinterpret_cast<hkpJacobianMovingSurface*>(cursor);
    for (int k = 0; k < 4; ++k)
        out.velocity[k] = velocity(k);
    out.bodySelector = flag;
    // Zeroed so that the record does not carry over whatever the buffer held before.
    for (hkReal& unused : out.notWritten)
        unused = 0.0f;
    hkpTagJacobianRecord(cursor, hkpJacobianRecord::JACOBIAN_MOVING_SURFACE);
    cursor += sizeof(hkpJacobianMovingSurface);
}

void hkpWriteCenterOfMassChangerRecord(const hkMatrix3& matrixA, const hkMatrix3& matrixB, hkUint8*& cursor) {
    auto& out = *reinterpret_cast<hkpJacobianCenterOfMassChanger*>(cursor);
    modifierStoreColumns(matrixA, out.matrixA);
    modifierStoreColumns(matrixB, out.matrixB);
    hkpTagJacobianRecord(cursor, hkpJacobianRecord::JACOBIAN_CENTER_OF_MASS_CHANGER);
    cursor += sizeof(hkpJacobianCenterOfMassChanger);
}

void hkpBuildSoftContactRecords(const hkpSoftContactModifierConstraintAtom& atom, const hkpSolverStepInput& input,
                                hkUint8*& cursor) {
    // The child brings its own header, so the one already written goes first, together with its
    // table entry; otherwise the constraint would have two.
    hkpDropHeaderRecord(input, cursor);
    // Scaling a copy keeps the softening to this child. With atom.tau at 0.5, an input tau of 0.6
    // reaches the child as 0.3.
    hkpSolverStepInput soft = input;
    soft.dampingFactor *= atom.tau;
    soft.tau *= atom.tau;
    soft.damping *= atom.tau;
    if (hkpSimpleContactConstraintAtom* contact = modifierInnermostContact(atom)) {
        // The penetration that the acceleration limit lets build up within one step stays unresolved.
        const hkReal slack = atom.maxAcceleration * input.microStepDeltaTime * input.subStepDeltaTime / atom.tau;
        // With a limit of 10, time steps of 0.01 and 0.02 and a tau of 0.5, the slack is 10 * 0.01
        // * 0.02 / 0.5 = 0.004, so a point at distance -0.01 gets an allowed value of -0.006. The
        // minimum can lower the stored value but never raise it. This has to precede the child's
        // build, which reads and updates the same entries.
        for (int i = 0; i < contact->numContactPoints; ++i) {
            hkpContactPointPropertiesEntry& properties = *contact->getContactPointProperties(i);
            const hkReal allowed = contact->getContactPoints()[i].getDistance() + slack;
            // fmin keeps the old value against a NaN from a tau of 0 with no acceleration.
            properties.allowedPenetration = std::fmin(properties.allowedPenetration, allowed);
        }
    }
    modifierBuildChild(atom, soft, true, cursor);
}

void hkpBuildMassChangerRecords(const hkpMassChangerModifierConstraintAtom& atom, const hkpSolverStepInput& input,
                                hkUint8*& cursor) {
    // These copies live on the stack, and the input handed to the child points at them, so that
    // input is good only during this call.
    hkpVelocityAccumulator scaledA, scaledB;
    hkpCopyBodyVelocityRecord(scaledA, *input.accumulatorA);
    hkpCopyBodyVelocityRecord(scaledB, *input.accumulatorB);
    // Each lane is scaled by itself: a w factor of 2 doubles the inverse mass, so the body counts
    // as half as heavy along the child's rows, while x, y and z do the same for its inertia.
    scaledA.invMasses.mul4(atom.factorA);
    scaledB.invMasses.mul4(atom.factorB);
    hkpSolverStepInput scaled = input;
    scaled.accumulatorA = &scaledA;
    scaled.accumulatorB = &scaledB;
    hkpWriteMassChangerRecord(scaledA.invMasses, scaledB.invMasses, cursor);
    modifierBuildChild(atom, scaled, true, cursor);
    // Puts back the masses of this call's input, which are the ones the caller built with even if
    // it had already changed them itself.
    hkpWriteMassChangerRecord(input.accumulatorA->invMasses, input.accumulatorB->invMasses, cursor);
}

void hkpBuildViscousSurfaceRecords(const hkpViscousSurfaceModifierConstraintAtom& atom, const hkpSolverStepInput& input,
                                   hkUint8*& cursor) {
    hkpDropHeaderRecord(input, cursor);
    // Cleared before the child is built, so the contact's build starts from the zeroed entries.
    // The contact is found through further modifiers too; when the chain ends in other atoms, the
    // child is simply built under a new header.
    if (hkpSimpleContactConstraintAtom* contact = modifierInnermostContact(atom))
        hkpClearContactFrictionDrift(contact->info);
    modifierBuildChild(atom, input, true, cursor);
}

void hkpBuildMovingSurfaceRecords(const hkpMovingSurfaceModifierConstraintAtom& atom, const hkpSolverStepInput& input,
                                  hkUint8*& cursor) {
    // Accumulator index 0 is taken as the fixed body. If that is A, the velocity changes sign and
    // the flag becomes 1: (2, 0, 0) turns into (-2, 0, 0).
    const bool bodyAFixed = input.accumulatorIndexA == 0;
    hkVector4 v = atom.velocity;
    if (bodyAFixed)
        v.setNeg4(atom.velocity);
    const int flag = bodyAFixed ? 1 : 0;
    // Only a direct child counts as a contact here; one behind another modifier takes the general
    // path below with the velocity unprojected.
    const bool contactChild = atom.child && atom.child->type == hkpConstraintAtom::TYPE_CONTACT;
    auto* contact = contactChild ? static_cast<hkpSimpleContactConstraintAtom*>(atom.child) : nullptr;

    // Only the velocity along the surface moves it; a contact without points has no normal to take it from.
    hkVector4 t = v;
    t(3) = 0.0f;
    if (contact && contact->numContactPoints > 0) {
        const hkVector4& n = contact->getContactPoints()[0].getNormal();
        // Takes out the part along the first point's normal, which stands for the whole contact
        // and must have unit length: v = (3, 1, 0) with n = (0, 1, 0) leaves (3, 0, 0). The normal
        // is rebuilt with a zero w so that its fourth lane cannot leak into t.
        t.addMul4(-v.dot3(n), hkVector4(n(0), n(1), n(2), 0.0f));
    }
    hkVector4 minusT;
    minusT.setNeg4(t);

    if (contact) {
        hkpDropHeaderRecord(input, cursor);
        // Saved before the write moves the cursor on: the contact builder needs the header's place
        // to find its table entry, since the surface record sits between header and rows.
        const hkUint8* header = cursor;
        hkpWriteHeaderRecord(input, cursor,
                             reinterpret_cast<hkpSolverResult*>(contact->getContactPointPropertiesStream()),
                             contact->contactPointPropertiesStriding);
        hkpWriteMovingSurfaceRecord(minusT, flag, cursor);
        hkpBuildContactJacobianRecordsUnderHeader(contact, input, header, cursor);
    } else {
        // Other atoms always bring their own header: the dispatcher's stays in front of the first record, as for
        // the mass changer, so the record acts on the same bodies.
        hkpWriteMovingSurfaceRecord(minusT, flag, cursor);
        modifierBuildChild(atom, input, true, cursor);
    }
    // The exact opposite of the first record with the same flag, so the two add up to zero and
    // constraints after this one see no surface motion.
    hkpWriteMovingSurfaceRecord(t, flag, cursor);
}

void hkpBuildCenterOfMassChangerRecords(const hkpCenterOfMassChangerModifierConstraintAtom& atom,
                                        const hkpSolverStepInput& input, hkUint8*& cursor) {
    hkVector4 dA, dB;
    // The displacements are given in each body's own frame, while the centre of mass in the
    // velocity record is in world space.
    dA.setRotatedDir(input.transformA->getRotation(), atom.displacementA);
    dB.setRotatedDir(input.transformB->getRotation(), atom.displacementB);
    hkpVelocityAccumulator movedA, movedB;
    hkpCopyBodyVelocityRecord(movedA, *input.accumulatorA);
    hkpCopyBodyVelocityRecord(movedB, *input.accumulatorB);
    movedA.centerOfMass.add4(dA);
    movedB.centerOfMass.add4(dB);
    const hkMatrix3 pA = modifierCentreShift(dA, movedA.worldToLocal);
    const hkMatrix3 pB = modifierCentreShift(dB, movedB.worldToLocal);
    // The negated matrices give the true ω x d, which turns the velocity of the old centre into
    // that of the displaced one.
    hkMatrix3 qA, qB;
    qA.setMulScalar(-1.0f, pA);
    qB.setMulScalar(-1.0f, pB);
    hkVector4 turn;
    // The angular velocity is already in the principal frame that qA expects. For d = (1, 0, 0)
    // and a turn of (0, 0, 1) with aligned axes, this adds (0, 1, 0) to the linear velocity.
    turn.setRotatedDir(qA, movedA.angularVelocity);
    movedA.linearVelocity.add4(turn);
    turn.setRotatedDir(qB, movedB.angularVelocity);
    movedB.linearVelocity.add4(turn);
    hkpSolverStepInput moved = input;
    moved.accumulatorA = &movedA;
    moved.accumulatorB = &movedB;
    // The first record makes the same shift in the stream that the copies received above, so the
    // child's rows are built and solved about the same centres. The closing one carries the
    // opposite matrices and moves the velocities back to the real centres.
    hkpWriteCenterOfMassChangerRecord(qA, qB, cursor);
    modifierBuildChild(atom, moved, true, cursor);
    hkpWriteCenterOfMassChangerRecord(pA, pB, cursor);
}
