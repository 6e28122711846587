#pragma once
// The linear cast of a body against a MOPP tree (B): A's box is swept along the path through the tree's code, and
// the body is cast against each child the swept box can reach, so only children near the path are visited and a
// hit cuts the rest of the walk short. The other queries of a MOPP tree are the bounding-volume tree's.
class hkpCdBody;
class hkpCdPointCollector;
struct hkpLinearCastAgentInput;

namespace hkpMoppAgent {
void linearCastFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                    hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector);
// The tree is A: the bodies exchanged, the path reversed and the hits turned back.
void linearCastFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                           hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector);
} // namespace hkpMoppAgent
