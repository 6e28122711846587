#pragma once
// Collectors that an agent registered for (B, A) puts around its caller's collector, so that results computed with
// the bodies swapped reach the caller as (A, B). Each copies the wrapped collector's early-out after every call.
#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"

class hkpSymmetricAgentFlipCollector : public hkpCdPointCollector {
public:
    explicit hkpSymmetricAgentFlipCollector(hkpCdPointCollector& collector) : m_collector(collector) {}
    // The bodies swapped and the point moved onto the other surface with its normal reversed.
    void addCdPoint(const hkpCdPoint& point) override;

    hkpCdPointCollector& m_collector;

    // Not copyable: wrapping one flip collector in another must not pick the copy.
    hkpSymmetricAgentFlipCollector(const hkpSymmetricAgentFlipCollector&) = delete;
    hkpSymmetricAgentFlipCollector& operator=(const hkpSymmetricAgentFlipCollector&) = delete;
};

class hkpSymmetricAgentFlipCastCollector : public hkpCdPointCollector {
public:
    hkpSymmetricAgentFlipCastCollector(const hkVector4& path, hkpCdPointCollector& collector)
        : m_path(path), m_collector(collector) {}
    // The bodies swapped; the position moves along the cast path by the hit fraction, the normal reversed.
    void addCdPoint(const hkpCdPoint& point) override;

    hkVector4 m_path;
    hkpCdPointCollector& m_collector;

    // Not copyable: wrapping one flip collector in another must not pick the copy.
    hkpSymmetricAgentFlipCastCollector(const hkpSymmetricAgentFlipCastCollector&) = delete;
    hkpSymmetricAgentFlipCastCollector& operator=(const hkpSymmetricAgentFlipCastCollector&) = delete;
};

class hkpSymmetricAgentFlipBodyCollector : public hkpCdBodyPairCollector {
public:
    explicit hkpSymmetricAgentFlipBodyCollector(hkpCdBodyPairCollector& collector) : m_collector(collector) {}
    void addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB) override;

    hkpCdBodyPairCollector& m_collector;

    // Not copyable: wrapping one flip collector in another must not pick the copy.
    hkpSymmetricAgentFlipBodyCollector(const hkpSymmetricAgentFlipBodyCollector&) = delete;
    hkpSymmetricAgentFlipBodyCollector& operator=(const hkpSymmetricAgentFlipBodyCollector&) = delete;
};
