/*
 * Thins the contact points that the children of one pass write into a shared output, keeping for
 * each plane the points that bound its contact area and the deepest one. childWrote runs after a
 * child has written: it notes which agent owns the new records, drops those that repeat an earlier
 * child's point, and reduces the whole set once it has grown enough. Both paths mark records in a
 * keep array and hand it to release, which takes each dropped point back from its agent and the
 * contact manager. compact then closes the gaps, so records, owners and the potential contact
 * lists stay in step.
 */
#include "agents/Machine/1n/hkpAgent1nSupportPoints.h"

#include "Collide/Agent/hkpContactMgr.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr int MAX_RECORDS = hkpProcessCollisionOutput::MAX_CONTACT_POINTS;
// The same test the container's conflict rule uses for points of one plane.
constexpr hkReal SAME_NORMAL = 0.9999f;
// Directions lie 22.5 degrees apart, so one group of points keeps at most 17: the farthest in each
// direction plus the deepest. One point often wins several directions, which makes the usual
// number smaller.
constexpr int NUM_DIRECTIONS = 16;
// Points nearer than this (m) are one support.
constexpr hkReal SAME_PLACE_SQUARED = 1e-3f * 1e-3f;

struct SupportPlaneAxes {
    hkReal u[3];
    hkReal v[3];
};

void supportCross(const hkReal* a, const hkReal* b, hkReal* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Two unit axes across the normal.
SupportPlaneAxes supportAxesAcross(const hkVector4& normal) {
    const hkReal n[3] = {normal(0), normal(1), normal(2)};
    int smallest = 0;
    for (int k = 1; k < 3; k++)
        if (std::fabs(n[k]) < std::fabs(n[smallest]))
            smallest = k;
    // Crossing with the coordinate axis the normal leans on least keeps the product well away from
    // zero length, so the division below holds for any unit normal. For n = (0, 0, 1), e is (1, 0,
    // 0), which gives u = (0, 1, 0) and v = (-1, 0, 0).
    hkReal e[3] = {0.0f, 0.0f, 0.0f};
    e[smallest] = 1.0f;
    SupportPlaneAxes axes;
    supportCross(n, e, axes.u);
    const hkReal length = std::sqrt(axes.u[0] * axes.u[0] + axes.u[1] * axes.u[1] + axes.u[2] * axes.u[2]);
    for (hkReal& c : axes.u)
        c /= length;
    supportCross(n, axes.u, axes.v);
    return axes;
}
} // namespace

// Each point not yet grouped opens a group and takes in later ungrouped points whose normal is
// within about 0.8 degrees of its own. Comparison is with that first normal, not between members,
// so the order of the points can affect the grouping.
void hkpAgent1nMarkSupportPoints(const hkContactPoint* const* points, int numPoints, bool* keep) {
    numPoints = std::clamp(numPoints, 0, MAX_RECORDS);
    bool grouped[MAX_RECORDS];
    for (int i = 0; i < numPoints; i++) {
        keep[i] = false;
        grouped[i] = false;
    }
    static const auto directions = [] {
        struct {
            hkReal c[NUM_DIRECTIONS];
            hkReal s[NUM_DIRECTIONS];
        } table;
        for (int d = 0; d < NUM_DIRECTIONS; d++) {
            const double angle = 2.0 * 3.14159265358979323846 * d / NUM_DIRECTIONS;
            table.c[d] = hkReal(std::cos(angle));
            table.s[d] = hkReal(std::sin(angle));
        }
        return table;
    }();
    for (int first = 0; first < numPoints; first++) {
        if (grouped[first])
            continue;
        const hkVector4 normal = points[first]->getNormal();
        const SupportPlaneAxes axes = supportAxesAcross(normal);
        int deepest = first;
        int farthest[NUM_DIRECTIONS];
        hkReal reach[NUM_DIRECTIONS];
        // The opening point stands in for every direction, so each index is valid even if no point
        // passes the normal test.
        std::fill(farthest, farthest + NUM_DIRECTIONS, first);
        std::fill(reach, reach + NUM_DIRECTIONS, -std::numeric_limits<hkReal>::max());
        for (int i = first; i < numPoints; i++) {
            if (grouped[i] || !(points[i]->getNormal().dot3(normal) > SAME_NORMAL))
                continue;
            grouped[i] = true;
            const hkVector4& p = points[i]->getPosition();
            const hkReal x = p(0) * axes.u[0] + p(1) * axes.u[1] + p(2) * axes.u[2];
            const hkReal y = p(0) * axes.v[0] + p(1) * axes.v[1] + p(2) * axes.v[2];
            for (int d = 0; d < NUM_DIRECTIONS; d++) {
                const hkReal r = x * directions.c[d] + y * directions.s[d];
                // On a tie the earlier point stays, so points with equal reach do not both get
                // kept for one direction.
                if (r > reach[d]) {
                    farthest[d] = i;
                    reach[d] = r;
                }
            }
            // A smaller distance means deeper. The deepest point may lie inside the outline, where
            // no direction would pick it.
            if (points[i]->getDistance() < points[deepest]->getDistance())
                deepest = i;
        }
        keep[deepest] = true;
        for (int d = 0; d < NUM_DIRECTIONS; d++)
            keep[farthest[d]] = true;
    }
}

// The output's write position at construction becomes record 0, so this object has to exist before
// the first child writes. Records the caller had already placed stay outside every index used
// here.
hkpAgent1nSupportPoints::hkpAgent1nSupportPoints(hkpProcessCollisionOutput& output, hkpPotentialContacts* potential,
                                                 hkpContactMgr* contactMgr, const hkpCollisionDispatcher* dispatcher)
    : m_output(output), m_potential(potential), m_contactMgr(contactMgr), m_dispatcher(dispatcher),
      m_firstRecord(output.firstFreeContactPoint) {}

// first is the write position from before the child ran; everything from there to the current end
// is assigned to this entry. The entry and data are used again when a later child triggers a
// release, so they must still be valid then.
void hkpAgent1nSupportPoints::childWrote(const hkpProcessCdPoint* first, hkpAgentEntry* entry, hkpAgentData* data) {
    const int end = int(m_output.firstFreeContactPoint - m_firstRecord);
    const int firstNew = std::max(int(first - m_firstRecord), 0);
    for (int i = firstNew; i < end; i++)
        m_owners[i] = {entry, data};
    // The first records of the pass have nothing earlier to repeat, and a child that wrote nothing
    // leaves firstNew equal to end.
    if (firstNew > 0 && firstNew < end)
        dropCoincident(firstNew);
    if (int(m_output.firstFreeContactPoint - m_firstRecord) < m_reduceAt)
        return;
    reduce();
    // Points that no rule could drop (many normals, or agents that keep their own) do not bring the next
    // reduction forward to every child.
    m_reduceAt = std::max(REDUCE_AT, int(m_output.firstFreeContactPoint - m_firstRecord) + REDUCE_AT / 2);
}

void hkpAgent1nSupportPoints::reduce() {
    const int n = int(m_output.firstFreeContactPoint - m_firstRecord);
    const hkContactPoint* points[MAX_RECORDS] = {};
    bool keep[MAX_RECORDS];
    for (int i = 0; i < n; i++)
        points[i] = &m_firstRecord[i].contact;
    hkpAgent1nMarkSupportPoints(points, n, keep);
    release(keep, n);
}

// Tests records from first onward against those before it, so the older point stays and two points
// of the same child are never compared. With equal normals, points 0.6 mm apart give 3.6e-7, below
// 1e-6, and the newer is marked; at 2 mm both stay.
void hkpAgent1nSupportPoints::dropCoincident(int first) {
    const int n = int(m_output.firstFreeContactPoint - m_firstRecord);
    bool keep[MAX_RECORDS];
    bool any = false;
    for (int i = 0; i < n; i++) {
        keep[i] = true;
        if (i < first)
            continue;
        const hkContactPoint& p = m_firstRecord[i].contact;
        for (int j = 0; j < first && keep[i]; j++) {
            const hkContactPoint& q = m_firstRecord[j].contact;
            hkVector4 d;
            d.setSub4(p.getPosition(), q.getPosition());
            keep[i] = !(q.getNormal().dot3(p.getNormal()) > SAME_NORMAL && d.lengthSquared3() < SAME_PLACE_SQUARED);
        }
        any = any || !keep[i];
    }
    if (any)
        release(keep, n);
}

// keep is a request: a record whose point cannot be taken back is switched to kept here, before
// compact reads the array.
void hkpAgent1nSupportPoints::release(bool* keep, int n) {
    int potentialIndex[MAX_RECORDS];
    for (int i = 0; i < n; i++)
        potentialIndex[i] = -1;
    const int numPotential = m_potential ? m_potential->getNumPotentialContacts() : 0;
    for (int k = 0; k < numPotential; k++) {
        // Potential contacts may also point at records from before this pass; their index is
        // negative and they are skipped.
        const long i = m_potential->potentialContacts[k].contactPoint - m_firstRecord;
        if (i >= 0 && i < n)
            potentialIndex[i] = k;
    }
    for (int i = 0; i < n; i++) {
        if (keep[i])
            continue;
        const Owner& owner = m_owners[i];
        const auto removePoint =
            owner.entry ? m_dispatcher->agent3Funcs[owner.entry->agentType].removePointFunc : nullptr;
        const hkContactPointId id = hkContactPointId(m_firstRecord[i].contactPointId);
        // Only a point the pass can take back from both its agent and the manager goes.
        if (!removePoint || (potentialIndex[i] < 0 && id == HK_INVALID_CONTACT_POINT)) {
            keep[i] = true;
            continue;
        }
        // A point still listed as potential has no id in the manager yet, so its reservation is
        // returned and the agent is called with the invalid id. Any other point is removed from
        // both by its id.
        if (potentialIndex[i] >= 0) {
            m_contactMgr->reserveContactPoints(-1);
            removePoint(owner.entry, owner.data, HK_INVALID_CONTACT_POINT);
        } else {
            m_contactMgr->removeContactPoint(id, *m_output.constraintOwner);
            removePoint(owner.entry, owner.data, id);
        }
    }
    compact(keep, n);
}

// Slides kept records down in order. With keep = {1, 0, 1, 1}, newIndex becomes {0, -1, 1, 2} and
// the output ends after three records. The target never passes the source, so no record is
// overwritten before it is read.
void hkpAgent1nSupportPoints::compact(const bool* keep, int numRecords) {
    int newIndex[MAX_RECORDS];
    int kept = 0;
    for (int i = 0; i < numRecords; i++) {
        newIndex[i] = keep[i] ? kept : -1;
        if (!keep[i])
            continue;
        if (kept != i) {
            m_firstRecord[kept] = m_firstRecord[i];
            // Owners move with their records; otherwise a later release would call the wrong
            // agent.
            m_owners[kept] = m_owners[i];
        }
        kept++;
    }
    m_output.firstFreeContactPoint = m_firstRecord + kept;
    if (!m_potential)
        return;
    // Records before the pass's first belong to the caller and did not move.
    auto moved = [&](hkpProcessCdPoint* record) -> hkpProcessCdPoint* {
        const long i = record - m_firstRecord;
        if (i < 0 || i >= numRecords)
            return record;
        return newIndex[i] < 0 ? nullptr : m_firstRecord + newIndex[i];
    };
    // Both lists hold pointers into the records, so each is filtered in place: entries of dropped
    // records vanish and the rest are redirected to the new position.
    hkpPotentialContact* to = m_potential->potentialContacts;
    for (hkpPotentialContact* from = to; from < m_potential->firstFreePotentialContact; from++) {
        if (hkpProcessCdPoint* record = moved(from->contactPoint)) {
            *to = *from;
            to->contactPoint = record;
            to++;
        }
    }
    m_potential->firstFreePotentialContact = to;
    hkpProcessCdPoint** representative = m_potential->representativeContacts;
    for (hkpProcessCdPoint** from = representative; from < m_potential->firstFreeRepresentativeContact; from++)
        if (hkpProcessCdPoint* record = moved(*from))
            *representative++ = record;
    m_potential->firstFreeRepresentativeContact = representative;
}
