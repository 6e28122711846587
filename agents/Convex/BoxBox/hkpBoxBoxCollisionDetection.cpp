#include "agents/Convex/BoxBox/hkpBoxBoxCollisionDetection.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Common/Base/Math/Packing/hkPackVectorToBytes.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>

namespace {
// An axis that has already failed is never taken again in the same call.
constexpr hkReal BOX_BOX_FAILED_AXIS = std::bit_cast<hkReal>(0xFF7FFFEEu);
// Edges within about 0.001 of parallel give no usable axis.
constexpr hkReal BOX_BOX_PARALLEL_INV_LENGTH = 999.99994f;
constexpr hkReal BOX_BOX_PARALLEL_SEPARATION = -1e17f;
// A box axis whose component along a contact axis is below this lies flat across it: the bias settles the incident
// vertex there, and an edge's side there is a toss-up.
constexpr hkReal BOX_BOX_FLAT_BIAS = 1e-5f;
constexpr hkReal BOX_BOX_EPS = 1.1920929e-07f;
constexpr int BOX_BOX_MAX_ATTEMPTS = 8;
// An axis deeper than a failed edge axis by more than this times the tolerance is no longer as shallow as it: the
// depth the manifold already takes as nearer than its points.
constexpr hkReal BOX_BOX_TWIN_DEPTH = 0.05f;

hkUint8 boxBoxAxisBit(int axis) {
    return hkUint8(0x80 >> axis);
}

// A feature pair made in one piece: filled byte by byte, the record read back whole a moment later (a compare, a
// copy) would wait for the byte stores to retire.
static_assert(std::endian::native == std::endian::little);
hkpBoxBoxManifoldPoint boxBoxFeaturePair(int featureA, int featureB, hkContactPointId id) {
    return std::bit_cast<hkpBoxBoxManifoldPoint>(hkUint32(featureA & 0xFF) | hkUint32(featureB & 0xFF) << 8 |
                                                 hkUint32(id) << 16);
}

// The vertices of a vertex's face: the sign flips that leave the face's own axis alone, per face axis (the vertex
// itself last).
constexpr hkUint8 boxBoxFlipsInFace[3][4] = {
    {0x60, 0x40, 0x20, 0x00}, {0xA0, 0x80, 0x20, 0x00}, {0xC0, 0x80, 0x40, 0x00}};

// The axis of the largest component (ties: y over x, z only when strictly larger).
int boxBoxDominantAxis(const hkVector4& v) {
    int axis = std::fabs(v(1)) >= std::fabs(v(0)) ? 1 : 0;
    if (std::fabs(v(2)) > std::fabs(v(axis)))
        axis = 2;
    return axis;
}

// A corner from the negative-side bits 7, 6, 5 of a feature byte.
hkVector4 boxBoxVertex(int featureByte, const hkVector4& extents) {
    hkVector4 v;
    v.setMul4(hkBoxVertexSigns[(featureByte >> 5) & 7], extents);
    v.m_quad = hkVector4::maskW(v.m_quad);
    return v;
}

// The side bits (0x80 x, 0x40 y, 0x20 z) of the lanes of a comparison that hold true, among those the mask keeps.
int boxBoxLaneBits(__m128 comparison, int laneMask) {
    static constexpr hkUint8 bits[8] = {0x00, 0x80, 0x40, 0xC0, 0x20, 0xA0, 0x60, 0xE0};
    return bits[_mm_movemask_ps(comparison) & laneMask];
}

// Lane by lane +BOX_BOX_FLAT_BIAS where v is above zero, else -BOX_BOX_FLAT_BIAS.
__m128 boxBoxFlatBias(__m128 v) {
    const __m128 above = _mm_cmpgt_ps(v, _mm_setzero_ps());
    const __m128 bias = _mm_set1_ps(BOX_BOX_FLAT_BIAS);
    return _mm_or_ps(_mm_and_ps(above, bias), _mm_andnot_ps(above, _mm_xor_ps(bias, _mm_set1_ps(-0.0f))));
}

hkUint8 boxBoxSignBits(const hkVector4& v) {
    return hkUint8(boxBoxLaneBits(_mm_cmplt_ps(v.m_quad, _mm_setzero_ps()), 7));
}

// A vertex may stand against a face only while it lies strictly over the face grown by the tolerance, and nearer than
// the tolerance in front of it (side: +1 or -1, the face's outward direction along axis k). How deep behind the face
// it lies is not bounded: a vertex that has passed through a box thinner than the overlap still belongs to the face
// it entered by.
bool boxBoxOverFace(const hkVector4& p, const hkVector4& limit, int k, hkReal side) {
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), p.m_quad);
    const int lateral = _mm_movemask_ps(_mm_cmplt_ps(magnitude, limit.m_quad)) | (1 << k);
    return (lateral & 7) == 7 && side * p(k) < limit(k);
}

// Built whole rather than lane by lane: a vector read back right after a lane store stalls the load.
const hkVector4 boxBoxUnitAxes[3] = {hkVector4(1.0f, 0.0f, 0.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f, 0.0f),
                                     hkVector4(0.0f, 0.0f, 1.0f, 0.0f)};

// All bits set in lane 0, 1 or 2.
const __m128 boxBoxLaneMasks[3] = {_mm_castsi128_ps(_mm_setr_epi32(-1, 0, 0, 0)),
                                   _mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, 0)),
                                   _mm_castsi128_ps(_mm_setr_epi32(0, 0, -1, 0))};

const hkVector4& boxBoxUnitAxis(int axis) {
    return boxBoxUnitAxes[axis];
}

// The value in lane axis, zero in the others.
hkVector4 boxBoxOnAxis(int axis, hkReal value) {
    return hkVector4(_mm_and_ps(boxBoxLaneMasks[axis], _mm_set1_ps(value)));
}

// v with w replaced by the value.
hkVector4 boxBoxWithW(const hkVector4& v, hkReal w) {
    const __m128 xyz = hkVector4::maskW(v.m_quad);
    const __m128 onlyW = _mm_andnot_ps(_mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)), _mm_set1_ps(w));
    return hkVector4(_mm_or_ps(xyz, onlyW));
}

hkVector4 boxBoxExtents(const hkpCdBody& body) {
    const hkpBoxShape* box = static_cast<const hkpBoxShape*>(body.shape);
    hkVector4 radius;
    radius.setAll(box->radius);
    hkVector4 e;
    e.setAdd4(box->halfExtents, radius);
    return e;
}
} // namespace

hkpBoxBoxCollisionDetection::hkpBoxBoxCollisionDetection(const hkpCdBody& a, const hkpCdBody& b,
                                                         const hkpProcessCollisionInput* processInput,
                                                         hkpContactMgr* mgr, hkpProcessCollisionOutput* out, hkReal tol)
    : hkpBoxBoxCollisionDetection(a, b, processInput, mgr, out, tol, nullptr) {}

hkpBoxBoxCollisionDetection::hkpBoxBoxCollisionDetection(const hkpCdBody& a, const hkpCdBody& b,
                                                         const hkpProcessCollisionInput* processInput,
                                                         hkpContactMgr* mgr, hkpProcessCollisionOutput* out, hkReal tol,
                                                         const hkTransform* givenATb)
    : bodyA(&a), bodyB(&b), input(processInput), contactMgr(mgr), output(out), transformA(&a.getTransform()),
      transformB(&b.getTransform()), tolerance(tol), minEdgeCross(0.01f) {
    if (givenATb)
        aTb = *givenATb;
    else
        aTb.setMulInverseMul(*transformA, *transformB);
    extentsA = boxBoxExtents(a);
    extentsB = boxBoxExtents(b);
    tolerance4.setAll(tol);
    extentsPlusTolA.setAdd4(extentsA, tolerance4);
    extentsPlusTolB.setAdd4(extentsB, tolerance4);
}

hkReal hkpBoxBoxCollisionDetection::nearVertexSquared() const {
    // The smallest of the six extents, then of it and the tolerance, each step keeping the value held unless the next
    // is strictly smaller (min_ss(next, held) is next < held ? next : held), as std::min does; without its branches.
    const __m128 a = extentsA.m_quad, b = extentsB.m_quad;
    __m128 smallest = a;
    smallest = _mm_min_ss(hkVector4::lane<1>(a), smallest);
    smallest = _mm_min_ss(hkVector4::lane<2>(a), smallest);
    smallest = _mm_min_ss(b, smallest);
    smallest = _mm_min_ss(hkVector4::lane<1>(b), smallest);
    smallest = _mm_min_ss(hkVector4::lane<2>(b), smallest);
    const hkReal nearRadius = _mm_cvtss_f32(_mm_min_ss(smallest, _mm_set_ss(tolerance)));
    return nearRadius * nearRadius + BOX_BOX_EPS;
}

void hkpBoxBoxCollisionDetection::initRelativeTranslations() {
    translationA = aTb.getTranslation();
    translationB.setRotatedByTranspose(aTb.getRotation(), translationA);
    translationB(3) = 0.0f;
}

namespace {
// Lane j of the result takes lane (j + 1) % 3, or (j + 2) % 3, of v; lane 3 keeps lane 3.
__m128 boxBoxYzx(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 2, 1));
}
__m128 boxBoxZxy(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 0, 2));
}
__m128 boxBoxAbs(__m128 v) {
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
}
// True when one of lanes 0..2 of a exceeds the same lane of b.
bool boxBoxAnyAbove(__m128 a, __m128 b) {
    return (_mm_movemask_ps(_mm_cmpgt_ps(a, b)) & 7) != 0;
}
__m128 boxBoxClearW(__m128 v) {
    return hkVector4::maskW(v);
}
} // namespace

namespace {
// The separations of the edge axes a_I x b_j in lane j, from the rows of R (lane j of row k holding R_kj) and their
// magnitudes; true when one exceeds the tolerance. a_I x b_j has two nonzero components: lane I1 is -R_I2j and lane
// I2 is R_I1j, and t . n and |n|^2 add their products in axis order.
template <int I>
bool boxBoxEdgeGroup(const __m128* rows, const __m128* absRows, __m128 t, __m128 eA, __m128 eB, __m128 tolerance,
                     hkVector4& out) {
    constexpr int I1 = (I + 1) % 3;
    constexpr int I2 = (I + 2) % 3;
    const __m128 nI1 = _mm_xor_ps(rows[I2], _mm_set1_ps(-0.0f));
    const __m128 nI2 = rows[I1];
    const __m128 pI1 = _mm_mul_ps(hkVector4::lane<I1>(t), nI1);
    const __m128 pI2 = _mm_mul_ps(hkVector4::lane<I2>(t), nI2);
    const __m128 tn = I1 < I2 ? _mm_add_ps(pI1, pI2) : _mm_add_ps(pI2, pI1);
    const __m128 qI1 = _mm_mul_ps(nI1, nI1), qI2 = _mm_mul_ps(nI2, nI2);
    const __m128 length = _mm_sqrt_ps(I1 < I2 ? _mm_add_ps(qI1, qI2) : _mm_add_ps(qI2, qI1));
    const __m128 rA =
        _mm_add_ps(_mm_mul_ps(hkVector4::lane<I1>(eA), absRows[I2]), _mm_mul_ps(hkVector4::lane<I2>(eA), absRows[I1]));
    const __m128 rB =
        _mm_add_ps(_mm_mul_ps(boxBoxYzx(eB), boxBoxZxy(absRows[I])), _mm_mul_ps(boxBoxZxy(eB), boxBoxYzx(absRows[I])));
    const __m128 raw = _mm_div_ps(_mm_sub_ps(_mm_sub_ps(boxBoxAbs(tn), rA), rB), length);
    // Nearly parallel edges span no axis of their own: their cross product is rounding, which the division blows up
    // into a separation of anything, so two boxes flat on each other would be reported apart. The face axes
    // separate such pairs. Exactly parallel edges would divide zero by zero.
    const __m128 parallel =
        _mm_or_ps(_mm_cmpeq_ps(length, _mm_setzero_ps()),
                  _mm_cmpgt_ps(_mm_div_ps(_mm_set1_ps(1.0f), length), _mm_set1_ps(BOX_BOX_PARALLEL_INV_LENGTH)));
    const __m128 parallelSeparation = _mm_set1_ps(BOX_BOX_PARALLEL_SEPARATION);
    out.m_quad = boxBoxClearW(_mm_or_ps(_mm_and_ps(parallel, parallelSeparation), _mm_andnot_ps(parallel, raw)));
    return boxBoxAnyAbove(out.m_quad, tolerance);
}
} // namespace

// The fifteen axes three at a time, one lane per axis. Every lane evaluates the formula of its axis in the order
// written below, so the separations are the same floats as one axis at a time would give; the zero terms that the
// unit axes put into the edge axes' dot products and lengths are left out, which changes at most the sign of a
// zero that fabs or a square removes.
int hkpBoxBoxCollisionDetection::separatingAxisTest(const hkVector4& thresholds) {
    const hkRotation& r = aTb.getRotation();
    const __m128 c0 = r.getColumn(0).m_quad, c1 = r.getColumn(1).m_quad, c2 = r.getColumn(2).m_quad;
    const __m128 t = translationA.m_quad;
    const __m128 eA = extentsA.m_quad, eB = extentsB.m_quad;
    const __m128 limits = thresholds.m_quad;

    // A's axes, lane i: |t_i| - (eA_i + (|R_i0| eB_0 + |R_i1| eB_1) + |R_i2| eB_2).
    const __m128 projB = _mm_add_ps(_mm_add_ps(_mm_mul_ps(boxBoxAbs(c0), hkVector4::lane<0>(eB)),
                                               _mm_mul_ps(boxBoxAbs(c1), hkVector4::lane<1>(eB))),
                                    _mm_mul_ps(boxBoxAbs(c2), hkVector4::lane<2>(eB)));
    const __m128 sepA = boxBoxClearW(_mm_sub_ps(boxBoxAbs(t), _mm_add_ps(eA, projB)));
    separations[0].m_quad = sepA;
    reachOfBAlongA.m_quad = projB;
    if (boxBoxAnyAbove(sepA, limits))
        return 1;

    // The rows of R, lane j holding R_ij, for B's axes and the edge axes.
    __m128 row0 = c0, row1 = c1, row2 = c2, row3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(row0, row1, row2, row3);
    rotationRows[0] = row0;
    rotationRows[1] = row1;
    rotationRows[2] = row2;
    const __m128 abs0 = boxBoxAbs(row0), abs1 = boxBoxAbs(row1), abs2 = boxBoxAbs(row2);

    // B's axes, lane j: |(R^T t)_j| - (((|R_0j| eA_0 + |R_1j| eA_1) + |R_2j| eA_2) + eB_j).
    const __m128 projA =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(abs0, hkVector4::lane<0>(eA)), _mm_mul_ps(abs1, hkVector4::lane<1>(eA))),
                   _mm_mul_ps(abs2, hkVector4::lane<2>(eA)));
    const __m128 sepB = boxBoxClearW(_mm_sub_ps(boxBoxAbs(translationB.m_quad), _mm_add_ps(projA, eB)));
    separations[1].m_quad = sepB;
    reachOfAAlongB.m_quad = projA;
    if (boxBoxAnyAbove(sepB, limits))
        return 1;

    // Edge axes a_i x b_j, one group per axis i of A.
    const __m128 rows[3] = {row0, row1, row2};
    const __m128 absRows[3] = {abs0, abs1, abs2};
    return boxBoxEdgeGroup<0>(rows, absRows, t, eA, eB, tolerance4.m_quad, separations[2]) ||
                   boxBoxEdgeGroup<1>(rows, absRows, t, eA, eB, tolerance4.m_quad, separations[3]) ||
                   boxBoxEdgeGroup<2>(rows, absRows, t, eA, eB, tolerance4.m_quad, separations[4])
               ? 1
               : 0;
}

bool hkpBoxBoxCollisionDetection::calcEdgeEdgeContact(hkpFeatureContactPoint& contact) const {
    const hkRotation& r = aTb.getRotation();
    const int i = contact.feature.featureA & 0xF;
    const int j = contact.feature.featureB & 0xF;
    // A's edge from its positive end, B's edge from its negative end.
    const int signsA = contact.feature.featureA & ~boxBoxAxisBit(i);
    const hkVector4 startA = boxBoxVertex(signsA, extentsA);
    const hkVector4 dA = boxBoxOnAxis(i, -2.0f * extentsA(i));
    const hkVector4 startBInB = boxBoxVertex(contact.feature.featureB | boxBoxAxisBit(j), extentsB);
    hkVector4 startB;
    startB.setTransformedPos(aTb, startBInB);
    hkVector4 dB;
    dB.setMul4(2.0f * extentsB(j), r.getColumn(j));
    hkVector4 w;
    w.setSub4(startB, startA);

    const hkReal aa = dA.dot3(dA);
    const hkReal bb = dB.dot3(dB);
    const hkReal ab = dA.dot3(dB);
    const hkReal den = std::fabs(aa * bb - ab * ab);
    const hkReal sNum = dA.dot3(w) * bb - ab * dB.dot3(w);
    // Closest points at or beyond an edge's end belong to a vertex or face contact instead. Both ends in one test:
    // which end a rejected pair fails at is a toss-up.
    if (!((BOX_BOX_EPS * den < sNum) & (sNum < 0.9999999f * den)))
        return false;
    const hkReal s = sNum / den;
    const hkReal uNum = s * ab - dB.dot3(w);
    if (!((BOX_BOX_EPS * bb < uNum) & (uNum < 0.9999999f * bb)))
        return false;

    hkVector4 pointA = startA;
    pointA.addMul4(s, dA);
    const hkVector4 edgeA = boxBoxOnAxis(i, -extentsA(i));
    hkVector4 n;
    n.setCross(edgeA, dB);
    // Nearly parallel edges have no crossing of their own. The bound grows with both full edge lengths, so it is one
    // on the angle (sine below twice minEdgeCross) at any box size, and edges of length 1 keep the bound they had.
    const hkReal edgeLengths = (2.0f * extentsA(i)) * (2.0f * extentsB(j));
    if (n.length3() < minEdgeCross * edgeLengths)
        return false;
    n.normalize3();
    if (n.dot3(hkBoxVertexSigns[(signsA >> 5) & 7]) < 0.0f)
        n.setNeg4(n);
    const hkReal distance = n.dot3(w);
    if (!(distance <= tolerance))
        return false;
    contact.contactPointA.m_quad = hkVector4::maskW(pointA.m_quad);
    contact.contactPointB.setNeg4(n);
    contact.contactPointB.m_quad = hkVector4::maskW(contact.contactPointB.m_quad);
    contact.distance = distance;
    contact.faceSign = 1.0f;
    return true;
}

bool hkpBoxBoxCollisionDetection::featureContact(const hkpBoxBoxManifoldPoint& feature,
                                                 hkpFeatureContactPoint& contact) const {
    contact.feature = feature;
    if (feature.featureA >= hkpBoxBoxManifold::FACE_VERTEX_LIMIT)
        return calcEdgeEdgeContact(contact);
    const hkReal s = (feature.featureB & 8) ? -1.0f : 1.0f;
    contact.faceSign = s;
    if (feature.featureA < 3) {
        // B's vertex against A's face.
        const int k = feature.featureA;
        contact.contactPointB = boxBoxVertex(feature.featureB, extentsB);
        // w is 0 already.
        contact.contactPointA.setTransformedPos(aTb, contact.contactPointB);
        if (!boxBoxOverFace(contact.contactPointA, extentsPlusTolA, k, s))
            return false;
        contact.distance = s * contact.contactPointA(k) - extentsA(k);
        return true;
    }
    // A's vertex against B's face.
    const int k = feature.featureA - 4;
    contact.contactPointA = boxBoxVertex(feature.featureB, extentsA);
    // w is 0 already.
    contact.contactPointB.setTransformedInversePos(aTb, contact.contactPointA);
    if (!boxBoxOverFace(contact.contactPointB, extentsPlusTolB, k, -s))
        return false;
    contact.distance = -s * contact.contactPointB(k) - extentsB(k);
    return true;
}

bool hkpBoxBoxCollisionDetection::calcFeatureContact(const hkpBoxBoxManifoldPoint& feature,
                                                     hkpFeatureContactPoint& contact) const {
    return heldFeatureContact(feature, contact);
}

bool hkpBoxBoxCollisionDetection::heldFeatureContact(const hkpBoxBoxManifoldPoint& feature,
                                                     hkpFeatureContactPoint& contact) const {
    if (!featureContact(feature, contact))
        return false;
    if (feature.featureA >= hkpBoxBoxManifold::FACE_VERTEX_LIMIT)
        return true;
    // A held corner that has come out through the far side no longer belongs to the face it entered by: it is
    // dropped and the search takes the side anew, or the point would deepen past the overlap and outlive it.
    const bool onA = feature.featureA < 3;
    const int k = onA ? feature.featureA : feature.featureA - 4;
    const hkReal across = onA ? contact.contactPointA(k) : contact.contactPointB(k);
    return std::fabs(across) < (onA ? extentsPlusTolA(k) : extentsPlusTolB(k));
}

namespace {
// The edge axis a_i x b_j turned towards B, in A's frame (n) and in B's (nB).
struct BoxBoxEdgeAxis {
    __m128 n, nB;
};
[[gnu::always_inline]] inline BoxBoxEdgeAxis boxBoxEdgeAxis(int i, const hkVector4& columnJ, const hkVector4& t,
                                                            const __m128* rotationRows) {
    hkVector4 n;
    n.setCross(boxBoxUnitAxis(i), columnJ);
    // Turned towards B by a sign flip rather than a branch: the side is as likely one way as the other.
    const __m128 away = _mm_cmplt_ps(hkVector4::dot3Splat(n.m_quad, t.m_quad), _mm_setzero_ps());
    n.m_quad = _mm_xor_ps(n.m_quad, _mm_and_ps(away, _mm_set1_ps(-0.0f)));
    // R^T n as setRotatedByTranspose sums it, from the rows the axis test kept.
    const __m128 nB =
        hkVector4::maskW(_mm_add_ps(_mm_add_ps(_mm_mul_ps(rotationRows[0], hkVector4::lane<0>(n.m_quad)),
                                               _mm_mul_ps(rotationRows[1], hkVector4::lane<1>(n.m_quad))),
                                    _mm_mul_ps(rotationRows[2], hkVector4::lane<2>(n.m_quad))));
    return {n.m_quad, nB};
}

// The edge pair of axis a_i x b_j: A's edge nearest B along n, B's edge nearest A; the edges' own axes carry no side
// bit.
[[gnu::always_inline]] inline void boxBoxEdgePair(int i, int j, const BoxBoxEdgeAxis& axis, int& featureA,
                                                  int& featureB) {
    featureA = 0x10 | i | boxBoxLaneBits(_mm_cmplt_ps(axis.n, _mm_setzero_ps()), 7 & ~(1 << i));
    featureB = j | boxBoxAxisBit(j) | boxBoxLaneBits(_mm_cmpgt_ps(axis.nB, _mm_setzero_ps()), 7 & ~(1 << j));
}

// The side bits of the edge pair (featureA's in bits 0..7, featureB's in bits 8..15) that a component of the axis
// below the flat bias decides: flipping them gives a parallel edge as deep along the axis.
int boxBoxTiedEdgeSides(int i, int j, const BoxBoxEdgeAxis& axis) {
    // n is not normalised: each component is weighed against |n|, both squared.
    const __m128 flat = _mm_set1_ps(BOX_BOX_FLAT_BIAS);
    const __m128 bound = _mm_mul_ps(_mm_mul_ps(flat, flat), hkVector4::dot3Splat(axis.n, axis.n));
    const int sidesA = boxBoxLaneBits(_mm_cmplt_ps(_mm_mul_ps(axis.n, axis.n), bound), 7 & ~(1 << i));
    const int sidesB = boxBoxLaneBits(_mm_cmplt_ps(_mm_mul_ps(axis.nB, axis.nB), bound), 7 & ~(1 << j));
    return sidesA | sidesB << 8;
}

// The share of the pair's size (the offset of the centres and all six half extents, summed: no two features lie
// farther apart) by which a box's edges must lie off the other box for the edge test to refuse them whatever its
// rounding. That test's closest points carry relative errors up to about 10 float epsilons over the squared sine of
// the edges' angle, which it keeps above 0.02: below a quarter of this share.
constexpr hkReal BOX_BOX_EDGE_MISS_SHARE = 0.02f;

// Lane k (0..2) of inA: how far B stays inside A's two faces on axis k (m), less the rounding share; of inB the same
// with the boxes swapped. Worked out at the first edge axis that asks.
struct BoxBoxEdgeMissRoom {
    __m128 inA, inB;
    // (m^2) The pair's size, squared.
    __m128 sizeSquared;
    bool ready = false;
};

// True when no edge of A along a_i and edge of B along b_j can give the edge test a contact: the other box lies inside
// a box's two faces on an axis k across the edge by more than the axis' tilt off those faces and the rounding take.
// The closest points of the edges' lines lie apart along the axis by at most the pair's size, so the one on the edge
// at k = +-e_k lies within |n_k| / |n| x that size of the faces' plane, beside the other box and so beside its edge.
// Out of line: most searches never ask.
[[gnu::noinline]] bool boxBoxEdgePairsMiss(const hkpBoxBoxCollisionDetection& d, int i, int j,
                                           const BoxBoxEdgeAxis& axis, BoxBoxEdgeMissRoom& room) {
    if (!room.ready) {
        const __m128 eA = d.extentsA.m_quad, eB = d.extentsB.m_quad;
        const __m128 sizes = hkVector4::maskW(_mm_add_ps(_mm_add_ps(boxBoxAbs(d.translationA.m_quad), eA), eB));
        const __m128 size =
            hkVector4::lane<0>(_mm_add_ss(_mm_add_ss(sizes, hkVector4::lane<1>(sizes)), hkVector4::lane<2>(sizes)));
        const __m128 share = _mm_mul_ps(_mm_set1_ps(BOX_BOX_EDGE_MISS_SHARE), size);
        const auto inside = [&](__m128 extents, __m128 translation, __m128 otherReach) {
            return _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(extents, boxBoxAbs(translation)), otherReach), share);
        };
        room.inA = inside(eA, d.translationA.m_quad, d.reachOfBAlongA.m_quad);
        room.inB = inside(eB, d.translationB.m_quad, d.reachOfAAlongB.m_quad);
        room.sizeSquared = _mm_mul_ps(size, size);
        room.ready = true;
    }
    const __m128 lengthSquared = hkVector4::dot3Splat(axis.n, axis.n);
    // room > 0 and room^2 |n|^2 > n_k^2 size^2; a NaN anywhere keeps the edges.
    const auto clear = [&](__m128 roomOnAxes, __m128 component) {
        const __m128 positive = _mm_cmpgt_ps(roomOnAxes, _mm_setzero_ps());
        const __m128 beyondTilt = _mm_cmpgt_ps(_mm_mul_ps(_mm_mul_ps(roomOnAxes, roomOnAxes), lengthSquared),
                                               _mm_mul_ps(_mm_mul_ps(component, component), room.sizeSquared));
        return _mm_movemask_ps(_mm_and_ps(positive, beyondTilt));
    };
    const int acrossA = clear(room.inA, axis.n) & 7 & ~(1 << i);
    const int acrossB = clear(room.inB, axis.nB) & 7 & ~(1 << j);
    return (acrossA | acrossB) != 0;
}

// The largest separation of the six face axes in the scan's first two groups.
hkReal boxBoxLargestFaceSeparation(const __m128* groups) {
    __m128 largest = _mm_max_ps(groups[0], groups[1]);
    largest = _mm_max_ps(largest, _mm_shuffle_ps(largest, largest, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(_mm_max_ss(largest, _mm_movehl_ps(largest, largest)));
}

// A group of separations as the axis scan reads it: lane 3 at minus infinity, so it never wins.
__m128 boxBoxScanGroup(const hkVector4& separations) {
    const __m128 unused = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, int(0xFF800000u)));
    return _mm_or_ps(hkVector4::maskW(separations.m_quad), unused);
}
} // namespace

void hkpBoxBoxCollisionDetection::prepareAxisScan(AxisScan& scan) const {
    __m128 unordered = _mm_setzero_ps();
    for (int g = 0; g < 5; g++) {
        scan.groups[g] = boxBoxScanGroup(separations[g]);
        unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(scan.groups[g], scan.groups[g]));
    }
    scan.ordered = _mm_movemask_ps(unordered) == 0;
}

int hkpBoxBoxCollisionDetection::leastPenetratingAxis(const AxisScan& scan) const {
    // The largest of the fifteen lanes, then the first axis holding it.
    if (scan.ordered) {
        const __m128* groups = scan.groups;
        __m128 largest = _mm_max_ps(_mm_max_ps(groups[0], groups[1]), _mm_max_ps(groups[2], groups[3]));
        largest = _mm_max_ps(largest, groups[4]);
        largest = _mm_max_ps(largest, _mm_shuffle_ps(largest, largest, _MM_SHUFFLE(2, 3, 0, 1)));
        largest = _mm_max_ps(largest, _mm_shuffle_ps(largest, largest, _MM_SHUFFLE(1, 0, 3, 2)));
        // Bit 3 g + lane for every axis holding it, so that the first is found without a branch per group: which
        // group wins changes from pair to pair.
        const auto holding = [&](int g) { return unsigned(_mm_movemask_ps(_mm_cmpeq_ps(groups[g], largest)) & 7); };
        const unsigned holders = holding(0) | holding(1) << 3 | holding(2) << 6 | holding(3) << 9 | holding(4) << 12;
        if (holders)
            return std::countr_zero(holders);
    }
    // A NaN never wins a comparison: the scan keeps the earliest axis it cannot beat.
    int best = 0;
    for (int a = 1; a < 15; a++) {
        if (separationOf(a) > separationOf(best))
            best = a;
    }
    return best;
}

hkReal hkpBoxBoxCollisionDetection::faceAxisSide(int axis) const {
    return (axis < 3 ? translationA(axis) : translationB(axis - 3)) >= 0.0f ? 1.0f : -1.0f;
}

void hkpBoxBoxCollisionDetection::faceAxisPairOnSide(int axis, hkReal s, int& featureA, int& featureB) const {
    const hkRotation& r = aTb.getRotation();
    const hkVector4& t = translationA;
    if (axis < 3) {
        const int k = axis;
        // B's vertex deepest along -s times A's axis k: lane j tests s R_kj + bias_j > 0.
        const __m128 biased =
            _mm_add_ps(_mm_mul_ps(_mm_set1_ps(s), rotationRows[k]), boxBoxFlatBias(translationB.m_quad));
        featureA = k;
        featureB = boxBoxLaneBits(_mm_cmpgt_ps(biased, _mm_setzero_ps()), 7) | (s < 0.0f ? 8 : 0);
    } else {
        const int k = axis - 3;
        // A's vertex deepest into B's face: lane i tests !(s R_ik + bias_i > 0), a NaN counting as not above.
        const __m128 biased =
            _mm_add_ps(_mm_mul_ps(_mm_set1_ps(s), r.getColumn(k).m_quad), boxBoxFlatBias(t.m_quad));
        featureA = 4 + k;
        featureB = boxBoxLaneBits(_mm_cmpngt_ps(biased, _mm_setzero_ps()), 7) | (s < 0.0f ? 8 : 0);
    }
}

hkpBoxBoxCollisionDetection::FeaturePairResult
hkpBoxBoxCollisionDetection::findFeaturePair(const hkpBoxBoxManifold& manifold, hkpBoxBoxManifoldPoint& featureOut,
                                             hkpFeatureContactPoint& contactOut) {
    const hkRotation& r = aTb.getRotation();
    const hkVector4& t = translationA;
    const auto tryPair = [&](int featureA, int featureB) __attribute__((always_inline)) {
        const hkpBoxBoxManifoldPoint feature = boxBoxFeaturePair(featureA, featureB, HK_INVALID_CONTACT_POINT);
        if (manifold.findFeature(feature)) {
            featureOut = feature;
            return FEATURE_HELD;
        }
        if (featureContact(feature, contactOut)) {
            featureOut = feature;
            return FEATURE_NEW;
        }
        return NO_FEATURE;
    };
    // An edge axis nearly along a face normal of each box leaves which edge of that face lies deeper to rounding:
    // the face's parallel edges lie equally deep, and the one picked may pass beside the other box where its twin
    // crosses it. Such failed axes wait (bit 1 << axis) while the search finds axes as shallow as they are; before
    // it goes deeper, onto side faces far deeper than the overlap, their twins are tried. (A face's incident corner
    // is settled by the flat bias; where no corner lies over the other face, the edges cross.)
    int waiting = 0;
    hkReal waitingSeparation = 0.0f;
    // Edge axes (bit 1 << axis) whose edge pairs, twins included, are known to miss.
    int certainMisses = 0;
    // A face axis whose deepest vertex lies beside the face (faces lying nearly flat on each other, the deepest
    // corner of each off the other) still has the rest of that vertex's face: its corners that lie over the face
    // are as near along the same axis, where any other axis lies deeper. Such failed axes wait as the edge axes do,
    // and the deepest of those corners is taken before the search goes deeper. Only while the boxes overlap (on every
    // axis): apart, a corner beside the nearest feature lies farther than the boxes do.
    int waitingFaces = 0;
    hkReal waitingFaceSeparation = 0.0f;
    const auto tryFaceCorners = [&] {
        for (int axes = waitingFaces; axes; axes &= axes - 1) {
            const int axis = std::countr_zero(unsigned(axes));
            int featureA, featureB;
            faceAxisPairOnSide(axis, faceAxisSide(axis), featureA, featureB);
            // The vertex's face is the one most nearly facing the axis.
            hkVector4 facing;
            facing.m_quad = axis < 3 ? rotationRows[axis] : r.getColumn(axis - 3).m_quad;
            const hkUint8* flips = boxBoxFlipsInFace[boxBoxDominantAxis(facing)];
            hkpFeatureContactPoint corner;
            int deepest = -1;
            for (int f = 0; f < 3; f++) {
                const hkpBoxBoxManifoldPoint feature =
                    boxBoxFeaturePair(featureA, featureB ^ flips[f], HK_INVALID_CONTACT_POINT);
                if (manifold.findFeature(feature)) {
                    featureOut = feature;
                    return FEATURE_HELD;
                }
                if (featureContact(feature, corner) && (deepest < 0 || corner.distance < contactOut.distance)) {
                    contactOut = corner;
                    deepest = f;
                }
            }
            if (deepest >= 0) {
                featureOut = contactOut.feature;
                return FEATURE_NEW;
            }
        }
        waitingFaces = 0;
        return NO_FEATURE;
    };
    const auto tryTwins = [&] {
        for (int axes = waiting & ~certainMisses; axes; axes &= axes - 1) {
            const int axis = std::countr_zero(unsigned(axes));
            const int i = (axis - 6) / 3;
            const int j = axis - 6 - 3 * i;
            const BoxBoxEdgeAxis edge = boxBoxEdgeAxis(i, r.getColumn(j), t, rotationRows);
            int featureA, featureB;
            boxBoxEdgePair(i, j, edge, featureA, featureB);
            const int ties = boxBoxTiedEdgeSides(i, j, edge);
            for (int flips = -ties & ties; flips; flips = (flips - ties) & ties) {
                const FeaturePairResult twin = tryPair(featureA ^ (flips & 0xFF), featureB ^ (flips >> 8));
                if (twin != NO_FEATURE)
                    return twin;
            }
        }
        waiting = 0;
        return NO_FEATURE;
    };
    // Prepared once: a failed axis only ever changes to a finite value, so a scan without NaN stays without.
    AxisScan scan;
    prepareAxisScan(scan);
    // Edge axes whose edge pairs, twins included, miss for certain are not tried: a box resting inside the other's
    // side faces has four edge axes along the face normal, level with the face axes but for rounding. They still
    // count as failed attempts and wait, so that the search goes on as if they had been tried. A held edge pair is
    // found by its name, not its geometry, so with one held every edge axis is tried.
    BoxBoxEdgeMissRoom missRoom;
    bool overlapping = false;
    for (int attempt = 0; attempt < BOX_BOX_MAX_ATTEMPTS; attempt++) {
        const int best = leastPenetratingAxis(scan);
        if (attempt == 0)
            overlapping = separationOf(best) < 0.0f;
        if (waiting && separationOf(best) < waitingSeparation - BOX_BOX_TWIN_DEPTH * tolerance) {
            const FeaturePairResult twin = tryTwins();
            if (twin != NO_FEATURE)
                return twin;
        }
        if (waitingFaces && separationOf(best) < waitingFaceSeparation - BOX_BOX_TWIN_DEPTH * tolerance) {
            const FeaturePairResult corner = tryFaceCorners();
            if (corner != NO_FEATURE)
                return corner;
        }
        int featureA, featureB;
        bool certainMiss = false;
        if (best < 6) {
            faceAxisPairOnSide(best, faceAxisSide(best), featureA, featureB);
        } else {
            const int i = (best - 6) / 3;
            const int j = best - 6 - 3 * i;
            const BoxBoxEdgeAxis edge = boxBoxEdgeAxis(i, r.getColumn(j), t, rotationRows);
            // Only worth the test where a face axis is as shallow within the margin: elsewhere the edges are the
            // contact.
            if (boxBoxLargestFaceSeparation(scan.groups) >= separationOf(best) - BOX_BOX_TWIN_DEPTH * tolerance)
                certainMiss = manifold.numPoints == manifold.numFaceVertexPoints &&
                              boxBoxEdgePairsMiss(*this, i, j, edge, missRoom);
            if (!certainMiss)
                boxBoxEdgePair(i, j, edge, featureA, featureB);
        }
        if (certainMiss) {
            certainMisses |= 1 << best;
        } else {
            const FeaturePairResult result = tryPair(featureA, featureB);
            if (result != NO_FEATURE)
                return result;
        }
        if (best >= 6) {
            if (!waiting)
                waitingSeparation = separationOf(best);
            waiting |= 1 << best;
        } else if (overlapping) {
            if (!waitingFaces)
                waitingFaceSeparation = separationOf(best);
            waitingFaces |= 1 << best;
        }
        // Stored as a whole group: the next scan loads the groups whole.
        const int g = best / 3;
        const __m128 lane = boxBoxLaneMasks[best - 3 * g];
        separations[g].m_quad =
            _mm_or_ps(_mm_andnot_ps(lane, separations[g].m_quad), _mm_and_ps(lane, _mm_set1_ps(BOX_BOX_FAILED_AXIS)));
        scan.groups[g] =
            _mm_or_ps(_mm_andnot_ps(lane, scan.groups[g]), _mm_and_ps(lane, _mm_set1_ps(BOX_BOX_FAILED_AXIS)));
    }
    const FeaturePairResult twin = waiting ? tryTwins() : NO_FEATURE;
    return twin == NO_FEATURE && waitingFaces ? tryFaceCorners() : twin;
}

hkVector4 hkpBoxBoxCollisionDetection::faceNormal(int featureA, hkReal faceSign) const {
    hkVector4 normal;
    if (featureA < 3) {
        normal.setMul4(-faceSign, boxBoxUnitAxis(featureA));
        normal.setRotatedDir(transformA->getRotation(), normal);
    } else {
        normal.setMul4(-faceSign, transformB->getRotation().getColumn(featureA - 4));
    }
    normal.m_quad = hkVector4::maskW(normal.m_quad);
    return normal;
}

void hkpBoxBoxCollisionDetection::getWorldContact(const hkpFeatureContactPoint& contact,
                                                  hkContactPoint& pointOut) const {
    worldContact(contact, pointOut);
}

void hkpBoxBoxCollisionDetection::worldContact(const hkpFeatureContactPoint& contact, hkContactPoint& pointOut) const {
    const int featureA = contact.feature.featureA;
    hkVector4 normal;
    if (featureA < hkpBoxBoxManifold::FACE_VERTEX_LIMIT)
        normal = faceNormal(featureA, contact.faceSign);
    else
        normal.setRotatedDir(transformA->getRotation(), contact.contactPointB);
    // A face of A holds B's vertex already; the other points lie on A and are moved onto B's surface.
    hkVector4 position;
    position.setTransformedPos(*transformA, contact.contactPointA);
    if (featureA >= 3)
        position.addMul4(-contact.distance, normal);
    pointOut.position.m_quad = hkVector4::maskW(position.m_quad);
    pointOut.separatingNormal = boxBoxWithW(normal, contact.distance);
}

bool hkpBoxBoxCollisionDetection::calcClosestPoint(hkContactPoint& pointOut) {
    hkpBoxBoxManifold manifold;
    manifold.clear();
    initRelativeTranslations();
    if (separatingAxisTest(tolerance4))
        return false;
    hkpBoxBoxManifoldPoint feature;
    hkpFeatureContactPoint contact;
    if (findFeaturePair(manifold, feature, contact) != FEATURE_NEW)
        return false;
    getWorldContact(contact, pointOut);
    return true;
}

namespace {
// A search is skipped while the axis stays within this cone of the last one; points outside it are dropped.
constexpr hkReal BOX_BOX_NORMAL_CONE = 0.95f;
// Both faces this close to the contact normal count as lying flat on each other.
constexpr hkReal BOX_BOX_FACE_ON_FACE = 0.98f;
// A face of the other box this near the crossed face's line may stand in for it.
constexpr hkReal BOX_BOX_CROSSED_TWIN = 0.95f;

// The same flips as boxBoxFlipsInFace, one lane each.
const __m128i boxBoxFlipLanes[3] = {_mm_setr_epi32(0x60, 0x40, 0x20, 0x00), _mm_setr_epi32(0xA0, 0x80, 0x20, 0x00),
                                    _mm_setr_epi32(0xC0, 0x80, 0x40, 0x00)};

// Lane f: the signs of a face's vertex f (sign bits 7, 6, 5 of signBits ^ flip f) on the extents' x, y or z.
template <int K> __m128 boxBoxFaceVertexCoordinate(__m128i bits, __m128 extents) {
    const __m128i signBit = _mm_slli_epi32(_mm_srli_epi32(bits, 7 - K), 31);
    return _mm_xor_ps(hkVector4::lane<K>(extents), _mm_castsi128_ps(signBit));
}

// The three bytes widened and scaled in one vector: the same exact conversion and the same two operations per lane.
hkVector4 boxBoxUnpackNormal(hkUint32 packed) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(int(packed));
    const __m128i lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
    const __m128 n = _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(lanes), _mm_set1_ps(128.0f)), _mm_set1_ps(0.00859375f));
    return hkVector4(hkVector4::maskW(n));
}

// (m) How much deeper than the searched vertex another vertex of a flat contact patch may lie. The search takes a face
// tilted by less than the flat bias as flat, so the vertex it picks need not be the deepest: one across the patch
// (whose width is at most twice the smaller box's extents summed) may lie deeper by that tilt times the width, and
// rounding alone puts boxes placed flush there. Only a vertex deeper than this stands against another face.
hkReal boxBoxFlatPatchDepth(const hkVector4& extentsA, const hkVector4& extentsB) {
    const hkReal sumA = extentsA(0) + extentsA(1) + extentsA(2);
    const hkReal sumB = extentsB(0) + extentsB(1) + extentsB(2);
    return 4.0f * BOX_BOX_FLAT_BIAS * std::min(sumA, sumB) + BOX_BOX_EPS;
}
} // namespace

int hkpBoxBoxCollisionDetection::faceVertexContacts(int featureA, int signBits, int faceAxis,
                                                    FaceVertexContacts& out) const {
    const __m128i bits = _mm_xor_si128(_mm_set1_epi32(signBits), boxBoxFlipLanes[faceAxis]);
    const hkRotation& r = aTb.getRotation();
    const __m128 c0 = r.getColumn(0).m_quad, c1 = r.getColumn(1).m_quad, c2 = r.getColumn(2).m_quad;
    const __m128 t = aTb.getTranslation().m_quad;
    // p: the vertices in the other box's frame; v: their own coordinates (A's vertices only).
    __m128 p[3], v[3];
    hkVector4 limit;
    if (featureA < 3) {
        // B's vertices in A's frame, summed as setTransformedPos does: ((R_k0 x + R_k1 y) + R_k2 z) + t_k.
        const __m128 x = boxBoxFaceVertexCoordinate<0>(bits, extentsB.m_quad);
        const __m128 y = boxBoxFaceVertexCoordinate<1>(bits, extentsB.m_quad);
        const __m128 z = boxBoxFaceVertexCoordinate<2>(bits, extentsB.m_quad);
        const auto row = [&](auto k) {
            constexpr int K = decltype(k)::value;
            const __m128 xy = _mm_add_ps(_mm_mul_ps(hkVector4::lane<K>(c0), x), _mm_mul_ps(hkVector4::lane<K>(c1), y));
            return _mm_add_ps(_mm_add_ps(xy, _mm_mul_ps(hkVector4::lane<K>(c2), z)), hkVector4::lane<K>(t));
        };
        p[0] = row(std::integral_constant<int, 0>());
        p[1] = row(std::integral_constant<int, 1>());
        p[2] = row(std::integral_constant<int, 2>());
        limit = extentsPlusTolA;
    } else {
        // A's vertices in B's frame, summed as setTransformedInversePos does: (R_0k d_0 + R_1k d_1) + R_2k d_2.
        v[0] = boxBoxFaceVertexCoordinate<0>(bits, extentsA.m_quad);
        v[1] = boxBoxFaceVertexCoordinate<1>(bits, extentsA.m_quad);
        v[2] = boxBoxFaceVertexCoordinate<2>(bits, extentsA.m_quad);
        const __m128 d0 = _mm_sub_ps(v[0], hkVector4::lane<0>(t));
        const __m128 d1 = _mm_sub_ps(v[1], hkVector4::lane<1>(t));
        const __m128 d2 = _mm_sub_ps(v[2], hkVector4::lane<2>(t));
        const auto column = [&](__m128 c) {
            const __m128 xy = _mm_add_ps(_mm_mul_ps(hkVector4::lane<0>(c), d0), _mm_mul_ps(hkVector4::lane<1>(c), d1));
            return _mm_add_ps(xy, _mm_mul_ps(hkVector4::lane<2>(c), d2));
        };
        p[0] = column(c0);
        p[1] = column(c1);
        p[2] = column(c2);
        limit = extentsPlusTolB;
    }
    // featureContact's test: over the face, and in front of it by less than the tolerance.
    const hkReal s = (signBits & 8) ? -1.0f : 1.0f;
    const int k = featureA < 3 ? featureA : featureA - 4;
    const __m128 side = _mm_set1_ps(featureA < 3 ? s : -s);
    __m128 in[3];
    for (int m = 0; m < 3; m++) {
        const __m128 coordinate = m == k ? _mm_mul_ps(side, p[m]) : boxBoxAbs(p[m]);
        in[m] = _mm_cmplt_ps(coordinate, _mm_set1_ps(limit(m)));
    }
    const int inside = _mm_movemask_ps(_mm_and_ps(_mm_and_ps(in[0], in[1]), in[2]));
    if (!inside)
        return 0;

    // The distances as featureContact and the world points as getWorldContact give them, lane by lane.
    out.normal = faceNormal(featureA, s);
    const hkRotation& rA = transformA->getRotation();
    const __m128 a0 = rA.getColumn(0).m_quad, a1 = rA.getColumn(1).m_quad, a2 = rA.getColumn(2).m_quad;
    const __m128 tA = transformA->getTranslation().m_quad;
    __m128 distances, world[3];
    const auto transformedByA = [&](auto m, const __m128* q) {
        constexpr int M = decltype(m)::value;
        const __m128 xy =
            _mm_add_ps(_mm_mul_ps(hkVector4::lane<M>(a0), q[0]), _mm_mul_ps(hkVector4::lane<M>(a1), q[1]));
        return _mm_add_ps(_mm_add_ps(xy, _mm_mul_ps(hkVector4::lane<M>(a2), q[2])), hkVector4::lane<M>(tA));
    };
    const std::integral_constant<int, 0> x;
    const std::integral_constant<int, 1> y;
    const std::integral_constant<int, 2> z;
    if (featureA < 3) {
        // B's vertex lies on A's face already.
        distances = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(s), p[k]), _mm_set1_ps(extentsA(k)));
        world[0] = transformedByA(x, p);
        world[1] = transformedByA(y, p);
        world[2] = transformedByA(z, p);
    } else {
        // A's vertex, moved onto B's face along the normal.
        distances = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(-s), p[k]), _mm_set1_ps(extentsB(k)));
        const __m128 back = _mm_xor_ps(distances, _mm_set1_ps(-0.0f));
        const __m128 n = out.normal.m_quad;
        world[0] = _mm_add_ps(transformedByA(x, v), _mm_mul_ps(back, hkVector4::lane<0>(n)));
        world[1] = _mm_add_ps(transformedByA(y, v), _mm_mul_ps(back, hkVector4::lane<1>(n)));
        world[2] = _mm_add_ps(transformedByA(z, v), _mm_mul_ps(back, hkVector4::lane<2>(n)));
    }
    out.x = world[0];
    out.y = world[1];
    out.z = world[2];
    __m128 w3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(world[0], world[1], world[2], w3);
    out.positions[0].m_quad = world[0];
    out.positions[1].m_quad = world[1];
    out.positions[2].m_quad = world[2];
    out.positions[3].m_quad = w3;
    _mm_store_ps(out.distances, distances);
    return inside;
}

void hkpBoxBoxCollisionDetection::removeRefreshedPoint(hkpBoxBoxManifold& manifold, int index) {
    const hkpBoxBoxManifoldPoint point = manifold.points[index];
    if (point.featureA < hkpBoxBoxManifold::FACE_VERTEX_LIMIT)
        manifold.numFaceVertexPoints--;
    contactMgr->removeContactPoint(point.contactPointId, *output->constraintOwner);
    manifold.removePoint(index);
}

int hkpBoxBoxCollisionDetection::verticesNear(const FaceVertexContacts& vertices, const hkVector4& position,
                                              hkReal nearSquared) {
    // nearHeldVertex's test for the four vertices at once: the squared distance summed in the same order.
    const __m128 dx = _mm_sub_ps(hkVector4::lane<0>(position.m_quad), vertices.x);
    const __m128 dy = _mm_sub_ps(hkVector4::lane<1>(position.m_quad), vertices.y);
    const __m128 dz = _mm_sub_ps(hkVector4::lane<2>(position.m_quad), vertices.z);
    const __m128 squared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
    return _mm_movemask_ps(_mm_cmple_ps(squared, _mm_set1_ps(nearSquared)));
}

bool hkpBoxBoxCollisionDetection::nearHeldVertex(const hkpBoxBoxManifold& manifold, const hkVector4& position,
                                                 hkReal nearSquared) const {
    for (int i = 0; i < manifold.numPoints; i++) {
        if (manifold.points[i].featureA >= hkpBoxBoxManifold::FACE_VERTEX_LIMIT)
            continue;
        hkVector4 d;
        d.setSub4(firstRecord[i].contact.getPosition(), position);
        if (d.lengthSquared3() <= nearSquared)
            return true;
    }
    return false;
}

bool hkpBoxBoxCollisionDetection::addManifoldPoint(hkpBoxBoxManifold& manifold, const hkpBoxBoxManifoldPoint& feature,
                                                   const hkContactPoint& world, bool& endUpdate) {
    if (manifold.numPoints >= hkpBoxBoxManifold::MAX_POINTS)
        return false;
    hkpBoxBoxManifoldPoint point = feature;
    point.contactPointId = HK_INVALID_CONTACT_POINT;
    const int index = manifold.numPoints++;
    manifold.points[index] = point;
    // A full output is handled as a refusal: the point is offered again next step.
    hkpProcessCdPoint* record = output->getFreeContactPoint();
    if (!record) {
        manifold.removePoint(index);
        return false;
    }
    record->contact = world;
    // A normal opposing the one before it means the axes disagree about which side the boxes are on.
    if (manifold.numPoints >= 2 &&
        record->contact.getNormal().dot3(firstRecord[index - 1].contact.getNormal()) <= 0.0f) {
        manifold.removePoint(index);
        endUpdate = true;
        return false;
    }
    const hkContactPointId id = contactMgr->addContactPoint(*bodyA, *bodyB, *input, *output, nullptr, *record);
    if (id == HK_INVALID_CONTACT_POINT) {
        manifold.removePoint(index);
        return false;
    }
    manifold.points[index].contactPointId = id;
    record->contactPointId = id;
    output->commitContactPoint();
    if (point.featureA < hkpBoxBoxManifold::FACE_VERTEX_LIMIT)
        manifold.numFaceVertexPoints++;
    return true;
}

int hkpBoxBoxCollisionDetection::separatingFace(const hkVector4& thresholds) const {
    // The test stops at the first group that separates, so B's faces count only when A's do not.
    for (int g = 0; g < 2; g++) {
        int face = -1;
        for (int lane = 0; lane < 3; lane++) {
            const int axis = 3 * g + lane;
            if (separationOf(axis) > thresholds(lane) && (face < 0 || separationOf(axis) > separationOf(face)))
                face = axis;
        }
        if (face >= 0)
            return (1 + face) | (faceAxisSide(face) < 0.0f ? 8 : 0);
    }
    return 0;
}

hkpBoxBoxCollisionDetection::FeaturePairResult hkpBoxBoxCollisionDetection::crossedFaceContact(
    int crossedFace, hkpFeatureContactPoint& contactOut) const {
    // The deepest corner of the other box's face towards it that lies over the face and behind it: one still
    // outside is what the usual search finds too.
    const hkRotation& r = aTb.getRotation();
    const auto enteredThrough = [&](int axis, hkReal side) {
        // The other box must still reach out through the face (within the tolerance): one wholly behind it was
        // put there, not seen coming through it, and pushing it back through the face could send it out the far side.
        const int k = axis % 3;
        const hkReal beyond = axis < 3 ? side * translationA(k) + reachOfBAlongA(k) - extentsA(k)
                                       : side * translationB(k) + reachOfAAlongB(k) - extentsB(k);
        if (!(beyond >= -tolerance))
            return false;
        int featureA, featureB;
        faceAxisPairOnSide(axis, side, featureA, featureB);
        hkVector4 facing;
        facing.m_quad = axis < 3 ? rotationRows[axis] : r.getColumn(axis - 3).m_quad;
        const hkUint8* flips = boxBoxFlipsInFace[boxBoxDominantAxis(facing)];
        bool found = false;
        for (int f = 0; f < 4; f++) {
            hkpFeatureContactPoint corner;
            if (heldFeatureContact(boxBoxFeaturePair(featureA, featureB ^ flips[f], HK_INVALID_CONTACT_POINT),
                                   corner) &&
                corner.distance < 0.0f && (!found || corner.distance < contactOut.distance)) {
                contactOut = corner;
                found = true;
            }
        }
        return found;
    };
    const int axis = (crossedFace & 7) - 1;
    const hkReal side = (crossedFace & 8) ? -1.0f : 1.0f;
    if (enteredThrough(axis, side))
        return FEATURE_NEW;
    // A long box crossing a narrow one has no corner over the narrow one's face, but the narrow one has corners
    // over its face: the other box's face most nearly along the same line, on the same side.
    const int k = axis % 3;
    int twin = 0;
    hkReal along = 0.0f;
    for (int j = 0; j < 3; j++) {
        const hkReal rj = axis < 3 ? r(k, j) : r(j, k);
        if (std::fabs(rj) > std::fabs(along)) {
            along = rj;
            twin = j;
        }
    }
    if (std::fabs(along) < BOX_BOX_CROSSED_TWIN)
        return NO_FEATURE;
    return enteredThrough(axis < 3 ? 3 + twin : twin, along < 0.0f ? -side : side) ? FEATURE_NEW : NO_FEATURE;
}

void hkpBoxBoxCollisionDetection::calcManifold(hkpBoxBoxManifold& manifold) {
    initRelativeTranslations();
    const hkRotation& r = aTb.getRotation();
    // This call's records start here, not at the output's first record: a container runs its children into one
    // output, so the records before belong to siblings.
    firstRecord = output->firstFreeContactPoint;

    // Refresh: every held feature pair that still holds is written again with its id, in manifold order.
    for (int i = 0; i < manifold.numPoints;) {
        hkpFeatureContactPoint contact;
        hkpProcessCdPoint* record = output->getFreeContactPoint();
        if (!record || !heldFeatureContact(manifold.points[i], contact)) {
            removeRefreshedPoint(manifold, i);
            continue;
        }
        worldContact(contact, record->contact);
        record->contactPointId = manifold.points[i].contactPointId;
        output->commitContactPoint();
        i++;
    }

    // Whether the relative orientation still matches the last full search.
    bool record = true;
    if (manifold.numPoints < 2) {
        manifold.hasReferenceNormal = 0;
    } else if (!manifold.hasReferenceNormal) {
        hkVector4 inB;
        inB.setRotatedByTranspose(r, manifold.referenceNormal);
        manifold.packedReferenceNormal = hkPackVectorToBytes(inB);
        manifold.hasReferenceNormal = 1;
    } else {
        hkVector4 inA;
        inA.setRotatedDir(r, boxBoxUnpackNormal(manifold.packedReferenceNormal));
        const hkReal dot = inA.dot3(manifold.referenceNormal);
        record = dot < BOX_BOX_NORMAL_CONE;
        if (!record && manifold.isComplete)
            return;
    }

    // No axis nearer than the points already held needs a new point.
    hkVector4 threshold = tolerance4;
    if (manifold.numPoints > 0) {
        hkReal nearest = firstRecord[0].contact.getDistance();
        for (int i = 1; i < manifold.numPoints; i++)
            nearest = std::min(nearest, firstRecord[i].contact.getDistance());
        threshold.setAll(nearest - 0.05f * tolerance);
    }
    if (separatingAxisTest(threshold)) {
        if (manifold.numPoints == 0)
            manifold.crossedFace = separatingFace(threshold);
        return;
    }

    hkpBoxBoxManifoldPoint feature;
    hkpFeatureContactPoint contact;
    const int crossed = manifold.numPoints == 0 ? manifold.crossedFace : 0;
    manifold.crossedFace = 0;
    FeaturePairResult result = crossed ? crossedFaceContact(crossed, contact) : NO_FEATURE;
    if (result == NO_FEATURE)
        result = findFeaturePair(manifold, feature, contact);
    else
        feature = contact.feature;
    if (record && result != NO_FEATURE) {
        const hkReal s = (feature.featureB & 8) ? -1.0f : 1.0f;
        if (feature.featureA < 3) {
            manifold.referenceNormal.setMul4(-s, boxBoxUnitAxis(feature.featureA));
        } else if (feature.featureA < hkpBoxBoxManifold::FACE_VERTEX_LIMIT) {
            manifold.referenceNormal.setMul4(-s, r.getColumn(feature.featureA - 4));
        } else if (result == FEATURE_NEW) {
            manifold.referenceNormal = contact.contactPointB;
        }
        manifold.referenceNormal(3) = 0.0f;
        if (manifold.hasReferenceNormal) {
            hkVector4 axis;
            axis.setRotatedDir(transformA->getRotation(), manifold.referenceNormal);
            for (int i = 0; i < manifold.numPoints;) {
                if (firstRecord[i].contact.getNormal().dot3(axis) < BOX_BOX_NORMAL_CONE) {
                    // The output's last record is this manifold's last point, which removePoint moves into slot i.
                    hkpProcessCdPoint* last = output->firstFreeContactPoint - 1;
                    firstRecord[i] = *last;
                    output->firstFreeContactPoint = last;
                    removeRefreshedPoint(manifold, i);
                    continue;
                }
                i++;
            }
            if (manifold.numPoints < 2) {
                manifold.hasReferenceNormal = 0;
            } else {
                hkVector4 inB;
                inB.setRotatedByTranspose(r, manifold.referenceNormal);
                manifold.packedReferenceNormal = hkPackVectorToBytes(inB);
                manifold.hasReferenceNormal = 1;
            }
        }
    }

    if (result != FEATURE_NEW)
        return;
    hkContactPoint world;
    getWorldContact(contact, world);
    const hkReal nearSquared = nearVertexSquared();
    if (feature.featureA < hkpBoxBoxManifold::FACE_VERTEX_LIMIT &&
        nearHeldVertex(manifold, world.getPosition(), nearSquared))
        return;
    bool endUpdate = false;
    addManifoldPoint(manifold, contact.feature, world, endUpdate);
    if (endUpdate || manifold.numPoints == 0)
        return;

    // Face on face: complete the contact polygon with the other vertices of both faces.
    const hkVector4& n = firstRecord[0].contact.getNormal();
    hkVector4 nB, nA;
    nB.setRotatedByTranspose(transformB->getRotation(), n);
    nA.setRotatedByTranspose(transformA->getRotation(), n);
    nA.setNeg4(nA);
    const int axisA = boxBoxDominantAxis(nA);
    const int axisB = boxBoxDominantAxis(nB);
    const int maskA = boxBoxAxisBit(axisA);
    const int maskB = boxBoxAxisBit(axisB);
    if (std::fabs(nA(axisA)) >= BOX_BOX_FACE_ON_FACE && std::fabs(nB(axisB)) >= BOX_BOX_FACE_ON_FACE) {
        const hkpBoxBoxManifoldPoint bases[2] = {
            {hkUint8(axisA), hkUint8(boxBoxSignBits(nB) | (translationA(axisA) < 0.0f ? 8 : 0)), 0},
            {hkUint8(4 + axisB), hkUint8(boxBoxSignBits(nA) | (translationB(axisB) < 0.0f ? 8 : 0)), 0},
        };
        const int faceAxes[2] = {axisB, axisA};
        hkReal minDist = 1.0f;
        for (int i = 0; i < manifold.numPoints; i++)
            minDist = std::min(minDist, firstRecord[i].contact.getDistance());
        const hkReal deepest = minDist - boxBoxFlatPatchDepth(extentsA, extentsB);
        for (int b = 0; b < 2; b++) {
            const hkUint8* flips = boxBoxFlipsInFace[faceAxes[b]];
            FaceVertexContacts vertices;
            const int inside = faceVertexContacts(bases[b].featureA, bases[b].featureB, faceAxes[b], vertices);
            if (!inside)
                continue;
            // The vertices still to offer, in order: inside, and near no held vertex point (kept up to date as
            // points are added). Walked bit by bit: which vertex is held already changes from pair to pair.
            int nearHeld = 0;
            for (int i = 0; i < manifold.numPoints; i++) {
                if (manifold.points[i].featureA < hkpBoxBoxManifold::FACE_VERTEX_LIMIT)
                    nearHeld |= verticesNear(vertices, firstRecord[i].contact.getPosition(), nearSquared);
            }
            for (int todo = inside & ~nearHeld; todo;) {
                const int f = std::countr_zero(unsigned(todo));
                todo &= todo - 1;
                const hkpBoxBoxManifoldPoint candidate =
                    boxBoxFeaturePair(bases[b].featureA, bases[b].featureB ^ flips[f], bases[b].contactPointId);
                if (manifold.findFeature(candidate) || vertices.distances[f] < deepest)
                    continue;
                world.position = vertices.positions[f];
                world.separatingNormal = boxBoxWithW(vertices.normal, vertices.distances[f]);
                // Only the vertices still to come need to know about the new point.
                if (addManifoldPoint(manifold, candidate, world, endUpdate) && todo)
                    todo &= ~verticesNear(vertices, world.position, nearSquared);
                if (endUpdate)
                    return;
            }
        }
    }
    if (manifold.numFaceVertexPoints < 4)
        manifold.checkComplete(maskA, maskB);
    else
        manifold.isComplete = 1;
}

bool hkpBoxBoxCollisionDetection::addEdgePairIfCloser(hkpBoxBoxManifold& manifold,
                                                      const hkpBoxBoxManifoldPoint& edgePair, hkReal distance) {
    // Outside an update the manifold's records are taken as the output's last ones.
    if (!firstRecord)
        firstRecord = output->firstFreeContactPoint - manifold.numPoints;
    hkpFeatureContactPoint contact;
    contact.feature = edgePair;
    if (!calcEdgeEdgeContact(contact) || !(contact.distance < 0.999f * distance) || manifold.findFeature(edgePair))
        return false;
    hkContactPoint world;
    getWorldContact(contact, world);
    bool endUpdate = false;
    return addManifoldPoint(manifold, contact.feature, world, endUpdate);
}

void hkpBoxBoxCollisionDetection::addEdgePairsAround(hkpBoxBoxManifold& manifold, int axisA, int axisB,
                                                     const hkVector4& normal, hkReal distance) {
    // The edges facing each other along the normal (from A towards B), as the axis search names them.
    hkVector4 nB;
    nB.setRotatedByTranspose(aTb.getRotation(), normal);
    hkpBoxBoxManifoldPoint pair{hkUint8(0x10 | axisA), hkUint8(axisB | boxBoxAxisBit(axisB)), HK_INVALID_CONTACT_POINT};
    for (int m = 0; m < 3; m++) {
        if (m != axisA && normal(m) < 0.0f)
            pair.featureA |= boxBoxAxisBit(m);
        if (m != axisB && nB(m) > 0.0f)
            pair.featureB |= boxBoxAxisBit(m);
    }
    // The neighbouring parallel edge shares the face whose normal is closest to the contact normal: it lies
    // across the other perpendicular axis.
    const int a1 = (axisA + 1) % 3, a2 = (axisA + 2) % 3;
    const int b1 = (axisB + 1) % 3, b2 = (axisB + 2) % 3;
    const hkUint8 moveA = boxBoxAxisBit(std::fabs(normal(a1)) < std::fabs(normal(a2)) ? a1 : a2);
    const hkUint8 moveB = boxBoxAxisBit(std::fabs(nB(b1)) < std::fabs(nB(b2)) ? b1 : b2);
    const hkpBoxBoxManifoldPoint pairs[4] = {
        pair,
        {hkUint8(pair.featureA ^ moveA), pair.featureB, HK_INVALID_CONTACT_POINT},
        {pair.featureA, hkUint8(pair.featureB ^ moveB), HK_INVALID_CONTACT_POINT},
        {hkUint8(pair.featureA ^ moveA), hkUint8(pair.featureB ^ moveB), HK_INVALID_CONTACT_POINT},
    };
    for (const hkpBoxBoxManifoldPoint& p : pairs)
        addEdgePairIfCloser(manifold, p, distance);
}
