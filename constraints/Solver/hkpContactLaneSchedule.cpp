#include "constraints/Solver/hkpContactLaneSchedule.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <cstring>

namespace {

// The records a lane group can solve; false for any other type.
bool laneRecordKind(hkInt8 type, hkpContactLaneRecord& record) {
    switch (type) {
    case hkpJacobianRecord::JACOBIAN_CONTACT_POINT:
        record = hkpContactLaneRecord::POINT;
        return true;
    case hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR:
        record = hkpContactLaneRecord::PAIR;
        return true;
    case hkpJacobianRecord::JACOBIAN_FRICTION_2D:
        record = hkpContactLaneRecord::FRICTION_2D;
        return true;
    case hkpJacobianRecord::JACOBIAN_FRICTION_3D:
        record = hkpContactLaneRecord::FRICTION_3D;
        return true;
    default:
        return false;
    }
}

bool laneIsMoving(const hkpVelocityAccumulator& body) {
    return body.type != hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED;
}

// The walk reads a fixed or keyframed record through a copy of its velocities with no inverse masses, fresh for
// each constraint, so that nothing a constraint does to it reaches the record.
hkpVelocityAccumulator* laneBodyOrCopy(hkpVelocityAccumulator& body, hkpVelocityAccumulator& copy) {
    if (laneIsMoving(body))
        return &body;
    copy.linearVelocity = body.linearVelocity;
    copy.angularVelocity = body.angularVelocity;
    copy.invMasses.setZero4();
    return &copy;
}

// A constraint alone, through the walk's own rules.
void laneSolveAlone(const hkpSolverRules::Context& context, const hkUint8* p, hkUint32 numRecords,
                    hkpVelocityAccumulator& bodyA, hkpVelocityAccumulator& bodyB, hkReal* t) {
    hkpVelocityAccumulator copyA;
    hkpVelocityAccumulator copyB;
    hkpVelocityAccumulator& a = *laneBodyOrCopy(bodyA, copyA);
    hkpVelocityAccumulator& b = *laneBodyOrCopy(bodyB, copyB);
    for (hkUint32 i = 0; i < numRecords; ++i) {
        const auto* r = reinterpret_cast<const hkReal*>(p);
        hkpContactLaneRecord record{};
        laneRecordKind(static_cast<hkInt8>(*p), record);
        switch (record) {
        case hkpContactLaneRecord::POINT:
            hkpSolverRules::solveContactPoint(r, a, b, t, context);
            break;
        case hkpContactLaneRecord::PAIR:
            hkpSolverRules::solveContactPointPair(r, a, b, t, context);
            break;
        case hkpContactLaneRecord::FRICTION_2D:
            hkpSolverRules::solveFriction2d(r, a, b, t, context);
            break;
        case hkpContactLaneRecord::FRICTION_3D:
            hkpSolverRules::solveFriction3d(r, a, b, t, context);
            break;
        }
        p += hkpContactLaneRecordBytes(record);
        t += hkpContactLaneRecordTemps(record);
    }
}

// Constraints of one record sequence waiting for the rest of a lane group. Each may wait until its latest level.
struct LanePending {
    hkUint32 sequence;
    int count;
    int constraints[3];
};

constexpr int LANE_PENDING_SEQUENCES = 16;

// How far the constraints solved alone may lead those that may go in lanes before a stream is left to the walk.
constexpr int LANE_LEAD_GIVEN_UP = 16;

} // namespace

hkpContactLaneSchedule::hkpContactLaneSchedule(const void* stream, hkpVelocityAccumulator* accumulators,
                                               const hkReal* temps)
    : m_accumulators(accumulators) {
    // The schedule is only a faster order: without memory for it, the walk solves the stream.
    if (!hkThreadMemory::getInstancePtr())
        return;
    int numBodies = 0;
    while (accumulators[numBodies].type < hkpVelocityAccumulator::ACCUMULATOR_END)
        ++numBodies;
    if (!readStream(static_cast<const hkUint8*>(stream), accumulators, numBodies))
        return;
    // Only constraints that may go in lanes fill them, four of one sequence at a time, and the order is taken only
    // with at least half the stream in lanes: a stream with fewer such constraints (most small islands) is left to
    // the walk without the levels' arrays being built.
    int mayGoInLanes = 0;
    for (const Constraint& c : m_constraints)
        mayGoInLanes += c.sequence != 0 ? 1 : 0;
    if (mayGoInLanes < 4 || 2 * mayGoInLanes < m_constraints.getSize())
        return;
    m_usable = order(accumulators, numBodies) && layOut(temps);
}

// Follows the stream as the walk does; false at anything the lanes do not take.
bool hkpContactLaneSchedule::readStream(const hkUint8* p, const hkpVelocityAccumulator* accumulators, int numBodies) {
    if (*p != hkpJacobianRecord::JACOBIAN_HEADER)
        return false;
    bool jumpedBack = false;
    int numTemps = 0;
    int lead = 0; // constraints that may go in lanes, less those solved alone
    for (;;) {
        const hkInt8 type = static_cast<hkInt8>(*p);
        if (type == hkpJacobianRecord::JACOBIAN_END)
            return true;
        if (type == hkpJacobianRecord::JACOBIAN_CONTINUE) {
            p += sizeof(hkpJacobianContinueRecord);
            continue;
        }
        if (type == hkpJacobianRecord::JACOBIAN_JUMP) {
            hkInt32 offset;
            std::memcpy(&offset, p + offsetof(hkpJacobianJumpRecord, offset), sizeof(offset));
            if (offset == 0 || (offset & 15) != 0 || (offset < 0 && jumpedBack))
                return false;
            jumpedBack = jumpedBack || offset < 0;
            p += offset;
            continue;
        }
        if (type != hkpJacobianRecord::JACOBIAN_HEADER)
            return false;
        hkpJacobianHeaderRecord header;
        std::memcpy(&header, p, sizeof(header));
        if (header.bodyIndexA >= numBodies || header.bodyIndexB >= numBodies)
            return false;
        p += sizeof(hkpJacobianHeaderRecord);
        Constraint c{p, header.bodyIndexA, header.bodyIndexB, numTemps, 0, 0};
        hkpContactLaneRecord record{};
        while (laneRecordKind(static_cast<hkInt8>(*p), record)) {
            if (c.numRecords < MAX_RECORDS)
                c.sequence |= hkUint32(record) << (HK_CONTACT_LANE_RECORD_BITS * c.numRecords);
            ++c.numRecords;
            numTemps += hkpContactLaneRecordTemps(record);
            p += hkpContactLaneRecordBytes(record);
        }
        // Two lanes must not hold one body; a constraint on a moving body twice is solved alone. So is a lone
        // point or pair: its few rows cost less than the gather and scatter of its bodies' lanes.
        if (c.numRecords < 2 || c.numRecords > MAX_RECORDS ||
            (c.bodyA == c.bodyB && laneIsMoving(accumulators[c.bodyA])))
            c.sequence = 0;
        if (m_constraints.reserve(m_constraints.getSize() + 1) != HK_SUCCESS)
            return false;
        m_constraints.pushBack(c);
        // A stream mostly of constraints solved alone cannot fill enough lane groups; its lead is decided early so
        // that such a stream pays little for the look.
        lead += c.sequence != 0 ? 1 : -1;
        if (lead < -LANE_LEAD_GIVEN_UP)
            return false;
    }
}

// Each constraint's level is the earliest it may take; it may also wait for any level before that of the next
// constraint on one of its moving bodies, and still meet every body's constraints in the walk's order. Leftovers of
// a level's lane groups wait so, for constraints of their sequence in later levels, and are solved alone only at
// their latest level.
bool hkpContactLaneSchedule::order(const hkpVelocityAccumulator* accumulators, int numBodies) {
    const int n = m_constraints.getSize();
    hkArray<hkInt32> bodyLevel;
    hkArray<hkInt32> levels;
    hkArray<hkInt32> latest;
    if (bodyLevel.setSize(numBodies) != HK_SUCCESS || levels.setSize(n) != HK_SUCCESS ||
        latest.setSize(n) != HK_SUCCESS)
        return false;
    for (int i = 0; i < numBodies; ++i)
        bodyLevel[i] = -1;
    int numLevels = 0;
    for (int i = 0; i < n; ++i) {
        const Constraint& c = m_constraints[i];
        const bool movingA = laneIsMoving(accumulators[c.bodyA]);
        const bool movingB = laneIsMoving(accumulators[c.bodyB]);
        int level = 0;
        if (movingA && bodyLevel[c.bodyA] >= level)
            level = bodyLevel[c.bodyA] + 1;
        if (movingB && bodyLevel[c.bodyB] >= level)
            level = bodyLevel[c.bodyB] + 1;
        if (movingA)
            bodyLevel[c.bodyA] = level;
        if (movingB)
            bodyLevel[c.bodyB] = level;
        levels[i] = level;
        numLevels = level + 1 > numLevels ? level + 1 : numLevels;
    }
    // Walked back, bodyLevel holds the level of the next constraint on each body.
    for (int i = 0; i < numBodies; ++i)
        bodyLevel[i] = numLevels;
    for (int i = n - 1; i >= 0; --i) {
        const Constraint& c = m_constraints[i];
        const bool movingA = laneIsMoving(accumulators[c.bodyA]);
        const bool movingB = laneIsMoving(accumulators[c.bodyB]);
        int next = numLevels;
        if (movingA && bodyLevel[c.bodyA] < next)
            next = bodyLevel[c.bodyA];
        if (movingB && bodyLevel[c.bodyB] < next)
            next = bodyLevel[c.bodyB];
        latest[i] = next - 1;
        if (movingA)
            bodyLevel[c.bodyA] = levels[i];
        if (movingB)
            bodyLevel[c.bodyB] = levels[i];
    }

    // Counting sort by level, each level in the walk's order.
    hkArray<hkInt32> levelStart;
    if (levelStart.setSize(numLevels + 1) != HK_SUCCESS)
        return false;
    for (int l = 0; l <= numLevels; ++l)
        levelStart[l] = 0;
    for (int i = 0; i < n; ++i)
        ++levelStart[levels[i] + 1];
    for (int l = 0; l < numLevels; ++l)
        levelStart[l + 1] += levelStart[l];
    hkArray<hkInt32> byLevel;
    if (byLevel.setSize(n) != HK_SUCCESS)
        return false;
    for (int i = 0; i < n; ++i)
        byLevel[levelStart[levels[i]]++] = i;

    hkArray<Constraint> ordered;
    if (ordered.reserveExactly(n) != HK_SUCCESS || m_items.reserveExactly(n) != HK_SUCCESS)
        return false;
    const auto emit = [&](const int* indices, int count) {
        m_items.pushBack({ordered.getSize(), count, 0, 0, 0});
        for (int k = 0; k < count; ++k)
            ordered.pushBack(m_constraints[indices[k]]);
    };
    int inLanes = 0;
    int begin = 0;
    LanePending pending[LANE_PENDING_SEQUENCES];
    int numPending = 0;
    for (int l = 0; l < numLevels; ++l) {
        const int end = levelStart[l];
        for (int k = begin; k < end; ++k) {
            const int i = byLevel[k];
            const hkUint32 sequence = m_constraints[i].sequence;
            int slot = 0;
            while (slot < numPending && pending[slot].sequence != sequence)
                ++slot;
            if (sequence == 0 || (slot == numPending && numPending == LANE_PENDING_SEQUENCES)) {
                emit(&i, 1);
                continue;
            }
            if (slot == numPending)
                pending[numPending++] = {sequence, 0, {}};
            LanePending& p = pending[slot];
            if (p.count < 3) {
                p.constraints[p.count++] = i;
                continue;
            }
            const int group[4] = {p.constraints[0], p.constraints[1], p.constraints[2], i};
            emit(group, 4);
            inLanes += 4;
            p.count = 0;
        }
        // Those that cannot wait past this level go alone; sequences left with none free their slots.
        int kept = 0;
        for (int s = 0; s < numPending; ++s) {
            LanePending p = pending[s];
            int waiting = 0;
            for (int k = 0; k < p.count; ++k) {
                if (latest[p.constraints[k]] <= l)
                    emit(&p.constraints[k], 1);
                else
                    p.constraints[waiting++] = p.constraints[k];
            }
            p.count = waiting;
            if (waiting > 0)
                pending[kept++] = p;
        }
        numPending = kept;
        begin = end;
    }
    m_constraints.swap(ordered);
    // Below half the constraints in lanes, the levels' shuffled order costs more than the lanes give back.
    return inLanes > 0 && 2 * inLanes >= n;
}

bool hkpContactLaneSchedule::layOut(const hkReal* temps) {
    int numBlockQuads = 0;
    int numTempQuads = 0;
    int numGroups = 0;
    for (Item& item : m_items) {
        if (item.lanes != 4)
            continue;
        const hkUint32 sequence = m_constraints[item.first].sequence;
        item.block = numBlockQuads;
        item.temps = numTempQuads;
        item.group = numGroups++;
        numBlockQuads += hkpContactLaneBlockQuads(sequence);
        numTempQuads += hkpContactLaneTempQuads(sequence);
    }
    if (m_blocks.setSize(numBlockQuads) != HK_SUCCESS || m_laneTemps.setSize(numTempQuads) != HK_SUCCESS ||
        m_groupBodies.setSize(numGroups) != HK_SUCCESS)
        return false;
    hkpVelocityAccumulator* const accumulators = m_accumulators;
    const auto writable = [&](hkUint16 index) {
        hkpVelocityAccumulator* body = &accumulators[index];
        return laneIsMoving(*body) ? body : &m_discarded;
    };
    for (const Item& item : m_items) {
        if (item.lanes != 4)
            continue;
        const Constraint* c = m_constraints.begin() + item.first;
        hkpContactLaneBodies& bodies = m_groupBodies[item.group];
        bodies = {{&accumulators[c[0].bodyA], &accumulators[c[1].bodyA], &accumulators[c[2].bodyA],
                   &accumulators[c[3].bodyA]},
                  {&accumulators[c[0].bodyB], &accumulators[c[1].bodyB], &accumulators[c[2].bodyB],
                   &accumulators[c[3].bodyB]},
                  {writable(c[0].bodyA), writable(c[1].bodyA), writable(c[2].bodyA), writable(c[3].bodyA)},
                  {writable(c[0].bodyB), writable(c[1].bodyB), writable(c[2].bodyB), writable(c[3].bodyB)}};
        const hkUint8* const records[4] = {c[0].records, c[1].records, c[2].records, c[3].records};
        hkpWriteContactLaneBlock(records, bodies.readA, bodies.readB, c->sequence, m_blocks.begin() + item.block);
        const hkReal* const groupTemps[4] = {temps + c[0].temps, temps + c[1].temps, temps + c[2].temps,
                                             temps + c[3].temps};
        hkpGatherContactLaneTemps(groupTemps, hkpContactLaneTempQuads(c->sequence), m_laneTemps.begin() + item.temps);
    }
    return true;
}

void hkpContactLaneSchedule::writeTemps(hkReal* temps) const {
    for (const Item& item : m_items) {
        if (item.lanes != 4)
            continue;
        const Constraint* c = m_constraints.begin() + item.first;
        hkReal* const groupTemps[4] = {temps + c[0].temps, temps + c[1].temps, temps + c[2].temps, temps + c[3].temps};
        hkpScatterContactLaneTemps(m_laneTemps.begin() + item.temps, hkpContactLaneTempQuads(c->sequence), groupTemps);
    }
}

void hkpContactLaneSchedule::solve(const hkpSolverInfo& info, const hkpSolverIterationState& state, hkReal* temps) {
    const hkpSolverRules::Context context{&info, state};
    const Constraint* constraints = m_constraints.begin();
    hkpVelocityAccumulator* const accumulators = m_accumulators;
    for (const Item& item : m_items) {
        const Constraint* c = constraints + item.first;
        if (item.lanes == 4) {
            hkpSolveContactLanes(m_groupBodies[item.group], c->sequence, m_blocks.begin() + item.block,
                                 m_laneTemps.begin() + item.temps);
        } else {
            laneSolveAlone(context, c->records, hkUint32(c->numRecords), accumulators[c->bodyA], accumulators[c->bodyB],
                           temps + c->temps);
        }
    }
}
