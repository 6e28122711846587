/*
 * Turns the columns of a frame so that the box around the points shrinks. Each volume evaluation
 * orthonormalises the first two columns, projects the points on the resulting axes and multiplies
 * the three half extents. A descent round takes a direction from finite differences, a step length
 * from the line search and a new frame from the step function, and the accepted length is the next
 * round's first guess. No state outlives a call; the work lies in the repeated passes over the
 * points.
 */
#include "geometry/Utils/hkgpBoxOptimization.h"

#include <cmath>

namespace {

// Extents of a box start out at +-1.3611281e38: large enough for any point, small enough that max - min of the
// untouched values stays finite.
constexpr hkReal kBoxOptimizationLarge = 1.3611281e38f;

// The stride is in bytes, and the index is widened before the multiplication so that the offset is
// formed in hkLong.
const hkReal* boxOptimizationPoint(const hkReal* points, int i, int stride) {
    return reinterpret_cast<const hkReal*>(reinterpret_cast<const char*>(points) + hkLong(i) * stride);
}

// Orthonormal frame from the first two axes; a zero axis stays zero.
void boxOptimizationOrthonormalise(const hkVector4& axis0, const hkVector4& axis1, hkMatrix3& out) {
    hkVector4 a0 = axis0;
    a0.normalize3();
    hkVector4 a1 = axis1;
    // Takes out the part of a1 that lies along a0: with a0 = (1, 0, 0) and a1 = (1, 1, 0) the dot
    // product is 1 and (0, 1, 0) remains.
    a1.addMul4(-a1.dot3(a0), a0);
    a1.normalize3();
    hkVector4 a2;
    a2.setCross(a0, a1);
    a2(3) = 0.0f;
    a2.normalize3();
    out.setCols(a0, a1, a2);
}

void boxOptimizationMinMax(const hkReal* points, const hkMatrix3& frame, int count, int stride, hkReal minOut[3],
                           hkReal maxOut[3]) {
    for (int k = 0; k < 3; ++k) {
        minOut[k] = kBoxOptimizationLarge;
        maxOut[k] = -kBoxOptimizationLarge;
    }
    const int used = count / 3 * 3;
    for (int i = 0; i < used; ++i) {
        const hkReal* p = boxOptimizationPoint(points, i, stride);
        const hkVector4 v(p[0], p[1], p[2], 0.0f);
        for (int k = 0; k < 3; ++k) {
            const hkReal d = v.dot3(frame.getColumn(k));
            // A NaN projection fails both comparisons and leaves the range as it was.
            minOut[k] = d < minOut[k] ? d : minOut[k];
            maxOut[k] = d > maxOut[k] ? d : maxOut[k];
        }
    }
}

} // namespace

void hkgpBoxExtentsInFrame(const hkReal* points, const hkMatrix3& frame, hkVector4& centreOut, int count, int stride,
                           hkVector4& halfExtentsOut) {
    hkReal lo[3], hi[3];
    boxOptimizationMinMax(points, frame, count, stride, lo, hi);
    halfExtentsOut.set((hi[0] - lo[0]) * 0.5f, (hi[1] - lo[1]) * 0.5f, (hi[2] - lo[2]) * 0.5f, -kBoxOptimizationLarge);
    centreOut.setZero4();
    // The midpoints are coordinates along the axes, so summing them times the columns returns to
    // world space only for orthonormal columns. A range of 1 to 5 gives half extent 2 and midpoint
    // 3; without points the two start values cancel and the centre is the origin.
    for (int k = 0; k < 3; ++k)
        centreOut.addMul4((hi[k] + lo[k]) * 0.5f, frame.getColumn(k));
}

hkReal hkgpBoxVolumeOfFrame(const hkMatrix3& frame, const hkReal* points, int count, int stride) {
    hkMatrix3 orthonormal;
    boxOptimizationOrthonormalise(frame.getColumn(0), frame.getColumn(1), orthonormal);
    hkReal lo[3], hi[3];
    boxOptimizationMinMax(points, orthonormal, count, stride, lo, hi);
    return (hi[0] - lo[0]) * 0.5f * ((hi[1] - lo[1]) * 0.5f) * ((hi[2] - lo[2]) * 0.5f);
}

void hkgpBoxDescentDirection(const hkMatrix3& frame, const hkReal* points, int count, int stride, hkReal delta,
                             hkVector4 directionOut[2]) {
    // One base volume serves all six differences, so a call costs seven evaluations.
    const hkReal f0 = hkgpBoxVolumeOfFrame(frame, points, count, stride);
    hkMatrix3 probe = frame;
    hkReal lengthSquared = 0.0f;
    for (int axis = 0; axis < 2; ++axis) {
        directionOut[axis].setZero4();
        for (int c = 0; c < 3; ++c) {
            const hkReal kept = probe(c, axis);
            probe(c, axis) = kept + delta;
            const hkReal g = (hkgpBoxVolumeOfFrame(probe, points, count, stride) - f0) / delta;
            // Put back from the saved value, not by subtracting delta, so that no rounding error
            // reaches the next component's probe.
            probe(c, axis) = kept;
            directionOut[axis](c) = -g;
            lengthSquared += g * g;
        }
    }
    // Components 3 and 4 have length 5 and become 0.6 and 0.8. A gradient of length 1 or less
    // keeps its size, which also keeps a zero gradient away from the division.
    if (lengthSquared > 1.0f) {
        const hkReal inverseLength = 1.0f / std::sqrt(lengthSquared);
        directionOut[0].mul4(inverseLength);
        directionOut[1].mul4(inverseLength);
    }
}

void hkgpBoxStepFrame(const hkVector4 direction[2], const hkMatrix3& frame, hkMatrix3& frameOut, hkReal t) {
    // Both axes are copied before anything is written, which is what lets frameOut be frame
    // itself.
    hkVector4 a0 = frame.getColumn(0);
    hkVector4 a1 = frame.getColumn(1);
    a0.addMul4(t, direction[0]);
    a1.addMul4(t, direction[1]);
    boxOptimizationOrthonormalise(a0, a1, frameOut);
}

namespace {

// The volume as a function of the step length t alone. It holds a reference and pointers to the
// caller's data, so it must not outlive them.
struct BoxOptimizationLine {
    const hkMatrix3& frame;
    const hkReal* points;
    int count;
    int stride;
    const hkVector4* direction;

    hkReal operator()(hkReal t) const {
        hkMatrix3 stepped;
        hkgpBoxStepFrame(direction, frame, stepped, t);
        return hkgpBoxVolumeOfFrame(stepped, points, count, stride);
    }
};

} // namespace

// Works in two stages: first find lo <= mid <= hi with the volume at mid no higher than at either
// end, then narrow that bracket. lo starts at 0, the current frame, whichever way the bracket is
// found.
hkReal hkgpBoxLineSearch(const hkMatrix3& frame, const hkReal* points, int count, int stride, hkReal step,
                         const hkVector4 direction[2], int maxIterations) {
    const BoxOptimizationLine f{frame, points, count, stride, direction};
    const hkReal f0 = hkgpBoxVolumeOfFrame(frame, points, count, stride);
    const hkReal f1 = f(step);
    hkReal lo = 0.0f, mid = 0.0f, hi = 0.0f;
    if (f1 < f0) {
        // Grow the step while the volume keeps falling.
        hkReal t = step;
        hkReal ft = f1;
        bool bracketed = false;
        for (int i = 0; i < maxIterations; ++i) {
            // From 0.001 the trials are 0.0012, 0.00144 and so on; the last length before the
            // volume rises becomes mid.
            const hkReal grown = 1.2f * t;
            const hkReal fGrown = f(grown);
            if (fGrown > ft) {
                mid = t;
                hi = grown;
                bracketed = true;
                break;
            }
            t = grown;
            ft = fGrown;
        }
        // The volume never rose, so t is still better than the start and is returned unrefined.
        if (!bracketed)
            return t;
    } else {
        hkReal t = step;
        bool bracketed = false;
        for (int i = 0; i < maxIterations; ++i) {
            // The first step did not help, so shorter ones are tried while hi stays at the full
            // step: success on the second halving of 0.001 gives mid 0.00025 and hi 0.001.
            t *= 0.5f;
            const hkReal ft = f(t);
            if (ft < f0 && ft < f1) {
                mid = t;
                hi = step;
                bracketed = true;
                break;
            }
        }
        if (!bracketed)
            return -1.0f;
    }
    hkReal fMid = f(mid);
    // Written as a negated conjunction so that a NaN volume is refused too.
    if (!(lo <= mid && mid <= hi && fMid <= f0 && fMid <= f(hi)))
        return -1.0f;

    const hkReal k = (3.0f - std::sqrt(5.0f)) * 0.5f;
    for (int i = 0; i < maxIterations; ++i) {
        // Probes the longer side of mid, k being about 0.382. With lo 0, mid 1, hi 3 the probe is
        // 1.764: if lower, the bracket becomes 1 to 3 around it, otherwise 0 to 1.764 around 1. So
        // mid stays the best length found and stays inside.
        const bool left = hi - mid < mid - lo;
        const hkReal u = left ? mid - k * (mid - lo) : mid + k * (hi - mid);
        const hkReal fu = f(u);
        if (left) {
            if (fu < fMid) {
                hi = mid;
                mid = u;
                fMid = fu;
            } else {
                lo = u;
            }
        } else {
            if (fu < fMid) {
                lo = mid;
                mid = u;
                fMid = fu;
            } else {
                hi = u;
            }
        }
    }
    return mid;
}

hkReal hkgpBoxOptimizeFrame(hkMatrix3& frameOut, const hkMatrix3& frameIn, const hkReal* points, int count, int stride,
                            int maxIterations) {
    hkReal best = hkgpBoxVolumeOfFrame(frameIn, points, count, stride);
    // Set before the loop so that every early return leaves a valid result. If no step is accepted
    // this is frameIn as given, not orthonormalised.
    frameOut = frameIn;
    hkReal step = 0.001f;
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        const hkMatrix3 kept = frameOut;
        hkVector4 direction[2];
        hkgpBoxDescentDirection(frameOut, points, count, stride, 0.0001f, direction);
        // A negative length means no descent was found; frameOut then still holds the last
        // accepted frame, which best describes.
        step = hkgpBoxLineSearch(frameOut, points, count, stride, step, direction, maxIterations);
        if (step < 0.0f)
            return best;
        hkgpBoxStepFrame(direction, frameOut, frameOut, step);
        const hkReal v = hkgpBoxVolumeOfFrame(frameOut, points, count, stride);
        // The step has already overwritten frameOut, so a rise in volume has to be undone from the
        // copy.
        if (v > best) {
            frameOut = kept;
            return best;
        }
        best = v;
        if (step < 1.1920929e-6f)
            return best;
    }
    return best;
}
