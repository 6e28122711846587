#include "constraints/Solver/hkpContactGroups.h"

#include "constraints/Solver/hkpChainRecords.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpPoweredChainSolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr hkUint16 noGroup = hkpVelocityAccumulator::NO_CONTACT_GROUP;

int contactGroupsCountRecords(const hkpVelocityAccumulator* records) {
    int count = 1;
    while (records[count].type < hkpVelocityAccumulator::ACCUMULATOR_END)
        ++count;
    return count;
}

bool contactGroupsMayJoin(const hkpVelocityAccumulator& record) {
    return record.type == hkpVelocityAccumulator::ACCUMULATOR_DYNAMIC && record.leansOnContacts;
}

// The group's first record; halves the path on the way, so that each link points to a lower record.
int contactGroupsFind(hkpVelocityAccumulator* records, int i) {
    while (records[i].contactGroup != i) {
        records[i].contactGroup = records[records[i].contactGroup].contactGroup;
        i = records[i].contactGroup;
    }
    return i;
}

// While linking, drivenTogether of a group's first record marks a group that touches a body a joint or an action
// also holds: that body's pushes come from outside the group, so the group cannot be judged alone.
// A number that is no record of the island, below it as well as past it, links nothing.
void contactGroupsJoin(hkpVelocityAccumulator* records, int count, int a, int b) {
    if (hkUint32(a) >= hkUint32(count) || hkUint32(b) >= hkUint32(count))
        return;
    const bool joinsA = contactGroupsMayJoin(records[a]);
    const bool joinsB = contactGroupsMayJoin(records[b]);
    if (joinsA && joinsB) {
        int ra = contactGroupsFind(records, a);
        int rb = contactGroupsFind(records, b);
        if (ra == rb)
            return;
        if (rb < ra)
            std::swap(ra, rb);
        records[rb].contactGroup = hkUint16(ra);
        records[ra].drivenTogether |= records[rb].drivenTogether;
        records[rb].drivenTogether = 0;
        return;
    }
    const auto moves = [](const hkpVelocityAccumulator& r) {
        return r.type == hkpVelocityAccumulator::ACCUMULATOR_DYNAMIC ||
               r.type == hkpVelocityAccumulator::ACCUMULATOR_CHARACTER;
    };
    if (joinsA && moves(records[b]))
        records[contactGroupsFind(records, a)].drivenTogether = 1;
    if (joinsB && moves(records[a]))
        records[contactGroupsFind(records, b)].drivenTogether = 1;
}

template <class T> T contactGroupsWord(const hkUint8* record, int offset) {
    T value;
    std::memcpy(&value, record + offset, sizeof(value));
    return value;
}

// Every header of the stream, in order; a record the walk cannot step over ends it (the solver's own walk reports it).
template <class Visit> void contactGroupsVisitHeaders(const hkUint8* p, Visit&& visit) {
    if (*p == 0)
        return;
    bool jumpedBack = false;
    for (bool first = true;; first = false) {
        const hkInt8 type = static_cast<hkInt8>(*p);
        if (first || type == hkpJacobianRecord::JACOBIAN_HEADER) {
            visit(contactGroupsWord<hkUint16>(p, offsetof(hkpJacobianHeaderRecord, bodyIndexA)),
                  contactGroupsWord<hkUint16>(p, offsetof(hkpJacobianHeaderRecord, bodyIndexB)));
            p += sizeof(hkpJacobianHeaderRecord);
            continue;
        }
        hkInt32 step;
        switch (type) {
        case hkpJacobianRecord::JACOBIAN_END:
            return;
        case hkpJacobianRecord::JACOBIAN_JUMP:
            step = contactGroupsWord<hkInt32>(p, offsetof(hkpJacobianJumpRecord, offset));
            if (step < 0 && jumpedBack)
                return;
            jumpedBack = jumpedBack || step < 0;
            break;
        case hkpJacobianRecord::JACOBIAN_STIFF_SPRING_CHAIN:
        case hkpJacobianRecord::JACOBIAN_BALL_SOCKET_CHAIN:
            step = contactGroupsWord<hkInt32>(p, HK_CHAIN_SIZE_OFFSET);
            break;
        case hkpJacobianRecord::JACOBIAN_POWERED_CHAIN:
            step = contactGroupsWord<hkInt32>(p, HK_POWERED_CHAIN_SIZE_OFFSET);
            break;
        default:
            step = type > 0 && type < hkpJacobianRecord::NUM_TYPES ? hkpJacobianRecord::s_sizes[type] : 0;
            if (step == hkpJacobianRecord::NOT_FIXED)
                return;
        }
        if (step == 0 || (step & 15) != 0)
            return;
        p += step;
    }
}

// The squared part of v across gravity g (gg: g's squared length, not zero).
hkReal contactGroupsAcrossSquared(const hkVector4& v, const hkVector4& g, hkReal gg) {
    const hkReal along = v.dot3(g);
    return v.lengthSquared3() - along * along / gg;
}

// Sums into each group's first record one linear velocity of each of its records weighed by mass (x, y, z; w: the
// mass gravity pulls on, weighed by the gravity factors), and the sum of the lengths of those momenta across gravity.
template <class Velocity>
void contactGroupsSum(hkpVelocityAccumulator* records, int count, const hkVector4& g, hkReal gg, Velocity&& velocity) {
    for (int i = 1; i < count; ++i) {
        hkpVelocityAccumulator& record = records[i];
        if (record.contactGroup == noGroup)
            continue;
        hkpVelocityAccumulator& first = records[record.contactGroup];
        hkVector4& sum = first.getGroupGain();
        hkReal& spread = first.getGroupSpread();
        if (record.contactGroup == i) {
            sum.setZero4();
            spread = 0.0f;
        }
        const hkReal invMass = record.invMasses(3);
        if (!(invMass > 0.0f))
            continue;
        hkVector4 v = velocity(record);
        const hkReal mass = 1.0f / invMass;
        spread += mass * std::sqrt(std::max(0.0f, contactGroupsAcrossSquared(v, g, gg)));
        v(3) = record.gravityFactor;
        sum.addMul4(mass, v);
    }
}

// Whether a group's sums show its bodies moving together across gravity by more than share of the gravity
// received: the group's momentum at least 0.8 of the sum of theirs. Bodies sliding down a slope together all move
// the same way, while the bodies of a pile that settles, or of a stack that jitters, move this way and that and
// leave the group a share of it that says nothing of a force.
bool contactGroupsMoveTogether(const hkpVelocityAccumulator& first, const hkVector4& g, hkReal gg, hkReal share) {
    constexpr hkReal minTogether = 0.8f;
    const hkVector4& sum = first.getGroupGain();
    const hkReal received = share * sum(3);
    const hkReal together = minTogether * first.getGroupSpread();
    const hkReal across = contactGroupsAcrossSquared(sum, g, gg);
    return across > received * received * gg && across >= together * together;
}

// Judges each group by the momentum its records gained across gravity since the solve began: a group is driven when
// it gained more than 0.5 % of the gravity received (below that the gain is the solver's own noise), its bodies
// gaining it together. A group whose bodies brought a velocity across gravity into the solve together, above 2 % of
// the solve's gravity, is driven too, in every solver step: the rows take back the last step's drift in the first
// step, and bodies that slide on each other rock and push each other in the later ones, which scatters their gains
// however steadily the group slides; slowing them there takes speed that gravity gave. A group that settles has no
// such velocity across gravity, or not together.
// The velocities a solve begins with do not change over its steps, so the judgement by them is made in the first step
// and kept in the first record's drivenTogether as this bit beside the step's verdict.
constexpr hkUint8 contactGroupsDrivenFromStart = 2;

void contactGroupsJudge(hkpVelocityAccumulator* records, int count, const hkVector4& g, int stepIndex, int numSteps) {
    const hkReal gg = g.lengthSquared3();
    // Kept in the first record until the gains below are judged; the first record comes before its group's.
    if (stepIndex == 0) {
        contactGroupsSum(records, count, g, gg,
                         [](const hkpVelocityAccumulator& r) { return r.getStartLinearVelocity(); });
        constexpr hkReal minStartShare = 0.02f;
        for (int i = 1; i < count; ++i)
            if (records[i].contactGroup == i)
                records[i].drivenTogether =
                    contactGroupsMoveTogether(records[i], g, gg, minStartShare * hkReal(numSteps))
                        ? hkUint8(1 | contactGroupsDrivenFromStart)
                        : 0;
    } else {
        for (int i = 1; i < count; ++i)
            if (records[i].contactGroup == i)
                records[i].drivenTogether &= contactGroupsDrivenFromStart;
    }
    contactGroupsSum(records, count, g, gg, [](const hkpVelocityAccumulator& r) {
        hkVector4 gained;
        gained.m_quad = _mm_sub_ps(_mm_sub_ps(r.linearVelocity.m_quad, r.getSumLinearVelocity().m_quad),
                                   r.getStartLinearVelocity().m_quad);
        return gained;
    });
    constexpr hkReal minGainShare = 0.005f;
    const hkReal received = minGainShare * hkReal(stepIndex + 1);
    for (int i = 1; i < count; ++i) {
        hkpVelocityAccumulator& record = records[i];
        if (record.contactGroup == noGroup)
            continue;
        if (record.contactGroup == i) {
            if (!record.drivenTogether)
                record.drivenTogether = contactGroupsMoveTogether(record, g, gg, received) ? 1 : 0;
        } else {
            record.drivenTogether = records[record.contactGroup].drivenTogether;
        }
    }
}

} // namespace

hkpContactGroupLinker::hkpContactGroupLinker(hkpVelocityAccumulator* records)
    : m_records(records), m_count(contactGroupsCountRecords(records)) {
    bool any = false;
    for (int i = 1; i < m_count && !any; ++i)
        any = contactGroupsMayJoin(records[i]);
    // Without a group the records are left as the set-up wrote them, as the passes over record ranges see them.
    m_linking = any && m_count <= noGroup;
    if (!m_linking)
        return;
    for (int i = 1; i < m_count; ++i) {
        records[i].drivenTogether = 0;
        records[i].contactGroup = contactGroupsMayJoin(records[i]) ? hkUint16(i) : noGroup;
    }
}

void hkpContactGroupLinker::addStream(const void* stream) {
    if (m_linking)
        contactGroupsVisitHeaders(static_cast<const hkUint8*>(stream),
                                  [&](int a, int b) { contactGroupsJoin(m_records, m_count, a, b); });
}

void hkpContactGroupLinker::addHeader(int bodyIndexA, int bodyIndexB) {
    if (m_linking)
        contactGroupsJoin(m_records, m_count, bodyIndexA, bodyIndexB);
}

bool hkpContactGroupLinker::finish() {
    if (!m_linking)
        return false;
    hkpVelocityAccumulator* records = m_records;
    // Links point to lower records, so one pass upwards leaves every record on its group's first; then, downwards,
    // the records of a marked group are unlinked before its first record.
    for (int i = 1; i < m_count; ++i)
        if (records[i].contactGroup != noGroup)
            records[i].contactGroup = hkUint16(contactGroupsFind(records, i));
    bool any = false;
    for (int i = m_count - 1; i >= 1; --i) {
        hkpVelocityAccumulator& record = records[i];
        if (record.contactGroup == noGroup)
            continue;
        if (records[record.contactGroup].drivenTogether) {
            if (record.contactGroup == i)
                record.drivenTogether = 0;
            record.contactGroup = noGroup;
        } else {
            any = true;
        }
    }
    return any;
}

bool hkpLinkContactGroups(const void* stream, hkpVelocityAccumulator* records) {
    hkpContactGroupLinker linker(records);
    linker.addStream(stream);
    return linker.finish();
}

void hkpJudgeContactGroups(const hkpSolverInfo& info, int stepIndex, hkpVelocityAccumulator* records) {
    const int count = contactGroupsCountRecords(records);
    const hkVector4& g = info.gravityPerSubStep;
    if (!(g.lengthSquared3() > 0.0f))
        return;
    contactGroupsJudge(records, count, g, stepIndex, info.numSteps);
}
