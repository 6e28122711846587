#include "agents/Convex/Gsk/hkpGskTimeOfImpact.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Common/Base/Math/SweptTransform/hkMotionState.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Convex/Agent/hkpGskAgentUtil.h"
#include "agents/Convex/Gsk/hkpGskSimplex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace {
// Fields of the quality record read here (indices into its limits).
constexpr int GSK_TOI_MIN_STEP_FACTOR = 2;
constexpr int GSK_TOI_MIN_STEP = 3;
constexpr int GSK_TOI_ACCURACY_FACTOR = 6;
constexpr int GSK_TOI_MIN_TIME_OFFSET = 8;

// A record whose minimum step is 0 may never advance; the advance gives up after this many evaluations.
constexpr int GSK_TOI_MAX_ADVANCES = 1000;
constexpr int GSK_TOI_MAX_REFINEMENTS = 10;
constexpr int GSK_TOI_MAX_CROSSING_ITERATIONS = 10;
// Halvings of an advance in which the normal turned round, down to about 1e-6 of it.
constexpr int GSK_TOI_MAX_TURN_BISECTIONS = 20;
constexpr hkReal GSK_TOI_EPSILON = 1.1920929e-7f;
// Marks the properties of an impact for the contact managers.
constexpr hkReal GSK_TOI_PROPERTIES_MARK = 321.0f;
constexpr int GSK_TOI_PROPERTIES_MARK_WORD = 4;

// The last pose worked out on this thread, with what it was worked out from. A fixed mesh is asked for its pose at
// the same fraction (0) by every check its triangles get, and the pose costs a quaternion interpolation and a
// rotation each time; a swept transform and a fraction equal bit for bit give the same pose.
struct GskToiPoseMemo {
    alignas(16) unsigned char swept[sizeof(hkSweptTransform)] = {};
    hkUint32 fractionBits = 0;
    bool valid = false;
    hkTransform transform;
};
thread_local GskToiPoseMemo gskToiPoseMemo;

void gskToiPoseAt(const hkSweptTransform& st, hkReal startTime, hkReal delta, hkTransform& out) {
    // The swept transform's own fraction for startTime + delta, written as it writes it.
    const hkReal sinceStart = startTime - st.getBaseTime();
    const hkReal f = (sinceStart + delta) * st.getInvDeltaTime();
    GskToiPoseMemo& memo = gskToiPoseMemo;
    const hkUint32 bits = std::bit_cast<hkUint32>(f);
    if (memo.valid && bits == memo.fractionBits && std::memcmp(memo.swept, &st, sizeof(st)) == 0) {
        out = memo.transform;
        return;
    }
    hkSweptTransformCalcTransformAtInterpolationValue(st, f, out);
    // Only a body that stands still over the step asks again for the same fraction.
    if (st.getInvDeltaTime() == 0.0f) {
        std::memcpy(memo.swept, &st, sizeof(st));
        memo.fractionBits = bits;
        memo.transform = out;
        memo.valid = true;
    }
}

// What stays fixed over one check.
struct GskToiStep {
    const hkpConvexShape* shapeA;
    const hkpConvexShape* shapeB;
    const hkMotionState* motionA;
    const hkMotionState* motionB;
    // (s)
    hkReal startTime;
    hkReal deltaTime;
    // B's displacement relative to A over the step (m).
    hkVector4 timInfo;
    // Each body's rotation over the step: axis times angle (rad) in xyz, the angle in w.
    hkVector4 angularA;
    hkVector4 angularB;
    // Trigger and target distances, accuracy (m); the smallest advance (fraction of the step).
    hkReal trigger;
    hkReal target;
    hkReal accuracy;
    hkReal minStep;
    hkReal radiusSum;
};

void gskToiTransformsAt(const GskToiStep& step, hkReal t, hkTransform& a, hkTransform& b) {
    gskToiPoseAt(step.motionA->sweptTransform, step.startTime, t * step.deltaTime, a);
    gskToiPoseAt(step.motionB->sweptTransform, step.startTime, t * step.deltaTime, b);
}

// How fast (m per step) the pair can close along the unit world normal n: translation plus the rim speed of each
// body's rotation.
hkReal gskToiApproachBound(const GskToiStep& step, const hkVector4& n) {
    hkVector4 a;
    a.setCross(step.angularA, n);
    hkVector4 b;
    b.setCross(step.angularB, n);
    return step.timInfo.dot3(n) + a.length3() * step.motionA->objectRadius + b.length3() * step.motionB->objectRadius;
}

// The plane fixed to B and the motion of the step, expressed in A's space at one time of the step.
struct GskToiSweepFrame {
    hkVector4 normal;
    hkVector4 point;
    hkVector4 centreA;
    hkVector4 centreB;
    hkVector4 linear;
    hkVector4 angularA;
    hkVector4 angularB;
};

void gskToiSweepFrameAt(const GskToiStep& step, const hkVector4& planeNormalB, const hkVector4& planePointB, hkReal t,
                        GskToiSweepFrame& frame) {
    hkTransform a;
    hkTransform b;
    gskToiTransformsAt(step, t, a, b);
    const hkRotation& rA = a.getRotation();
    hkVector4 world;
    world.setRotatedDir(b.getRotation(), planeNormalB);
    frame.normal.setRotatedByTranspose(rA, world);
    world.setTransformedPos(b, planePointB);
    frame.point.setTransformedInversePos(a, world);
    frame.centreA = step.motionA->sweptTransform.centerOfMassLocal;
    frame.centreA(3) = 0.0f;
    world.setTransformedPos(b, step.motionB->sweptTransform.centerOfMassLocal);
    frame.centreB.setTransformedInversePos(a, world);
    frame.linear.setRotatedByTranspose(rA, step.timInfo);
    frame.angularA.setRotatedByTranspose(rA, step.angularA);
    frame.angularB.setRotatedByTranspose(rA, step.angularB);
}

hkReal gskToiSweepDistance(const GskToiStep& step, const GskToiSweepFrame& frame, const hkVector4& v) {
    hkVector4 rel;
    rel.setSub4(v, frame.point);
    return frame.normal.dot3(rel) - step.radiusSum;
}

// How fast (m per step) the centre v nears the plane, negative while it approaches.
hkReal gskToiSweepRate(const GskToiSweepFrame& frame, const hkVector4& v) {
    hkVector4 armA;
    armA.setSub4(v, frame.centreA);
    hkVector4 armB;
    armB.setSub4(v, frame.centreB);
    hkVector4 velocityA;
    velocityA.setCross(frame.angularA, armA);
    hkVector4 velocityB;
    velocityB.setCross(frame.angularB, armB);
    velocityA.sub4(frame.linear);
    velocityA.sub4(velocityB);
    return frame.normal.dot3(velocityA);
}

// A's collision spheres swept against a plane fixed to B: the earliest fraction at which a sphere centre comes
// within the target distance of the plane, starting at t0. The buffer holds count + 1 vectors; the centres are
// reordered in it and carry their last distance in w.
struct GskToiVertexSweep {
    const GskToiStep& step;
    const hkVector4& planeNormalB;
    const hkVector4& planePointB;
    hkReal approach;
    hkReal K;
    hkReal invK;
    hkReal best = 1.0f;
    hkVector4 bestCentre;

    GskToiVertexSweep(const GskToiStep& s, const hkVector4& n, const hkVector4& p, hkReal approachBound)
        : step(s), planeNormalB(n), planePointB(p), approach(approachBound) {
        const hkReal angleA = step.angularA(3);
        const hkReal angleB = step.angularB(3);
        K = step.motionA->objectRadius * angleA * angleA + step.motionB->objectRadius * angleB * angleB;
        invK = 1.0f / (K + GSK_TOI_EPSILON);
        bestCentre.setZero4();
    }

    // The centre's crossing between ta (distance da) and tb (distance db, below the target).
    void crossing(const hkVector4& v, hkReal ta, hkReal da, hkReal tb, hkReal db) {
        const hkReal quarter = 0.25f * step.accuracy;
        hkReal result = ta;
        for (int i = 0; i < GSK_TOI_MAX_CROSSING_ITERATIONS; i++) {
            if (da <= step.target || db - da > -quarter)
                break;
            hkReal lambda = (step.target - da) / (db - da);
            // Plain regula falsi stalls at one end; every other iteration is kept off the ends.
            if ((i & 1) == 0)
                lambda = std::clamp(lambda, 0.1f, 0.9f);
            const hkReal tm = ta + lambda * (tb - ta);
            result = tm;
            GskToiSweepFrame frame;
            gskToiSweepFrameAt(step, planeNormalB, planePointB, tm, frame);
            const hkReal dm = gskToiSweepDistance(step, frame, v);
            if (std::fabs(dm - step.target) < quarter)
                break;
            if (dm < step.target) {
                tb = tm;
                db = dm;
            } else {
                ta = tm;
                da = dm;
            }
        }
        if (result < best) {
            best = result;
            bestCentre = v;
        }
    }

    void run(hkVector4* centres, int count, hkReal t0) {
        const hkReal targetStep = std::sqrt(2.0f * (step.target - step.trigger) * invK);
        hkReal t = t0;
        hkReal previous = t0;
        int active = count;
        while (active > 0) {
            GskToiSweepFrame frame;
            gskToiSweepFrameAt(step, planeNormalB, planePointB, t, frame);
            const hkReal h = best - t;
            hkReal next = best;
            int kept = 0;
            for (int i = 0; i < active; i++) {
                const hkVector4 v = centres[i];
                const hkReal dist = gskToiSweepDistance(step, frame, v);
                if (dist > step.target + approach * h)
                    continue;
                const hkReal o = gskToiSweepRate(frame, v);
                if ((dist - step.target) + h * o > 0.5f * h * h * K)
                    continue;
                if (dist < step.target) {
                    if (t == t0) {
                        if (t0 < best) {
                            best = t0;
                            bestCentre = v;
                        }
                    } else {
                        crossing(v, previous, v(3), t, dist);
                    }
                    continue;
                }
                std::swap(centres[i], centres[kept]);
                centres[kept](3) = dist;
                kept++;
                const hkReal q2 = 2.0f * (dist - step.trigger) * invK;
                if (q2 >= 0.0f && q2 <= h * h) {
                    const hkReal Q = std::sqrt(q2);
                    const hkReal bound = o >= 0.0f ? Q + 2.0f * o * invK : std::max(Q, -o * invK);
                    if (bound <= h) {
                        hkReal W = targetStep + bound;
                        if (!(step.minStep < W))
                            W = step.minStep;
                        next = std::min(next, t + W);
                    }
                }
            }
            // A next that does not move past t would repeat this pass for ever.
            if (best < t || kept == 0 || !(next > t))
                break;
            previous = t;
            t = next;
            active = kept;
        }
    }
};

// A's collision spheres from the thread's stack area; released by the destructor.
class GskToiSphereBuffer {
public:
    explicit GskToiSphereBuffer(const hkpConvexShape* shape) : m_count(shape->getNumCollisionSpheres()) {
        if (m_count <= 0)
            return;
        m_data = static_cast<hkVector4*>(
            hkThreadMemory::getInstance().allocateStack((m_count + 1) * int(sizeof(hkVector4))));
    }
    ~GskToiSphereBuffer() {
        if (m_data)
            hkThreadMemory::getInstance().deallocateStack(m_data);
    }
    GskToiSphereBuffer(const GskToiSphereBuffer&) = delete;
    GskToiSphereBuffer& operator=(const GskToiSphereBuffer&) = delete;

    bool valid() const { return m_data != nullptr; }
    // Runs a sweep over fresh copies of the centres (an earlier sweep reordered them and wrote its distances).
    void sweep(const hkpConvexShape* shape, GskToiVertexSweep& sweep, hkReal t0) {
        if (!m_data)
            return;
        const hkVector4* spheres = shape->getCollisionSpheres(m_data);
        if (spheres != m_data)
            std::memcpy(static_cast<void*>(m_data), spheres, sizeof(hkVector4) * m_count);
        sweep.run(m_data, m_count, t0);
    }

private:
    int m_count;
    hkVector4* m_data = nullptr;
};

// One evaluation of the features at a fraction of the step.
struct GskToiEvaluation {
    hkReal t;
    // A's space at t: unit normal from B towards A with the core distance in w, and the closest point on A's core.
    hkVector4 normal;
    hkVector4 pointOnA;
    hkTransform transformA;
    hkTransform transformB;
    // Surface distance (m).
    hkReal distance;
};

void gskToiSearch(const GskToiStep& step, hkpGskSimplex& simplex, hkReal t, GskToiEvaluation& eval) {
    eval.t = t;
    gskToiTransformsAt(step, t, eval.transformA, eval.transformB);
    hkTransform aTb;
    aTb.setMulInverseMul(eval.transformA, eval.transformB);
    simplex.findClosestFeatures(step.shapeA, step.shapeB, aTb, eval.normal);
    hkVector4 pair[2];
    simplex.getClosestPoint(eval.normal, pair);
    eval.pointOnA = pair[1];
    eval.distance = eval.normal(3) - step.radiusSum;
}

// The same features re-measured at t without a search; the last normal decides their side.
void gskToiRecompute(const GskToiStep& step, hkpGskSimplex& simplex, hkReal t, GskToiEvaluation& eval) {
    eval.t = t;
    gskToiTransformsAt(step, t, eval.transformA, eval.transformB);
    hkTransform aTb;
    aTb.setMulInverseMul(eval.transformA, eval.transformB);
    for (int i = 0; i < simplex.dimB; i++)
        simplex.verticesBInA[i].setTransformedPos(aTb, simplex.verticesB[i]);
    const hkVector4 reference = eval.normal;
    hkpGskComputeContactFromFeatures(simplex.verticesA, simplex.verticesBInA, simplex.dimA, simplex.dimB, reference,
                                     eval.pointOnA, eval.normal);
    eval.distance = eval.normal(3) - step.radiusSum;
}

// The normal component (m per step) of A's point P relative to B's, both moving with their bodies.
hkReal gskToiSeparatingVelocity(const GskToiStep& step, const hkVector4& n, const hkVector4& P,
                                const hkTransform& transformA, const hkTransform& transformB, bool conservative) {
    hkVector4 cA;
    cA.setTransformedPos(transformA, step.motionA->sweptTransform.centerOfMassLocal);
    hkVector4 cB;
    cB.setTransformedPos(transformB, step.motionB->sweptTransform.centerOfMassLocal);
    hkVector4 arm;
    hkVector4 velocity;
    arm.setSub4(P, cA);
    velocity.setCross(step.angularA, arm);
    hkReal a = n.dot3(velocity);
    arm.setSub4(P, cB);
    velocity.setCross(step.angularB, arm);
    hkReal b = n.dot3(velocity);
    if (conservative) {
        // Rotation is only sampled at T: assume each side approaches a fifth faster or separates a fifth slower.
        a = a <= 0.0f ? a * 1.2f : a / 1.2f;
        b = b >= 0.0f ? b * 1.2f : b / 1.2f;
    }
    return a - n.dot3(step.timInfo) - b;
}

// The weld of a triangle on either side, with the transforms at the impact; the normal is turned for a triangle A.
int gskToiWeld(const GskToiStep& step, const hkpGskCache& features, const GskToiEvaluation& eval, hkVector4& position,
               hkVector4& normal) {
    if (step.shapeB->getType() == HK_SHAPE_TRIANGLE) {
        hkpVertexId ids[3] = {0xFFFF, 0xFFFF, 0xFFFF};
        hkUint8 num = std::min<hkUint8>(features.dimB, 3);
        std::memcpy(ids, features.vertexIds + features.dimA, sizeof(hkpVertexId) * num);
        return step.shapeB->weldContactPoint(ids, num, position, &eval.transformB, step.shapeA, &eval.transformA,
                                             normal);
    }
    if (step.shapeA->getType() == HK_SHAPE_TRIANGLE) {
        hkpVertexId ids[3] = {0xFFFF, 0xFFFF, 0xFFFF};
        hkUint8 num = std::min<hkUint8>(features.dimA, 3);
        std::memcpy(ids, features.vertexIds, sizeof(hkpVertexId) * num);
        for (int k = 0; k < 3; k++)
            normal(k) = -normal(k);
        const int result =
            step.shapeA->weldContactPoint(ids, num, position, &eval.transformA, step.shapeB, &eval.transformB, normal);
        for (int k = 0; k < 3; k++)
            normal(k) = -normal(k);
        return result;
    }
    return hkpConvexShape::WELD_RESULT_ACCEPT_CONTACT_POINT_UNMODIFIED;
}
} // namespace

void hkpGskCheckTimeOfImpact(const hkpAgent3ProcessInput& input, hkReal allowedPenetrationDepth, hkReal triggerDistance,
                             hkReal targetDistance, hkpGskCache& cache, const hkVector4& separatingNormal,
                             hkpProcessCollisionOutput& output) {
    const hkpProcessCollisionInput& processInput = *input.input;
    const hkpCollisionQualityRecord& quality = *processInput.collisionQualityInfo;
    const hkpStepInfo& stepInfo = processInput.stepInfo;
    const hkReal p = allowedPenetrationDepth;

    GskToiStep step;
    step.shapeA = static_cast<const hkpConvexShape*>(input.bodyA->shape);
    step.shapeB = static_cast<const hkpConvexShape*>(input.bodyB->shape);
    step.motionA = input.bodyA->getMotionState();
    step.motionB = input.bodyB->getMotionState();
    step.startTime = stepInfo.startTime;
    step.deltaTime = stepInfo.deltaTime;
    step.timInfo = input.timInfo;
    step.timInfo(3) = 0.0f;
    step.angularA.setMul4(step.motionA->sweptTransform.getInvDeltaTime() * stepInfo.deltaTime,
                          step.motionA->deltaAngle);
    step.angularB.setMul4(step.motionB->sweptTransform.getInvDeltaTime() * stepInfo.deltaTime,
                          step.motionB->deltaAngle);
    step.trigger = triggerDistance;
    step.target = targetDistance;
    step.accuracy = quality.limits[GSK_TOI_ACCURACY_FACTOR] * p;
    step.minStep =
        std::max(quality.limits[GSK_TOI_MIN_STEP], p * quality.limits[GSK_TOI_MIN_STEP_FACTOR]) * stepInfo.invDeltaTime;
    step.radiusSum = step.shapeA->radius + step.shapeB->radius;
    const hkReal m = step.trigger;
    const hkReal m2 = step.target;
    const hkReal accuracy = step.accuracy;

    hkpGskSimplex simplex;
    hkpGskAgentLoadSimplex(cache, step.shapeA, step.shapeB, 0, simplex);
    bool featuresChanged = false;
    bool lastSearchChanged = false;
    auto search = [&](hkReal t, GskToiEvaluation& eval) {
        simplex.cacheChanged = 0;
        gskToiSearch(step, simplex, t, eval);
        lastSearchChanged = simplex.cacheChanged != 0;
        featuresChanged = featuresChanged || lastSearchChanged;
    };

    // Taken at the first refinement, given back on every way out (the destructor).
    alignas(GskToiSphereBuffer) unsigned char sphereStorage[sizeof(GskToiSphereBuffer)];
    GskToiSphereBuffer* spheres = nullptr;
    struct SphereRelease {
        GskToiSphereBuffer*& buffer;
        ~SphereRelease() {
            if (buffer)
                buffer->~GskToiSphereBuffer();
        }
    } sphereRelease{spheres};
    auto finish = [&]() {
        if (featuresChanged)
            simplex.storeInCache(cache);
    };

    // Phase 1: advance conservatively until the pair comes within the target distance.
    GskToiEvaluation eval;
    eval.t = 0.0f;
    eval.distance = separatingNormal(3);
    hkVector4 worldNormal = separatingNormal;
    worldNormal(3) = 0.0f;
    hkReal earlierT = 0.0f;
    hkReal earlierD = eval.distance;
    const bool startedInside = eval.distance <= m2 + accuracy;
    bool passedThrough = false;
    if (!startedInside) {
        bool evaluated = false;
        bool refineAllowed = true;
        hkVector4 planeNormalB;
        hkVector4 planePointB;
        for (int advance = 0;; advance++) {
            const hkReal t = eval.t;
            const hkReal d = eval.distance;
            const hkReal r = 1.0f - t;
            const hkReal s = gskToiApproachBound(step, worldNormal);
            if (advance == GSK_TOI_MAX_ADVANCES || !(r > 0.0f) || !(s > 0.0f) || !(d - s * r <= m))
                return finish();
            hkReal u = (d - m) / s;
            const hkReal linear = step.timInfo.dot3(worldNormal);
            if (u < 0.2f && linear < s - linear && evaluated && refineAllowed) {
                if (!spheres) {
                    spheres = new (sphereStorage) GskToiSphereBuffer(step.shapeA);
                    if (!spheres->valid())
                        refineAllowed = false;
                }
                if (refineAllowed) {
                    GskToiVertexSweep sweep(step, planeNormalB, planePointB, s);
                    spheres->sweep(step.shapeA, sweep, t);
                    const hkReal reach = sweep.best - t;
                    if (2.0f * u > reach)
                        refineAllowed = false;
                    u = std::max(u, reach);
                }
            }
            if (!(t + u < 1.0f))
                return finish();
            u = std::max(u, step.minStep);
            earlierT = t;
            earlierD = d;
            const hkVector4 earlierNormal = worldNormal;
            search(std::min(t + u, 1.0f), eval);
            evaluated = true;
            worldNormal.setRotatedDir(eval.transformA.getRotation(), eval.normal);
            if (worldNormal.dot3(earlierNormal) < 0.0f) {
                // A normal turned round within the advance: A went either through B (a triangle measures the same
                // from both faces) or past an edge or corner of it. Find where it turns: A went through only if
                // it is within the target there.
                hkReal notTurnedT = t;
                hkReal notTurnedD = d;
                hkReal turnedT = eval.t;
                for (int i = 0; i < GSK_TOI_MAX_TURN_BISECTIONS; i++) {
                    const hkReal mid = 0.5f * (notTurnedT + turnedT);
                    if (!(mid > notTurnedT && mid < turnedT))
                        break;
                    search(mid, eval);
                    worldNormal.setRotatedDir(eval.transformA.getRotation(), eval.normal);
                    if (worldNormal.dot3(earlierNormal) < 0.0f) {
                        turnedT = mid;
                    } else {
                        notTurnedT = mid;
                        notTurnedD = eval.distance;
                    }
                }
                if (eval.t != turnedT)
                    search(turnedT, eval);
                worldNormal.setRotatedDir(eval.transformA.getRotation(), eval.normal);
                if (std::min(notTurnedD, eval.distance) <= m2 + accuracy) {
                    // Through: the distance from the far face is no gap. Measure along the side A came from.
                    eval.normal.setRotatedByTranspose(eval.transformA.getRotation(), earlierNormal);
                    gskToiRecompute(step, simplex, eval.t, eval);
                    passedThrough = true;
                    break;
                }
            }
            planeNormalB.setRotatedByTranspose(eval.transformB.getRotation(), worldNormal);
            planePointB = simplex.verticesB[0];
            planePointB(3) = 0.0f;
            if (eval.distance <= m2 + accuracy)
                break;
        }
    }

    // Phase 2: narrow the bracket down to the target distance.
    hkReal laterT = eval.t;
    hkReal laterD = eval.distance;
    if (startedInside) {
        earlierT = laterT;
        earlierD = laterD;
    }
    const bool searchInRefinement = (startedInside || lastSearchChanged) && !passedThrough;
    hkReal impactT = laterT;
    for (int i = 0; i < GSK_TOI_MAX_REFINEMENTS; i++) {
        hkReal fraction;
        const hkReal spread = laterD - earlierD;
        // A collapsed or flat bracket has no slope to follow.
        if (earlierT == laterT || spread == 0.0f || std::fabs(spread) < accuracy) {
            fraction = 0.5f;
        } else {
            if (std::fabs(laterD - m2) <= accuracy)
                break;
            fraction = std::clamp((m2 - earlierD) / spread, 0.1f, 0.9f);
        }
        const hkReal tn = earlierT * (1.0f - fraction) + laterT * fraction;
        if (searchInRefinement) {
            search(tn, eval);
        } else {
            gskToiRecompute(step, simplex, tn, eval);
        }
        const hkReal dn = eval.distance;
        if (std::fabs(dn - m2) < accuracy || earlierT == laterT) {
            laterT = tn;
            laterD = dn;
            break;
        }
        if (dn < m2) {
            laterT = tn;
            laterD = dn;
        } else {
            earlierT = tn;
            earlierD = dn;
        }
    }
    impactT = laterT;

    // Phase 3: the impact.
    // The record holds seconds per metre (1 / ((k - 1) x the expected maximum speed)): scaled by the allowed
    // penetration it is the time in which a body at that speed covers 1/(k-1) of it. Read as seconds it would blind
    // the check to the last 1/400 s of every step with the defaults, and a fast body meeting a wall there passes it.
    const hkReal minTimeOffset = p * quality.limits[GSK_TOI_MIN_TIME_OFFSET];
    const hkReal T = stepInfo.startTime + std::max(impactT * stepInfo.deltaTime, minTimeOffset);
    if (!(T < output.toi.time) || !(T < stepInfo.endTime - minTimeOffset))
        return finish();
    const hkReal fractionT = (T - stepInfo.startTime) * stepInfo.invDeltaTime;
    if (eval.t != fractionT)
        gskToiRecompute(step, simplex, fractionT, eval);

    hkContactPoint point;
    {
        hkVector4 onB = eval.pointOnA;
        onB.addMul4(step.shapeB->radius - eval.normal(3), eval.normal);
        point.position.setTransformedPos(eval.transformA, onB);
        point.separatingNormal.setRotatedDir(eval.transformA.getRotation(), eval.normal);
        point.separatingNormal(3) = eval.distance;
    }

    hkpGskCache features = cache;
    simplex.storeInCache(features);

    hkContactPoint welded = point;
    const int weld = gskToiWeld(step, features, eval, welded.position, welded.separatingNormal);
    if (weld == hkpConvexShape::WELD_RESULT_REJECT_CONTACT_POINT) {
        if (quality.weldRejection)
            return finish();
    } else {
        point = welded;
    }
    const bool modified = weld == hkpConvexShape::WELD_RESULT_ACCEPT_CONTACT_POINT_MODIFIED;

    hkReal v =
        gskToiSeparatingVelocity(step, point.separatingNormal, point.position, eval.transformA, eval.transformB, false);
    if (modified && v > -GSK_TOI_EPSILON) {
        // The welded normal may let a vertex of A reach B's plane earlier in the step than the features say.
        hkVector4 normalB;
        normalB.setRotatedByTranspose(eval.transformB.getRotation(), point.separatingNormal);
        hkVector4 pointB = simplex.verticesB[0];
        pointB(3) = 0.0f;
        GskToiVertexSweep sweep(step, normalB, pointB, gskToiApproachBound(step, point.separatingNormal));
        GskToiSphereBuffer own(step.shapeA);
        own.sweep(step.shapeA, sweep, fractionT);
        if (sweep.best < 1.0f) {
            hkVector4 centre = sweep.bestCentre;
            centre(3) = 0.0f;
            point.position.setTransformedPos(eval.transformA, centre);
        }
    }
    if (laterT > earlierT) {
        const hkReal slope = (laterD - earlierD) / (laterT - earlierT);
        if (v > slope) {
            if (slope > 1.2f * v) {
                v = std::min(slope, 0.0f);
            } else {
                v = std::min(gskToiSeparatingVelocity(step, point.separatingNormal, point.position, eval.transformA,
                                                      eval.transformB, true),
                             0.0f);
            }
        }
    }
    v *= stepInfo.invDeltaTime;

    hkpContactPointProperties properties;
    std::memset(&properties, 0, sizeof(properties));
    properties.words[GSK_TOI_PROPERTIES_MARK_WORD] = std::bit_cast<hkUint32>(GSK_TOI_PROPERTIES_MARK);

    finish();
    if (input.contactMgr->addToi(*input.bodyA, *input.bodyB, processInput, output, T, point, &features, v,
                                 properties) != 0)
        return;
    if (output.toi.time < HK_AABB_EMPTY_BOUND)
        input.contactMgr->removeToi(*output.constraintOwner, output.toi.properties);
    output.toi.contactPoint = point;
    output.toi.time = T;
    output.toi.separatingVelocity = v;
    output.toi.gskCache = features;
    output.toi.properties = properties;
}
