/*
 * Records each reported pair by value, without merging duplicates.
 */
#include "Collide/Query/Collector/BodyPairCollector/hkpAllCdBodyPairCollector.h"
#include "Collide/Agent/Collidable/hkpCdBody.h"

void hkpAllCdBodyPairCollector::addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB) {
    pairs.pushBack({bodyA.getRootCollidable(), bodyA.shapeKey, bodyB.getRootCollidable(), bodyB.shapeKey});
}

void hkpAllCdBodyPairCollector::reset() {
    pairs.clear();
    // The base reset clears earlyOut, which emptying the array leaves untouched.
    hkpCdBodyPairCollector::reset();
}
