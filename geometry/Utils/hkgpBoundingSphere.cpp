#include "geometry/Utils/hkgpBoundingSphere.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <cmath>
#include <cstring>

namespace {

// Supports whose triangle or tetrahedron is flatter than this (squared sine, or squared volume, of their unit
// edges) have no usable sphere through them: float rounding alone reaches about 1e-14 on exactly collinear or
// coplanar points.
constexpr hkReal kBoundingSphereFlatness = 1e-10f;

// The smallest sphere enclosing a degenerate support set, from the spheres of its pairs and of its triples that
// are not collinear. Points on a circle are found outside its sphere by a rounding error, hence the slack.
hkVector4 boundingSphereOfDegenerate(const hkVector4* s, int n, hkReal tolerance) {
    hkVector4 best;
    best.setZero4();
    hkReal bestRadius = 0.0f;
    bool found = false;
    auto consider = [&](const hkVector4& candidate) {
        if (!candidate.isOk4())
            return;
        const hkReal slack = candidate(3) * 1e-5f;
        hkReal reach = 0.0f;
        for (int i = 0; i < n; ++i) {
            hkVector4 d;
            d.setSub4(s[i], candidate);
            reach = d.length3() > reach ? d.length3() : reach;
        }
        if (reach > candidate(3) + slack)
            return;
        if (!found || candidate(3) < bestRadius) {
            best = candidate;
            bestRadius = candidate(3);
            found = true;
        }
    };
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            consider(hkgpSphereFromTwoPoints(s[i], s[j], 0.0f));
            for (int k = j + 1; k < n && n == 4; ++k)
                consider(hkgpSphereFromThreePoints(s[i], s[j], s[k], 0.0f));
        }
    // Some pair or triple always encloses a flat set; this is only a guard against a NaN among the points.
    if (!found)
        best = hkgpSphereFromTwoPoints(s[0], s[1], 0.0f);
    best(3) += tolerance;
    return best;
}

// A power of two that brings the longest of the edges near unit length. The circumcentre formulas take up to fifth
// powers of lengths, which leave the float range for sets spanning about 1e8 (or 1e-8) units; scaling by a power
// of two changes no rounding.
hkReal boundingSphereScale(const hkVector4* edges, int n) {
    hkReal longest = 0.0f;
    for (int i = 0; i < n; ++i)
        longest = std::fmax(longest, edges[i].lengthSquared3());
    if (!(longest > 0.0f) || !std::isfinite(longest))
        return 1.0f;
    int exponent = 0;
    std::frexp(longest, &exponent);
    return std::ldexp(1.0f, -(exponent / 2));
}

hkVector4 boundingSphereUnit(const hkVector4& v) {
    hkVector4 unit = v;
    unit.normalize3();
    return unit;
}

} // namespace

hkVector4 hkgpSphereFromTwoPoints(const hkVector4& a, const hkVector4& b, hkReal tolerance) {
    hkVector4 centre;
    centre.setAdd4(a, b);
    centre.mul4(0.5f);
    hkVector4 d;
    d.setSub4(b, a);
    centre(3) = d.length3() * 0.5f + tolerance;
    return centre;
}

hkVector4 hkgpSphereFromThreePoints(const hkVector4& a, const hkVector4& b, const hkVector4& c, hkReal tolerance) {
    // The base is the latest support, c.
    hkVector4 e[2];
    e[0].setSub4(a, c);
    e[1].setSub4(b, c);
    hkVector4 n;
    n.setCross(boundingSphereUnit(e[0]), boundingSphereUnit(e[1]));
    if (!(n.lengthSquared3() > kBoundingSphereFlatness)) {
        const hkVector4 points[3] = {a, b, c};
        return boundingSphereOfDegenerate(points, 3, tolerance);
    }
    const hkReal scale = boundingSphereScale(e, 2);
    hkVector4 u, v;
    u.setMul4(scale, e[0]);
    v.setMul4(scale, e[1]);
    n.setCross(u, v);
    hkVector4 vn, nu;
    vn.setCross(v, n);
    nu.setCross(n, u);
    hkVector4 offset;
    offset.setMul4(u.lengthSquared3(), vn);
    offset.addMul4(v.lengthSquared3(), nu);
    offset.mul4(1.0f / (2.0f * n.lengthSquared3()));
    const hkReal radius = offset.length3() / scale;
    offset.mul4(1.0f / scale);
    hkVector4 centre;
    centre.setAdd4(c, offset);
    centre(3) = radius + tolerance;
    return centre;
}

hkVector4 hkgpSphereFromFourPoints(const hkVector4& a, const hkVector4& b, const hkVector4& c, const hkVector4& d,
                                   hkReal tolerance) {
    hkVector4 e[3];
    e[0].setSub4(a, d);
    e[1].setSub4(b, d);
    e[2].setSub4(c, d);
    hkVector4 vw;
    vw.setCross(boundingSphereUnit(e[1]), boundingSphereUnit(e[2]));
    const hkReal volume = boundingSphereUnit(e[0]).dot3(vw);
    if (!(volume * volume > kBoundingSphereFlatness)) {
        const hkVector4 points[4] = {a, b, c, d};
        return boundingSphereOfDegenerate(points, 4, tolerance);
    }
    const hkReal scale = boundingSphereScale(e, 3);
    hkVector4 u, v, w;
    u.setMul4(scale, e[0]);
    v.setMul4(scale, e[1]);
    w.setMul4(scale, e[2]);
    hkVector4 wu, uv;
    vw.setCross(v, w);
    wu.setCross(w, u);
    uv.setCross(u, v);
    const hkReal det = u.dot3(vw);
    hkVector4 offset;
    offset.setMul4(u.lengthSquared3(), vw);
    offset.addMul4(v.lengthSquared3(), wu);
    offset.addMul4(w.lengthSquared3(), uv);
    offset.mul4(1.0f / (2.0f * det));
    const hkReal radius = offset.length3() / scale;
    offset.mul4(1.0f / scale);
    hkVector4 centre;
    centre.setAdd4(d, offset);
    centre(3) = radius + tolerance;
    return centre;
}

hkVector4& hkgpMinimumEnclosingSphere(hkVector4& sphereOut, hkVector4* points, int count, int supportCount,
                                      hkReal tolerance) {
    hkVector4 sphere;
    switch (supportCount) {
    case 0:
        sphere.set(0.0f, 0.0f, 0.0f, -1.0f);
        break;
    case 1:
        sphere = points[-1];
        sphere(3) = tolerance;
        break;
    case 2:
        sphere = hkgpSphereFromTwoPoints(points[-2], points[-1], tolerance);
        break;
    case 3:
        sphere = hkgpSphereFromThreePoints(points[-3], points[-2], points[-1], tolerance);
        break;
    default:
        sphereOut = hkgpSphereFromFourPoints(points[-4], points[-3], points[-2], points[-1], tolerance);
        return sphereOut;
    }
    for (int i = 0; i < count; ++i) {
        hkVector4 d;
        d.setSub4(points[i], sphere);
        if (d.length3() > sphere(3)) {
            const hkVector4 moved = points[i];
            std::memmove(points + 1, points, sizeof(hkVector4) * size_t(i));
            points[0] = moved;
            hkgpMinimumEnclosingSphere(sphere, points + 1, i, supportCount + 1, tolerance);
        }
    }
    sphereOut = sphere;
    return sphereOut;
}

hkVector4& hkgpBoundingSphereOfVertices(hkVector4& sphereOut, const hkgpStridedVertices& vertices, hkReal tolerance) {
    const int count = vertices.m_numVertices > 0 ? vertices.m_numVertices : 0;
    const hkLong stride = vertices.m_striding & ~3;
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    const int bytes = int(sizeof(hkVector4)) * (count > 0 ? count : 1);
    auto* points = static_cast<hkVector4*>(memory.alignedAllocate(16, bytes, HK_MEMORY_CLASS_ARRAY));
    const char* base = reinterpret_cast<const char*>(vertices.m_vertices);
    for (int i = 0; i < count; ++i) {
        const hkReal* p = reinterpret_cast<const hkReal*>(base + stride * i);
        points[i].set(p[0], p[1], p[2], 0.0f);
    }
    hkgpMinimumEnclosingSphere(sphereOut, points, count, 0, tolerance);
    memory.alignedDeallocate(points);
    return sphereOut;
}
