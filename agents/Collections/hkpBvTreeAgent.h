#pragma once
// The queries of a body against a bounding-volume tree (B): the tree is asked for the children near A's box and
// the query runs against each child the filter lets through, with the agent the dispatcher names for the pair.
class hkAabb;
class hkpCdBody;
class hkpCdBodyPairCollector;
class hkpCdPointCollector;
struct hkpCollisionInput;
struct hkpLinearCastAgentInput;

namespace hkpBvTreeAgent {
// Stops at the first child after which the collector asks for an early out.
void getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                         hkpCdBodyPairCollector& collector);
void getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                          hkpCdPointCollector& collector);
// A's box in B's space grown along the cast path.
void calcCastAabb(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input, hkAabb& boxOut);
void linearCastFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                    hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector);

// The same with the tree as A: the bodies exchanged and the results turned back.
void getPenetrationsFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                hkpCdBodyPairCollector& collector);
void getClosestPointsFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                 hkpCdPointCollector& collector);
void linearCastFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                           hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector);
} // namespace hkpBvTreeAgent
