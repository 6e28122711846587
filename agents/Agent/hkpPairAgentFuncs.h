#pragma once
// The two registration records of an agent class T written for (X, Y): the plain record, and the flipped record
// whose creation and static queries exchange the bodies through T's symmetric wrapper.
#include "Collide/Agent/hkpCollisionAgentFuncs.h"
#include "agents/Agent/hkpSymmetricAgent.h"

template <typename T> hkpCollisionAgentFuncs hkpPairAgentFuncs(bool flipped, bool predictive) {
    hkpCollisionAgentFuncs funcs;
    if (flipped) {
        funcs.createFunc = T::createSymmetricAgent;
        funcs.getPenetrationsFunc = hkpSymmetricAgent<T>::getPenetrationsFlippedFunc;
        funcs.getClosestPointsFunc = hkpSymmetricAgent<T>::getClosestPointsFlippedFunc;
        funcs.linearCastFunc = hkpSymmetricAgent<T>::linearCastFlippedFunc;
    } else {
        funcs.createFunc = T::createAgent;
        funcs.getPenetrationsFunc = T::getPenetrationsFunc;
        funcs.getClosestPointsFunc = T::getClosestPointsFunc;
        funcs.linearCastFunc = T::linearCastFunc;
    }
    funcs.isFlipped = flipped ? 1 : 0;
    funcs.isPredictive = predictive ? 1 : 0;
    return funcs;
}
