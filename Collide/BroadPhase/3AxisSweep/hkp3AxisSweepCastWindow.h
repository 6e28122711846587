#pragma once
// Casts whose start lies far off the world. The walk's single-precision fractions of crossings one quantum apart
// fall together once the start lies some 2^24 quanta out (all of them round to the end of the path), and the
// quantised start overflows further out. Such a cast walks only the part of its path near the world, found in
// double precision, and collectors' fractions of the whole path are taken into fractions of that part. A start that
// is infinite or not a number has no point of its path that is a number: it meets nothing.
#include "Collide/BroadPhase/hkpBroadPhase.h"

struct hkp3AxisSweepCastWindow {
    enum Kind { NEAR, FAR, EMPTY };
    Kind kind = NEAR;
    // The part of the path to walk.
    hkVector4 from;
    hkVector4 to;
    // The walk starts at path fraction anchor + begin and spans `length` of the path; measured from the path's
    // end (anchor 1) when the end lies near the world, so that a start far out keeps the fractions' precision.
    double anchor = 0.0;
    double begin = 0.0;
    double length = 1.0;

    hkReal toWalk(hkReal pathFraction) const {
        return hkReal(((double(pathFraction) - anchor) - begin) / length);
    }
};

// Whether a start (the centre of a box of the given half extents; zero for a ray) lies near enough to the world
// for the walk, in the sweep's quantisation, worked out in double precision.
bool hkp3AxisSweepCastStartsNearInDouble(const hkVector4& from, const hkVector4& halfExtents,
                                         const hkVector4& quantOffset, const hkVector4& quantScale);

// The same, settled in single precision for the starts every ordinary cast has: well inside the near band (half of
// it, so that rounding cannot matter) with sizes that are numbers.
inline bool hkp3AxisSweepCastStartsNear(const hkVector4& from, const hkVector4& halfExtents,
                                        const hkVector4& quantOffset, const hkVector4& quantScale) {
    constexpr hkReal inner = 524288.0f;
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
        const hkReal q = (from(k) + quantOffset(k)) * quantScale(k);
        inside = inside && q >= -inner && q <= 65532.0f + inner && halfExtents(k) == halfExtents(k);
    }
    return inside || hkp3AxisSweepCastStartsNearInDouble(from, halfExtents, quantOffset, quantScale);
}

// The part of the path from `from` to `to` that lies near the world. An end infinite on several axes runs along the
// first of them, z before y before x, as the walk from a start near the world does; an end that is not a number on
// an axis leaves the path where it starts on that axis.
hkp3AxisSweepCastWindow hkp3AxisSweepFindCastWindow(const hkVector4& from, const hkVector4& to,
                                                    const hkVector4& halfExtents, const hkVector4& quantOffset,
                                                    const hkVector4& quantScale);

// Passes reports on to the collector of the whole path and answers in fractions of the window.
class hkp3AxisSweepWindowCollector : public hkpBroadPhaseCastCollector {
public:
    hkp3AxisSweepWindowCollector(hkpBroadPhaseCastCollector* collector, int castIndex,
                                 const hkp3AxisSweepCastWindow& window)
        : m_collector(collector), m_castIndex(castIndex), m_window(window) {}
    hkReal addBroadPhaseHandle(const hkpBroadPhaseHandle* handle, int) override {
        return m_window.toWalk(m_collector->addBroadPhaseHandle(handle, m_castIndex));
    }

private:
    hkpBroadPhaseCastCollector* m_collector;
    int m_castIndex;
    const hkp3AxisSweepCastWindow& m_window;
};
