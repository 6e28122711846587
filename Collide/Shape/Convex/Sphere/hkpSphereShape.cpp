/*
 * Models a sphere as a single point at the local origin plus a radius, so the support queries
 * return zero and only the box, the collision sphere and the ray casts use the radius. Both ray
 * casts solve the same quadratic, in the order approach test, optional shift of the start,
 * discriminant, entry root. One does it with early returns for a single ray, the other with lane
 * masks for four. A hit is written only when it is nearer than the hitFraction already stored, so
 * the caller must set that field before the first cast.
 */
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Collide/Shape/Query/hkpRayBundleInput.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Monitor/hkMonitorStream.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace {
constexpr int SPHERE_SIZE_ON_SPU = 32;
// A start further than this many radii before the closest approach loses precision in the quadratic: the
// root is then taken from the point of closest approach instead.
constexpr hkReal FAR_START_RADII_SQUARED = 100.0f;
} // namespace

// Both arguments are ignored: the size is fixed, and the space left in the buffer is not checked
// here.
int hkpSphereShape::calcSizeOnSpu(const CalcSizeOnSpuInput&, int) const {
    return SPHERE_SIZE_ON_SPU;
}

// Rotation cannot change a sphere about its own origin, so the translation alone places the box.
void hkpSphereShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
    hkVector4 extent;
    extent.setAll(radius + tolerance);
    out.min.setSub4(localToWorld.getTranslation(), extent);
    out.max.setAdd4(localToWorld.getTranslation(), extent);
}

// The solver has several early returns, so it is called from here, where one begin and one end of
// the timer enclose them all.
hkBool hkpSphereShape::castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const {
    HK_TIMER_BEGIN("rcSphere");
    const hkBool result = hkpCastRayAgainstSphere(radius, input, hit);
    HK_TIMER_END();
    return result;
}

const hkVector4* hkpSphereShape::getCollisionSpheres(hkVector4* sphereBuffer) const {
    sphereBuffer[0].set(0.0f, 0.0f, 0.0f, radius);
    return sphereBuffer;
}

// The core is one point, so the answer is the same for every direction; the radius is not added.
void hkpSphereShape::getSupportingVertex(const hkVector4&, hkVector4& supportingVertex) const {
    supportingVertex.setZero4();
}

void hkpSphereShape::convertVertexIdsToVertices(const hkpVertexId*, int numIds, hkVector4* vertices) const {
    // A sphere has one vertex, so a GSK cache names at most one: stored directly rather than through a call to
    // memset, which the loop alone compiles to and which costs more than the store on every GSK run.
    if (numIds == 1) {
        vertices[0].setZero4();
        return;
    }
    for (int i = 0; i < numIds; i++)
        vertices[i].setZero4();
}

// Solves dd t^2 + 2 b t + (|from|^2 - r^2) = 0 for the smaller t, the entry point. With radius 1,
// from (-3, 0, 0) to (1, 0, 0): b = -12, dd = 16, disc = 144 - 16 * 8 = 16, num = 12 - 4 = 8, so
// the fraction is 0.5 and the normal (-1, 0, 0). On a miss, hit is left untouched.
hkBool hkpCastRayAgainstSphere(hkReal radius, const hkpShapeRayInput& input, hkpRayHit& hit) {
    if (!input.isFinite())
        return false;
    hkVector4 d;
    d.setSub4(input.to, input.from);
    const hkReal b0 = input.from.dot3(d);
    // Not approaching the centre (this also covers a ray of length 0).
    if (b0 >= 0.0f)
        return false;
    const hkReal dd = d.dot3(d);
    const hkReal r2 = radius * radius;
    hkReal b = b0;
    hkVector4 s = input.from;
    // b^2 / dd is the squared distance along the ray from its start to the closest approach, so
    // this asks whether that distance exceeds 10 radii, without dividing.
    const bool farStart = dd * r2 * FAR_START_RADII_SQUARED < b * b;
    if (farStart) {
        // Far away and shorter than the radius: it cannot reach the sphere.
        if (dd < r2)
            return false;
        // Moving the start to the closest approach makes it perpendicular to d, which is why b
        // becomes 0. The large, nearly equal terms then no longer cancel in the discriminant.
        s.setInterpolate4(input.from, input.to, -b0 / dd);
        b = 0.0f;
    }
    // Zero means the line only touches the sphere, which counts as a miss.
    const hkReal disc = b * b - dd * (s.dot3(s) - r2);
    if (disc <= 0.0f)
        return false;
    // num is the entry fraction times dd. For a far start it is measured from the closest
    // approach, so -b0 is added to measure it from the real start again.
    hkReal num = -b - std::sqrt(disc);
    if (farStart)
        num += -b0;
    // Comparing before dividing spares missed rays the division. The negated form also rejects
    // NaN, and a negative num means the ray started inside.
    if (!(num < hit.hitFraction * dd) || num < 0.0f)
        return false;
    const hkReal fraction = num / dd;
    hkVector4 p;
    p.setInterpolate4(input.from, input.to, fraction);
    hit.hitFraction = fraction;
    hit.normal.setDiv4(p, hkVector4(radius, radius, radius, radius));
    hit.setShapeKey(HK_INVALID_SHAPE_KEY);
    return true;
}

namespace {
// Bitwise choice per lane: each mask lane must be all ones or all zeros, as the SSE comparisons
// produce.
__m128 select(__m128 mask, __m128 whenSet, __m128 otherwise) {
    return _mm_or_ps(_mm_and_ps(mask, whenSet), _mm_andnot_ps(mask, otherwise));
}
__m128 dot3Lanes(__m128 ax, __m128 ay, __m128 az, __m128 bx, __m128 by, __m128 bz) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, bx), _mm_mul_ps(ay, by)), _mm_mul_ps(az, bz));
}
// Lanes whose value is finite (NaN and infinity fail the comparison).
__m128 finiteLanes(__m128 v) {
    // Clearing the sign bit gives the absolute value, so one comparison covers both infinities.
    const __m128 absolute = _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    return _mm_cmplt_ps(absolute, _mm_set1_ps(std::numeric_limits<hkReal>::infinity()));
}
// (1 - t) a + t b, lane by lane.
__m128 interpolate(__m128 a, __m128 b, __m128 t) {
    return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), t), a), _mm_mul_ps(t, b));
}
} // namespace

// Runs every step of the single cast on all four lanes and gathers its early returns in hitLanes.
// The hitFraction of all four hits is read, even for inactive rays, so hits must hold four
// entries; only active rays that hit are written.
int hkpSphereShape::castRayBundle(const hkpRayBundleInput& input, hkpRayHit* hits, int activeMask) const {
    HK_TIMER_BEGIN("rcSphereBundle");
    const __m128 fx = input.from[0].m_quad, fy = input.from[1].m_quad, fz = input.from[2].m_quad;
    const __m128 tx = input.to[0].m_quad, ty = input.to[1].m_quad, tz = input.to[2].m_quad;
    const __m128 dx = _mm_sub_ps(tx, fx), dy = _mm_sub_ps(ty, fy), dz = _mm_sub_ps(tz, fz);
    const __m128 zero = _mm_setzero_ps();
    const __m128 r2 = _mm_set1_ps(radius * radius);

    const __m128 b0 = dot3Lanes(fx, fy, fz, dx, dy, dz);
    const __m128 dd = dot3Lanes(dx, dy, dz, dx, dy, dz);
    const __m128 farStart =
        _mm_cmplt_ps(_mm_mul_ps(_mm_mul_ps(dd, r2), _mm_set1_ps(FAR_START_RADII_SQUARED)), _mm_mul_ps(b0, b0));
    // Flipping the sign bit negates b0. A ray of length 0 divides by zero here, but its farStart
    // lane is clear, so select drops the result.
    const __m128 offset = _mm_div_ps(_mm_xor_ps(b0, _mm_set1_ps(-0.0f)), dd);
    const __m128 sx = select(farStart, interpolate(fx, tx, offset), fx);
    const __m128 sy = select(farStart, interpolate(fy, ty, offset), fy);
    const __m128 sz = select(farStart, interpolate(fz, tz, offset), fz);
    const __m128 b = select(farStart, zero, b0);

    const __m128 disc = _mm_sub_ps(_mm_mul_ps(b, b), _mm_mul_ps(dd, _mm_sub_ps(dot3Lanes(sx, sy, sz, sx, sy, sz), r2)));
    // A negative disc gives NaN in its lane, which the disc test below masks out.
    __m128 num = _mm_sub_ps(_mm_xor_ps(b, _mm_set1_ps(-0.0f)), _mm_sqrt_ps(disc));
    num = select(farStart, _mm_add_ps(num, _mm_xor_ps(b0, _mm_set1_ps(-0.0f))), num);
    const __m128 hitFractions =
        _mm_setr_ps(hits[0].hitFraction, hits[1].hitFraction, hits[2].hitFraction, hits[3].hitFraction);

    // From here each test can only clear lanes, so their order does not affect the result.
    __m128 hitLanes = _mm_cmplt_ps(b0, zero);
    for (__m128 coordinate : {fx, fy, fz, tx, ty, tz})
        hitLanes = _mm_and_ps(hitLanes, finiteLanes(coordinate));
    hitLanes = _mm_andnot_ps(_mm_and_ps(farStart, _mm_cmplt_ps(dd, r2)), hitLanes);
    hitLanes = _mm_and_ps(hitLanes, _mm_cmpgt_ps(disc, zero));
    hitLanes = _mm_and_ps(hitLanes, _mm_cmplt_ps(num, _mm_mul_ps(hitFractions, dd)));
    hitLanes = _mm_and_ps(hitLanes, _mm_cmpge_ps(num, zero));
    const int laneMask = _mm_movemask_ps(hitLanes);

    // Lanes that missed may hold NaN or infinity from here on; the loop skips them.
    const __m128 fraction = _mm_div_ps(num, dd);
    const __m128 r = _mm_set1_ps(radius);
    const __m128 nx = _mm_div_ps(interpolate(fx, tx, fraction), r);
    const __m128 ny = _mm_div_ps(interpolate(fy, ty, fraction), r);
    const __m128 nz = _mm_div_ps(interpolate(fz, tz, fraction), r);
    int result = 0;
    for (int i = 0; i < 4; i++) {
        const int bit = hkpRayBundleInput::rayBit(i);
        // The two masks number rays differently: activeMask and the result use rayBit(i), while
        // movemask puts lane i in bit i.
        if (!(activeMask & bit) || !(laneMask & (1 << i)))
            continue;
        hkpRayHit& hit = hits[i];
        hit.hitFraction = fraction[i];
        hit.normal.set(nx[i], ny[i], nz[i], 0.0f);
        hit.setShapeKey(HK_INVALID_SHAPE_KEY);
        result |= bit;
    }
    HK_TIMER_END();
    return result;
}

void hkpSphereShape::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    // The klass argument is ignored in favour of the convex shape's class; the sphere adds no data
    // members to it.
    hkReferencedObject::calcContentStatistics(collector, &hkpConvexShapeClass);
}
