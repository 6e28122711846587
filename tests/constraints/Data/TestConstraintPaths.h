#pragma once
// Two paths for the point-to-path tests: a straight segment (open, parameter 0 to 1 from start to end) and a circle
// about the path space's origin in its x-y plane (closed, parameter the angle). Each remembers where its last
// nearest-point search started.
#include "constraints/Data/PointToPath/hkpConstraintPath.h"

#include <cmath>

class TestSegmentPath : public hkpConstraintPath {
public:
    // binormal: a unit direction perpendicular to the segment.
    TestSegmentPath(const hkVector4& start, const hkVector4& end, const hkVector4& binormal)
        : m_start(start), m_binormal(binormal) {
        m_direction.setSub4(end, start);
        m_length = m_direction.length3();
        m_direction.mul4(1.0f / m_length);
    }

    hkReal getNearestPoint(hkReal previousParameter, const hkVector4& point,
                           hkVector4& nearestPointOut) const override {
        lastSearchStart = previousParameter;
        hkVector4 offset;
        offset.setSub4(point, m_start);
        const hkReal t = std::fmin(std::fmax(offset.dot3(m_direction) / m_length, 0.0f), 1.0f);
        nearestPointOut = m_start;
        nearestPointOut.addMul4(t * m_length, m_direction);
        return t;
    }
    void getTangent(hkReal, hkVector4& tangentOut) const override { tangentOut = m_direction; }
    hkReal getStartParameter() const override { return 0.0f; }
    hkReal getEndParameter() const override { return 1.0f; }
    hkReal getLengthFromParameter(hkReal parameter) const override { return parameter * m_length; }
    void getBinormal(hkReal, hkVector4& binormalOut) const override { binormalOut = m_binormal; }
    bool isClosedLoop() const override { return false; }
    hkpConstraintPath* clone() const override {
        hkVector4 end = m_start;
        end.addMul4(m_length, m_direction);
        return new TestSegmentPath(m_start, end, m_binormal);
    }

    mutable hkReal lastSearchStart = -1.0f;

private:
    hkVector4 m_start;
    hkVector4 m_direction;
    hkVector4 m_binormal;
    hkReal m_length;
};

class TestCirclePath : public hkpConstraintPath {
public:
    static constexpr hkReal TWO_PI = 6.28318531f;

    explicit TestCirclePath(hkReal radius) : m_radius(radius) {}

    // The angle is taken by whole turns to within half a turn of the previous one, so travel round the loop keeps
    // counting up.
    hkReal getNearestPoint(hkReal previousParameter, const hkVector4& point,
                           hkVector4& nearestPointOut) const override {
        lastSearchStart = previousParameter;
        hkReal angle = std::atan2(point(1), point(0));
        angle += TWO_PI * std::round((previousParameter - angle) / TWO_PI);
        nearestPointOut.set(m_radius * std::cos(angle), m_radius * std::sin(angle), 0.0f);
        return angle;
    }
    void getTangent(hkReal parameter, hkVector4& tangentOut) const override {
        tangentOut.set(-std::sin(parameter), std::cos(parameter), 0.0f);
    }
    hkReal getStartParameter() const override { return 0.0f; }
    hkReal getEndParameter() const override { return TWO_PI; }
    hkReal getLengthFromParameter(hkReal parameter) const override { return parameter * m_radius; }
    void getBinormal(hkReal, hkVector4& binormalOut) const override { binormalOut.set(0.0f, 0.0f, 1.0f); }
    bool isClosedLoop() const override { return true; }
    hkpConstraintPath* clone() const override { return new TestCirclePath(m_radius); }

    mutable hkReal lastSearchStart = -1.0f;

private:
    hkReal m_radius;
};
