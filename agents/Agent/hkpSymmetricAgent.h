#pragma once
// One agent class written for the shape types (X, Y) also serves (Y, X): these wrappers keep T's object layout and
// exchange A and B in every call, turning the results back round for the caller.
#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionAgent.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpSymmetricAgentFlipCollector.h"
#include "agents/Agent/hkpIterativeLinearCastAgent.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"

#include <type_traits>

// The cache as the other body sees it: the two halves of the simplex exchanged.
void hkpSymmetricAgentFlipGskCache(hkpGskCache& cache);
// Turns round what an agent run with A and B exchanged wrote: the records from `first` on, and the impact when the
// time of impact moved from `toiTime`.
void hkpSymmetricAgentFlipProcessOutput(hkpProcessCollisionOutput& output, hkpProcessCdPoint* first, hkReal toiTime);

// cast(B, A) with the path reversed and the hits moved back onto the caller's path. The whole input is copied; only
// the path changes sign.
template <typename Cast>
void hkpSymmetricAgentFlippedLinearCast(Cast cast, const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                        const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                        hkpCdPointCollector* startCollector) {
    hkpLinearCastAgentInput flippedInput = input;
    flippedInput.path.setNeg4(input.path);
    hkpSymmetricAgentFlipCastCollector flippedCast(input.path, castCollector);
    if (startCollector) {
        hkpSymmetricAgentFlipCastCollector flippedStart(input.path, *startCollector);
        cast(bodyB, bodyA, flippedInput, flippedCast, &flippedStart);
    } else {
        cast(bodyB, bodyA, flippedInput, flippedCast, nullptr);
    }
}

// T's linear cast with the path reversed and the hits moved back onto the caller's path.
template <typename T> class hkpSymmetricAgentLinearCast : public T {
public:
    using T::T;

    void linearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                    hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) override {
        // An iterative cast asks this object's closest points, which the wrapper already turns round: flipping the
        // cast as well would hand T its bodies the wrong way round.
        if constexpr (std::is_base_of_v<hkpIterativeLinearCastAgent, T>) {
            T::linearCast(bodyA, bodyB, input, castCollector, startCollector);
        } else {
            flippedLinearCast([this](const hkpCdBody& a, const hkpCdBody& b, const hkpLinearCastAgentInput& in,
                                     hkpCdPointCollector& c, hkpCdPointCollector* s) { T::linearCast(a, b, in, c, s); },
                              bodyA, bodyB, input, castCollector, startCollector);
        }
    }

    // The registration functions of a flipped record; they call T's static queries.
    static void linearCastFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                      const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                      hkpCdPointCollector* startCollector) {
        flippedLinearCast(T::staticLinearCast, bodyA, bodyB, input, castCollector, startCollector);
    }

protected:
    template <typename Cast>
    static void flippedLinearCast(Cast cast, const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                  const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                  hkpCdPointCollector* startCollector) {
        hkpSymmetricAgentFlippedLinearCast(cast, bodyA, bodyB, input, castCollector, startCollector);
    }
};

template <typename T> class hkpSymmetricAgent : public hkpSymmetricAgentLinearCast<T> {
public:
    using hkpSymmetricAgentLinearCast<T>::hkpSymmetricAgentLinearCast;

    void getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                         hkpCdBodyPairCollector& collector) override {
        hkpSymmetricAgentFlipBodyCollector flipped(collector);
        T::getPenetrations(bodyB, bodyA, input, flipped);
    }
    void getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                          hkpCdPointCollector& collector) override {
        hkpSymmetricAgentFlipCollector flipped(collector);
        T::getClosestPoints(bodyB, bodyA, input, flipped);
    }
    // Flips exactly the records T added, and the impact T found.
    void processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                          hkpProcessCollisionOutput& output) override {
        hkpProcessCdPoint* const first = output.firstFreeContactPoint;
        const hkReal toiTime = output.toi.time;
        T::processCollision(bodyB, bodyA, input, output);
        hkpSymmetricAgentFlipProcessOutput(output, first, toiTime);
    }
    void updateShapeCollectionFilter(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpConstraintOwner& constraintOwner) override {
        T::updateShapeCollectionFilter(bodyB, bodyA, input, constraintOwner);
    }

    // The flip collector starts with every distance of interest: the caller's early-out only holds once it has
    // seen a point the caller's way round.
    static void getClosestPointsFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                            const hkpCollisionInput& input, hkpCdPointCollector& collector) {
        hkpSymmetricAgentFlipCollector flipped(collector);
        T::staticGetClosestPoints(bodyB, bodyA, input, flipped);
    }
    static void getPenetrationsFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                           const hkpCollisionInput& input, hkpCdBodyPairCollector& collector) {
        hkpSymmetricAgentFlipBodyCollector flipped(collector);
        T::staticGetPenetrations(bodyB, bodyA, input, flipped);
    }
};
