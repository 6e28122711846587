#pragma once
// The order in which a pass may solve a stream of contact constraints four at a time and still give the stream
// walk's bits. Constraints fall into levels in the walk's order: each into the first level after every earlier
// constraint that shares a moving body with it, so each body meets its constraints in the walk's order. Within a
// level, constraints of the same record sequence go four to a lane group; the rest are solved one by one.
// Built once per solve and used by all its passes, since no pass changes which records the stream holds.
#include "Common/Base/Container/Array/hkArray.h"
#include "constraints/Solver/hkpContactLanes.h"

class hkpContactLaneSchedule {
public:
    // Reads the stream's headers and record types, and the body records' kinds. The schedule stays unused without
    // thread memory or when its memory is refused, for a stream holding anything but contact points and their
    // friction (joints, modifiers, chains, motors, a record the walk would refuse), and for one whose levels fill too
    // few lane groups to pay for themselves. A usable one lays out its lane groups' records and takes their
    // temporaries, which it keeps until writeTemps. Its passes solve the body records of `accumulators`.
    hkpContactLaneSchedule(const void* stream, hkpVelocityAccumulator* accumulators, const hkReal* temps);
    // Its lane groups point at its own throw-away body record.
    hkpContactLaneSchedule(const hkpContactLaneSchedule&) = delete;
    hkpContactLaneSchedule& operator=(const hkpContactLaneSchedule&) = delete;

    bool isUsable() const { return m_usable; }

    // One pass over the stream, as hkpWalkJacobianStream would make it; the lane groups' temporaries stay here.
    void solve(const hkpSolverInfo& info, const hkpSolverIterationState& state, hkReal* temps);

    // The lane groups' temporaries back into `temps`, where the walk keeps them.
    void writeTemps(hkReal* temps) const;

    static constexpr int MAX_RECORDS = 10; // a longer constraint is solved on its own

private:
    struct Constraint {
        const hkUint8* records; // the first record after the header
        hkUint16 bodyA;
        hkUint16 bodyB;
        hkInt32 temps;     // the first temporary's index
        hkUint32 sequence; // 3 bits a record, first in the lowest; 0 when too long for lanes
        hkInt32 numRecords;
    };
    // Solve order: `lanes` is 4 for a lane group of four constraints from `first`, whose laid-out records start at
    // m_blocks[block], temporaries at m_laneTemps[temps] and bodies at m_groupBodies[group]; 1 for a constraint
    // alone.
    struct Item {
        hkInt32 first;
        hkInt32 lanes;
        hkInt32 block;
        hkInt32 temps;
        hkInt32 group;
    };

    bool readStream(const hkUint8* p, const hkpVelocityAccumulator* accumulators, int numBodies);
    // Both false when memory for the schedule is refused.
    bool order(const hkpVelocityAccumulator* accumulators, int numBodies);
    bool layOut(const hkReal* temps);

    hkArray<Constraint> m_constraints; // in solve order once ordered
    hkArray<Item> m_items;
    hkArray<hkVector4> m_blocks;
    hkArray<hkVector4> m_laneTemps;
    hkArray<hkpContactLaneBodies> m_groupBodies; // they do not change over the passes
    hkpVelocityAccumulator* m_accumulators;
    // Where a fixed or keyframed body's lane leaves its velocities: the walk solves against a copy of such a body.
    hkpVelocityAccumulator m_discarded;
    bool m_usable = false;
};
