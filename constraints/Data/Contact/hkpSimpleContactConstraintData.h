#pragma once
// The data of one pair's contact constraint: the contact atom with the pair's points and their properties, and the
// id map through which the contact manager names points while they shift inside the atom. It also carries the
// contact response that acts outside the solver: new points before a solve, and time-of-impact contacts.
#include "Collide/Agent/hkpContactMgr.h"
#include "Common/Base/Container/Array/hkArray.h"
#include "constraints/Data/Contact/hkpSimpleContactConstraintAtom.h"
#include "constraints/Data/hkpConstraintData.h"
#include "constraints/Response/hkpResponseModifierHooks.h"
#include "constraints/Response/hkpSingleContactResponse.h"

class hkpConstraintOwner;
class hkpEntity;
class hkpMotion;
class hkpVelocityAccumulator;

class hkpSimpleContactConstraintData : public hkpConstraintData {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_CONSTRAINT)

    // Marks an id without a point.
    static constexpr hkUint8 FREE_ID = 255;

    // An atom with room for one point; the user-data counts come from the entities.
    hkpSimpleContactConstraintData(hkpConstraintInstance* constraint, hkpEntity* entityA, hkpEntity* entityB);
    ~hkpSimpleContactConstraintData() override;
    hkpSimpleContactConstraintData(const hkpSimpleContactConstraintData&) = delete;
    hkpSimpleContactConstraintData& operator=(const hkpSimpleContactConstraintData&) = delete;

    bool isValid() const override { return true; }
    ConstraintType getType() const override { return CONSTRAINT_TYPE_CONTACT; }
    // Contacts keep their results in the atom, so they need no runtime block.
    void getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const override;
    hkpSolverResult* getSolverResults(void*) const override { return nullptr; }
    void getConstraintInfo(hkpConstraintInfo& infoOut) const override;

    // The hooks of the constraint's response modifiers around a single-contact response; scratch carries what a
    // begin hook keeps for its end hook and belongs to the one response.
    virtual void collisionResponseBeginCallback(const hkContactPoint& point, hkpSingleContactBody& bodyA,
                                                hkpSingleContactVelocity& velocityA, hkpSingleContactBody& bodyB,
                                                hkpSingleContactVelocity& velocityB,
                                                hkpResponseModifierScratch& scratch);
    virtual void collisionResponseEndCallback(const hkContactPoint& point, hkReal impulse, hkpSingleContactBody& bodyA,
                                              hkpSingleContactVelocity& velocityA, hkpSingleContactBody& bodyB,
                                              hkpSingleContactVelocity& velocityB,
                                              const hkpResponseModifierScratch& scratch);

    // A new point, new and potential, and its id; the owner's and the constraint record's solver figures grow with
    // it (when the constraint is in an island). HK_INVALID_CONTACT_POINT, with nothing changed, when the memory for
    // it is refused.
    hkContactPointId addContactPoint(hkpConstraintOwner& owner, hkContactPoint*& pointOut,
                                     hkpContactPointPropertiesEntry*& propertiesOut);
    // The number of points left. An id that names no point changes nothing.
    int removeContactPoint(hkpConstraintOwner& owner, hkContactPointId id);

    // The point's index in the atom, or -1 for a free id or one the map does not hold.
    int getIndexOfId(hkContactPointId id) const;
    // Null for an id that names no point.
    hkContactPoint* getContactPoint(hkContactPointId id);
    hkpContactPointPropertiesEntry* getContactPointProperties(hkContactPointId id);
    int getNumContactPoints() const { return atom->numContactPoints; }

    // Before a solve: each new point either gets a restitution impulse at once or seeds the solver's values, after
    // its confirmed event. A bouncy point that starts apart gets its bounce in the step after the one its gap closes
    // in, from the speed they met at; the constraint's new-point request stays until no bounce is left waiting.
    // Points of the pair that bounce in the same step take their impulses together, so a body landing flat leaves
    // flat (one at a time where response modifiers hook into each response).
    void handleNewContactPoints(const hkpSolverStepInput& input);

    hkArray<hkUint8> contactPointIds; // id -> index in the atom, FREE_ID for a free id
    hkpConstraintInstance* constraint;
    hkpSimpleContactConstraintAtom* atom; // thread memory, its sizeOfAllAtoms bytes
    hkUint16 atomSize;

private:
    // A point that appeared apart and bounces in the step after the one its gap closes in (met), from the speed they
    // meet at (m/s, negative closing).
    struct PendingBounce {
        hkContactPointId id;
        bool met;
        hkReal meetingVelocity;
        hkReal impulse; // (N s) the solver's rows have applied at the point since it began to wait
    };
    void handlePendingBounces(const hkpSolverStepInput& input);
    // The approach (m/s) the rows of the waiting points have taken out at a point since they began to wait.
    hkReal brakingAt(const hkContactPoint& point, const hkpVelocityAccumulator& recordA,
                     const hkpVelocityAccumulator& recordB) const;
    // No point of the pair touches: each is new and apart, or waits for its bounce. Only then do the bodies fly
    // free, so that the speed they meet at follows from their approach and gravity; bodies already held at another
    // point are seeded instead.
    bool allPointsApart() const;
    // Whether a new point fast enough to bounce at once waits for its gap to close instead; `together` says the
    // bodies fly free.
    bool loneFastPointWaits(bool together, const hkContactPoint& point,
                            const hkpContactPointPropertiesEntry& properties) const;
    // Whether a new point that starts apart waits for its gap to close before it bounces: it took over no lost point's
    // support, and it is its pair's only point or the bodies fly free with no point of theirs touching.
    bool startsApartAndWaits(bool together, const hkContactPoint& point,
                             const hkpContactPointPropertiesEntry& properties) const;
    // Whether a new point's approach (m/s, negative closing) below the resting velocity, between bodies that nothing
    // holds, is an impact that takes its restitution.
    bool isImpact(const hkpSolverStepInput& input, hkReal restitution, hkReal approach) const;
    // No point of the pair holds the bodies: each is new or waits for its bounce, so no row has been pushing them.
    bool noPointHolds() const;
    // Whether the point with this id waits for its gap to close before it bounces.
    bool waitsForBounce(hkContactPointId id) const;

    hkUint8 m_idStorage[8];
    hkArray<PendingBounce> m_pendingBounces;
};

// Atom operations. Sizes: 48 header bytes, then reserved x (32 + striding), rounded up to 16. Null when the memory
// is refused.
hkpSimpleContactConstraintAtom* hkpAllocContactAtom(int reserved, int numUserDatasA, int numUserDatasB,
                                                    int maxNumContactPoints);
void hkpFreeContactAtom(hkpSimpleContactConstraintAtom* atom);
// Info block, point count, points and properties; the destination has room for them.
void hkpCopyContactAtom(const hkpSimpleContactConstraintAtom* src, hkpSimpleContactConstraintAtom* dst);
// One more point with zeroed properties; false, with the atom unchanged, when a full atom cannot move to a larger
// block. `moved` tells whether the atom had to move (the old one is freed).
bool hkpContactAtomAddPoint(hkpSimpleContactConstraintAtom*& atom, bool& moved);
// Halves the reservation while it is at least twice what is needed; true when the atom moved (a refused block keeps
// the larger one).
bool hkpContactAtomShrink(hkpSimpleContactConstraintAtom*& atom, int extra);
void hkpContactAtomRemovePoint(hkpSimpleContactConstraintAtom* atom, int index);
// Every id entry above the removed index moves down by one.
void hkpShiftContactPointIds(hkArray<hkUint8>& ids, int removedIndex);
// The highest free id takes the index, else a new one; the id, or HK_INVALID_CONTACT_POINT when the map cannot
// grow.
hkContactPointId hkpAllocContactPointId(hkArray<hkUint8>& ids, int index);

// A new point's first allowed penetration (m): a point that starts inside is allowed where it is, so it is not
// thrown out, but one that starts apart is allowed nothing, or its first row would hold the bodies at their gap as
// if they touched and brake their approach.
inline hkReal hkpNewContactPointAllowedPenetration(hkReal distance) {
    return distance < 0.0f ? distance : 0.0f;
}
// A new point's seed impulse (N s), the support its first step's friction is bounded by. A point that starts apart
// carries only over the part of the step (s) left once its approach (m/s, negative closing) has closed the gap: none
// if it stays apart, or friction would act across the gap.
inline hkReal hkpNewContactPointSeedImpulse(hkReal impulse, hkReal distance, hkReal projectedVelocity,
                                            hkReal deltaTime) {
    if (distance <= 0.0f)
        return impulse;
    const hkReal travel = -projectedVelocity * deltaTime;
    return travel > distance ? impulse * (1.0f - distance / travel) : 0.0f;
}

// The largest number of points an atom with these user datas may reserve.
int hkpGetMaxNumContactPoints(int numUserDatasA, int numUserDatasB);

// The single-contact response on the solver's body records of both entities; the motions of bodies that are not
// fixed take the new velocities. Returns the normal impulse (N s).
hkReal hkpApplySingleContactImpulse(hkpSimpleContactConstraintData* data, const hkContactPoint& point,
                                    hkpSingleContactParams& params, hkpEntity* entityA, hkpEntity* entityB,
                                    hkpVelocityAccumulator& recordA, hkpVelocityAccumulator& recordB);

class hkpDynamicsContactMgr;
// The response at a time-of-impact contact: both motions at the time of impact, the modifiers' hooks through the
// manager. out[0] the normal impulse (N s); out[1], out[2] the normal velocities of each body's sweep against the
// other's new velocity (m/s).
void hkpApplyToiContactResponse(const hkContactPoint& point, hkReal toi, hkpSingleContactParams& params,
                                hkpMotion* motionA, hkpMotion* motionB, hkpDynamicsContactMgr* contactMgr,
                                hkReal out[3]);
