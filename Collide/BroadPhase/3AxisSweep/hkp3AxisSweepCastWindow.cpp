#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweepCastWindow.h"

#include <algorithm>
#include <cmath>

namespace {
// How many quanta off the world a start may lie and still be walked from (its crossings still some 16 fraction steps
// apart per quantum); a window starts half as far out, so that its start is always walked from directly.
constexpr double CAST_NEAR_QUANTA = 1048576.0;
constexpr double CAST_WINDOW_QUANTA = CAST_NEAR_QUANTA / 2.0;
constexpr double CAST_WORLD_QUANTA = 65532.0;

double castQuantizedD(hkReal coordinate, hkReal offset, hkReal scale) {
    return (double(coordinate) + double(offset)) * double(scale);
}
} // namespace

bool hkp3AxisSweepCastStartsNearInDouble(const hkVector4& from, const hkVector4& halfExtents,
                                         const hkVector4& quantOffset, const hkVector4& quantScale) {
    bool near = true;
    for (int k = 0; k < 3; ++k) {
        const double q = castQuantizedD(from(k), quantOffset(k), quantScale(k));
        const double grow = std::fabs(double(halfExtents(k))) * double(quantScale(k));
        // Written so that a start or a size that is not a number is not near.
        near = near && q >= -CAST_NEAR_QUANTA - grow && q <= CAST_WORLD_QUANTA + CAST_NEAR_QUANTA + grow;
    }
    return near;
}

hkp3AxisSweepCastWindow hkp3AxisSweepFindCastWindow(const hkVector4& from, const hkVector4& to,
                                                    const hkVector4& halfExtents, const hkVector4& quantOffset,
                                                    const hkVector4& quantScale) {
    hkp3AxisSweepCastWindow w;
    w.from = from;
    w.to = to;
    if (hkp3AxisSweepCastStartsNear(from, halfExtents, quantOffset, quantScale))
        return w;
    w.kind = hkp3AxisSweepCastWindow::EMPTY;
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(from(k)) || std::isnan(halfExtents(k)))
            return w;
    int endless = -1;
    for (int k = 2; k >= 0 && endless < 0; --k)
        if (std::isinf(to(k)))
            endless = k;
    double dir[3], q0[3], q1[3], lo[3], hi[3];
    bool endNear = endless < 0;
    for (int k = 0; k < 3; ++k) {
        if (endless >= 0)
            dir[k] = k == endless ? (to(k) > 0.0f ? 1.0 : -1.0) : 0.0;
        else
            dir[k] = std::isnan(to(k)) ? 0.0 : double(to(k)) - double(from(k));
        const double grow = std::fabs(double(halfExtents(k))) * double(quantScale(k));
        lo[k] = -CAST_WINDOW_QUANTA - grow;
        hi[k] = CAST_WORLD_QUANTA + CAST_WINDOW_QUANTA + grow;
        q0[k] = castQuantizedD(from(k), quantOffset(k), quantScale(k));
        q1[k] = castQuantizedD(to(k), quantOffset(k), quantScale(k));
        endNear = endNear && q1[k] >= lo[k] && q1[k] <= hi[k];
    }
    // The path's fractions inside the window, measured from the anchor: t from the start, or s = 1 - t back from
    // an end that lies inside the window.
    const double anchor = endNear ? 1.0 : 0.0;
    const hkVector4& origin = endNear ? to : from;
    const double* q = endNear ? q1 : q0;
    double enter = -HUGE_VAL, leave = HUGE_VAL;
    for (int k = 0; k < 3; ++k) {
        const double p = dir[k] * double(quantScale(k));
        if (p == 0.0) {
            if (q0[k] < lo[k] || q0[k] > hi[k])
                return w;
            continue;
        }
        double a = (lo[k] - q[k]) / p, b = (hi[k] - q[k]) / p;
        if (a > b)
            std::swap(a, b);
        enter = std::max(enter, a);
        leave = std::min(leave, b);
    }
    // The path runs over anchor-relative fractions [-anchor, 1 - anchor] (for an endless end, on from 0).
    enter = std::max(enter, -anchor);
    if (endless < 0)
        leave = std::min(leave, 1.0 - anchor);
    if (!(enter <= leave))
        return w;
    w.kind = hkp3AxisSweepCastWindow::FAR;
    for (int k = 0; k < 3; ++k) {
        w.from(k) = hkReal(double(origin(k)) + enter * dir[k]);
        if (endless < 0 && !std::isnan(to(k)))
            w.to(k) = hkReal(double(origin(k)) + leave * dir[k]);
    }
    // Every crossing of an endless path lies at fraction 0, wherever it starts: its fractions stay as they are.
    if (endless < 0) {
        w.anchor = anchor;
        w.begin = enter;
        w.length = std::max(leave - enter, 1e-300);
    }
    return w;
}
