#pragma once
// Keeps every pair reported by a query, each as the roots of the two body chains with the bodies' own keys.
#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"
#include "Collide/Shape/hkpShapeKey.h"
#include "Common/Base/Container/Array/hkArray.h"

class hkpCollidable;

class hkpAllCdBodyPairCollector : public hkpCdBodyPairCollector {
public:
    struct RootCdBodyPair {
        const hkpCollidable* rootCollidableA;
        hkpShapeKey shapeKeyA;
        const hkpCollidable* rootCollidableB;
        hkpShapeKey shapeKeyB;
    };

    void addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB) override;
    // Empties the pairs and clears earlyOut.
    void reset() override;

    const hkArray<RootCdBodyPair>& getPairs() const { return pairs; }

private:
    hkArray<RootCdBodyPair> pairs;
};
