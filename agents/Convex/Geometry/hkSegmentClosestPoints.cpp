#include "agents/Convex/Geometry/hkSegmentClosestPoints.h"

#include <cmath>

namespace {
// Relative size of a determinant below which two directions count as parallel.
constexpr hkReal segmentParallelEpsilon = 9.5367431640625e-07f; // 2^-20

// The products both lines' solutions are made of, w running from A's start to B's; det is the system's determinant.
struct SegmentDots {
    hkReal aa, bb, ab, aw, bw, det;
};

SegmentDots segmentDots(const hkVector4& startA, const hkVector4& dirA, const hkVector4& startB,
                        const hkVector4& dirB) {
    hkVector4 w;
    w.setSub4(startB, startA);
    SegmentDots d;
    d.aa = dirA.dot3(dirA);
    d.bb = dirB.dot3(dirB);
    d.ab = dirA.dot3(dirB);
    d.aw = dirA.dot3(w);
    d.bw = dirB.dot3(w);
    d.det = d.aa * d.bb - d.ab * d.ab;
    return d;
}
} // namespace

int hkClosestPointsBetweenSegments(const hkVector4& startA, const hkVector4& dirA, const hkVector4& startB,
                                   const hkVector4& dirB, hkVector4* out) {
    const auto [aa, bb, ab, aw, bw, det] = segmentDots(startA, dirA, startB, dirB);
    const hkReal D = std::fabs(det);
    const hkReal num = bb * aw - ab * bw;

    // Tested as num * D against D * D so that det = 0 lands on the end of A without a division.
    hkReal s;
    int flags;
    if (num * D >= D * D) {
        s = 1.0f;
        flags = CLAMPED_A_END;
    } else if (num <= 0.0f) {
        s = 0.0f;
        flags = CLAMPED_A_START;
    } else if (D > (aa * bb + ab * ab) * segmentParallelEpsilon) {
        s = num / D;
        flags = 0;
    } else {
        s = 1.0f;
        flags = CLAMPED_A_END;
    }

    const hkReal tNum = ab * s - bw;
    hkReal t;
    bool tClamped = true;
    if (tNum >= bb) {
        t = 1.0f;
        flags = CLAMPED_B_END;
    } else if (tNum <= 0.0f) {
        t = 0.0f;
        flags = CLAMPED_B_START;
    } else {
        t = tNum / bb;
        tClamped = false;
    }

    if (tClamped) {
        // B's end is fixed: the point of A closest to it.
        const hkReal sNum = aw + ab * t;
        if (sNum <= 0.0f) {
            s = 0.0f;
            flags |= CLAMPED_A_START;
        } else if (aa <= sNum) {
            s = 1.0f;
            flags |= CLAMPED_A_END;
        } else {
            s = sNum / aa;
        }
    }

    out[0] = startA;
    out[0].addMul4(s, dirA);
    hkVector4 pointB = startB;
    pointB.addMul4(t, dirB);
    out[1].setSub4(out[0], pointB);
    out[2](0) = out[1].lengthSquared3();
    return flags;
}

int hkClosestPointOnSegment(const hkVector4& point, const hkVector4& segStart, const hkVector4& segEnd,
                            hkVector4& out) {
    hkVector4 d;
    d.setSub4(segEnd, segStart);
    hkVector4 rel;
    rel.setSub4(point, segStart);
    const hkReal proj = rel.dot3(d);
    if (proj <= 0.0f) {
        out = segStart;
        return 8;
    }
    const hkReal dd = d.lengthSquared3();
    if (dd <= proj) {
        out = segEnd;
        return 4;
    }
    out = segStart;
    out.addMul4(proj / dd, d);
    return 0;
}

bool hkClosestPointsBetweenLines(const hkVector4& startA, const hkVector4& dirA, const hkVector4& startB,
                                 const hkVector4& dirB, hkLineClosestPointsResult& result) {
    const auto [aa, bb, ab, aw, bw, det] = segmentDots(startA, dirA, startB, dirB);
    const bool parallel = std::fabs(det) <= (ab * ab + std::fabs(aa * bb)) * segmentParallelEpsilon;
    result.fractionA = parallel ? 0.0f : (bb * aw - ab * bw) / det;
    // A zero-length dirB has every parameter at its start.
    result.fractionB = bb > 0.0f ? (ab * result.fractionA - bw) / bb : 0.0f;

    result.pointA = startA;
    result.pointA.addMul4(result.fractionA, dirA);
    result.pointB = startB;
    result.pointB.addMul4(result.fractionB, dirB);
    hkVector4 diff;
    diff.setSub4(result.pointA, result.pointB);
    result.distanceSquared = diff.lengthSquared3();
    return parallel;
}
