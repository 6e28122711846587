#include "agents/Agent/hkpSymmetricAgent.h"

void hkpSymmetricAgentFlipGskCache(hkpGskCache& cache) {
    const int dimA = cache.dimA;
    const int dimB = cache.dimB;
    cache.dimA = static_cast<hkUint8>(dimB);
    cache.dimB = static_cast<hkUint8>(dimA);
    cache.maxDims = static_cast<hkUint8>((cache.maxDims >> 4) | (cache.maxDims << 4));
    // A's ids first, then B's: exchanging the first and the last and, for two and two, the middle pair puts B's
    // first. A count outside the four ids is left alone rather than read past them.
    const int last = dimA + dimB - 1;
    if (last < 1 || last > 3)
        return;
    const hkUint16 first = cache.vertexIds[0];
    cache.vertexIds[0] = cache.vertexIds[last];
    cache.vertexIds[last] = first;
    if (dimA == 2 && dimB == 2) {
        const hkUint16 id1 = cache.vertexIds[1];
        cache.vertexIds[1] = cache.vertexIds[2];
        cache.vertexIds[2] = id1;
    }
}

void hkpSymmetricAgentFlipProcessOutput(hkpProcessCollisionOutput& output, hkpProcessCdPoint* first, hkReal toiTime) {
    for (hkpProcessCdPoint* p = first; p < output.firstFreeContactPoint; ++p)
        p->contact.setFlipped(p->contact);
    if (output.toi.time != toiTime) {
        hkVector4& normal = output.toi.contactPoint.separatingNormal;
        for (int k = 0; k < 3; ++k)
            normal(k) = -normal(k);
        hkpSymmetricAgentFlipGskCache(output.toi.gskCache);
    }
}
