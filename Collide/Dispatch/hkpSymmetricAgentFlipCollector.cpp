/*
 * Turns results computed for (B, A) back into (A, B) and passes them straight to the wrapped
 * collector. The early-out value is copied back after each forwarded call, so the running query
 * stops as soon as the caller's own collector would allow.
 */
#include "Collide/Dispatch/hkpSymmetricAgentFlipCollector.h"

void hkpSymmetricAgentFlipCollector::addCdPoint(const hkpCdPoint& point) {
    hkpCdPoint flipped;
    flipped.contact.setFlipped(point.contact);
    flipped.cdBodyA = point.cdBodyB;
    flipped.cdBodyB = point.cdBodyA;
    m_collector.addCdPoint(flipped);
    earlyOutDistance = m_collector.earlyOutDistance;
}

void hkpSymmetricAgentFlipCastCollector::addCdPoint(const hkpCdPoint& point) {
    hkpCdPoint flipped;
    const hkReal fraction = point.contact.getDistance();
    flipped.contact.position = point.contact.position;
    // With a path of (4, 0, 0) and a fraction of 0.25 the position moves by (1, 0, 0).
    flipped.contact.position.addMul4(fraction, m_path);
    flipped.contact.separatingNormal.setNeg4(point.contact.separatingNormal);
    // Written after the negation, which would otherwise leave the fraction with its sign reversed.
    flipped.contact.separatingNormal(3) = fraction;
    flipped.cdBodyA = point.cdBodyB;
    flipped.cdBodyB = point.cdBodyA;
    m_collector.addCdPoint(flipped);
    earlyOutDistance = m_collector.earlyOutDistance;
}

void hkpSymmetricAgentFlipBodyCollector::addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB) {
    m_collector.addCdBodyPair(bodyB, bodyA);
    earlyOut = m_collector.earlyOut;
}
