/*
 * Casts body A along a path against B by repeated closest-point queries, moving A forward each
 * time by the fraction of the path that would close the remaining gap. Both entry points feed one
 * shared loop: linearCastFunc passes the function the dispatcher registers for the two shape
 * types, linearCast passes the agent's own getClosestPoints. Hits go to the cast collector with a
 * path fraction in place of the distance, and a cast that cannot touch reports nothing there.
 */
#include "agents/Agent/hkpIterativeLinearCastAgent.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Query/Collector/PointCollector/hkpSimpleClosestContactCollector.h"
#include "Collide/Shape/hkpShape.h"

#include <functional>

namespace {

using LinearCastQuery =
    std::function<void(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&, hkpCdPointCollector&)>;

void reportLinearCastHit(const hkContactPoint& contact, hkReal fraction, const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                         hkpCdPointCollector& castCollector) {
    hkpCdPoint point{contact, &bodyA, &bodyB};
    point.contact.separatingNormal(3) = fraction;
    castCollector.addCdPoint(point);
}

// The two forms differ only where `member` says: how a start within the early-out distance is reported and
// whether an iteration advances the fraction before or after its convergence test.
void iterativeLinearCast(const LinearCastQuery& query, bool member, const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                         const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                         hkpCdPointCollector* startCollector) {
    // The query must see anything the path could reach.
    hkpCollisionInput local = input;
    // Only the local copy is widened; the start test below still compares with the caller's own
    // tolerance.
    local.tolerance += input.pathLength;
    hkpSimpleClosestContactCollector closest;
    query(bodyA, bodyB, local, closest);
    if (!closest.hasHit)
        return;
    const hkContactPoint start = closest.hitPoint;
    const hkReal d = start.getDistance();
    if (d < input.tolerance && startCollector)
        startCollector->addCdPoint(hkpCdPoint{start, &bodyA, &bodyB});

    // The change of distance over the whole path, negative when approaching. With d = 2 and e = -8
    // the path ends 6 deep, so the cast goes on; with e = -1 a gap of 1 is left and there is no
    // hit.
    const hkReal e = start.getNormal().dot3(input.path);
    if (d + e > 0.0f || e + input.extraPenetrationLimit >= 0.0f)
        return;
    const hkpCollisionAgentConfig defaultConfig;
    const hkpCollisionAgentConfig& config = input.agentConfig ? *input.agentConfig : defaultConfig;
    const hkReal earlyOut = config.linearCastEarlyOutDistance;
    if (d <= earlyOut) {
        // Past the test above a positive d implies e <= -d, so d / -e is defined and at most 1.
        // The static form uses that fraction only to test the collector's early-out and then
        // reports 0.
        if (d <= 0.0f) {
            reportLinearCastHit(start, 0.0f, bodyA, bodyB, castCollector);
        } else if (member) {
            reportLinearCastHit(start, d / -e, bodyA, bodyB, castCollector);
        } else if (!(d / -e > castCollector.earlyOutDistance)) {
            reportLinearCastHit(start, 0.0f, bodyA, bodyB, castCollector);
        }
        return;
    }

    // The same as d / -e: for d = 2 and e = -8 this gives 2 / (2 + 6) = 0.25.
    hkReal f = d / (d - (d + e));
    if (config.linearCastMaxIterations <= 0) {
        reportLinearCastHit(start, f, bodyA, bodyB, castCollector);
        return;
    }
    // movedA points at this transform, so changing its translation moves the body for the next
    // query; the rotation stays that of A.
    hkTransform moved = bodyA.getTransform();
    const hkpCdBody movedA(bodyA.shape, &moved, &bodyA, HK_INVALID_SHAPE_KEY);
    hkContactPoint point = start;
    hkReal reported = f;
    for (int i = 0; i < config.linearCastMaxIterations; i++) {
        // f counts from the start of the path, so each step begins again at A's original position.
        moved.getTranslation() = bodyA.getTransform().getTranslation();
        moved.getTranslation().addMul4(f, input.path);
        closest.reset();
        query(movedA, bodyB, local, closest);
        if (!closest.hasHit)
            return;
        point = closest.hitPoint;
        const hkReal d2 = point.getDistance();
        const hkReal approach = -point.getNormal().dot3(input.path);
        // Not approaching any more, or the rest of the path cannot close the gap.
        if (approach <= 0.0f || f * approach + d2 > approach)
            return;
        // With f = 0.25, approach = 8 and d2 = 1, the step adds 0.125. If d2 is already within the
        // early-out distance, the member form reports 0.375 and the static form 0.25, the fraction
        // where the point was measured.
        if (member) {
            f += d2 / approach;
            if (f > castCollector.earlyOutDistance)
                return;
            reported = f;
            if (d2 <= earlyOut)
                break;
        } else {
            reported = f;
            if (d2 <= earlyOut)
                break;
            f += d2 / approach;
            if (f > castCollector.earlyOutDistance)
                return;
        }
    }
    // Also reached when the iterations run out before converging: the last point found is still
    // reported, with the original A rather than the moved one.
    reportLinearCastHit(point, reported, bodyA, bodyB, castCollector);
}

} // namespace

void hkpIterativeLinearCastAgent::linearCastFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                 const hkpLinearCastAgentInput& input,
                                                 hkpCdPointCollector& castCollector,
                                                 hkpCdPointCollector* startCollector) {
    const hkpCollisionDispatcher& dispatcher = *input.dispatcher;
    const int typeA = bodyA.shape->getType();
    const int typeB = bodyB.shape->getType();
    const int record = input.createPredictiveAgents ? dispatcher.agentTypesPredictive[typeA][typeB]
                                                    : dispatcher.agentTypes[typeA][typeB];
    const hkpCollisionAgentFuncs::GetClosestPointsFunc closestPoints =
        dispatcher.agentFuncs[record].getClosestPointsFunc;
    // A pair without a closest-point function reports no hit.
    if (!closestPoints)
        return;
    iterativeLinearCast(closestPoints, false, bodyA, bodyB, input, castCollector, startCollector);
}

void hkpIterativeLinearCastAgent::linearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                             const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                             hkpCdPointCollector* startCollector) {
    const LinearCastQuery query = [this](const hkpCdBody& a, const hkpCdBody& b, const hkpCollisionInput& in,
                                         hkpCdPointCollector& collector) { getClosestPoints(a, b, in, collector); };
    iterativeLinearCast(query, true, bodyA, bodyB, input, castCollector, startCollector);
}
