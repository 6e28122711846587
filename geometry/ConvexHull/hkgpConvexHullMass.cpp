// Mass properties of a hull as a solid (or a polygon) of unit mass, from the grid positions mapped back. Sums run
// in double: a hull of many small triangles far from its reference point would lose its moments in float.
#include "Common/Base/Math/Quaternion/hkQuaternion.h"
#include "geometry/ConvexHull/hkgpConvexHull.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Works out volume, surface area, centroid, inertia tensor and principal frame of a built hull and
// hands them out through getters. A solid is summed as signed tetrahedra over its triangles, a
// polygon as a fan over its vertex list, and other dimensions get fixed values. The results are
// stored in the implementation object behind a flag, so repeated requests cost nothing while the
// flag stays set. The getters do not compute: the computation has to run first, or they report and
// return whatever is stored. The plane queries at the end build on the principal frame.
constexpr int kHullNoMassId = 0xE0E8;
constexpr int kHullNoMassLine = 320;
constexpr int kHullDiagonalizeId = 0x45465;
constexpr int kHullDiagonalizeLine = 1649;
constexpr hkReal kMassMinVolume = 1.1920929e-7f;

// The volume at or below which a solid counts as flat: kMassMinVolume for hulls a unit or more across, scaled
// down with the cube of the widest side below that, so that a solid of a fraction of a millimetre is not taken
// for a flat one.
double massMinVolume(const hkgpConvexHullImpl& impl) {
    double widest = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        double lo = 0.0, hi = 0.0;
        bool first = true;
        for (const hkgpConvexHullImpl::Vertex* v = impl.mesh.getFirstVertex(); v; v = v->next) {
            const double p = impl.gridPosition(v)(axis);
            lo = first || p < lo ? p : lo;
            hi = first || p > hi ? p : hi;
            first = false;
        }
        widest = std::max(widest, hi - lo);
    }
    // A hull 0.01 wide gives a cube of 1e-6 and so a limit near 1.2e-13; at a width of 1 or more
    // the factor stays at 1.
    return double(kMassMinVolume) * std::min(1.0, widest * widest * widest);
}

struct MassDouble3 {
    double x, y, z;
    double operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};

// Widens to double before subtracting, so the difference is not rounded to float.
MassDouble3 massSub(const hkVector4& a, const hkVector4& o) {
    return {double(a(0)) - o(0), double(a(1)) - o(1), double(a(2)) - o(2)};
}

MassDouble3 massCross(const MassDouble3& a, const MassDouble3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double massDot(const MassDouble3& a, const MassDouble3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

} // namespace

int hkgpConvexHull::computeMassProperties() {
    if (getImpl())
        m_impl->computeMassProperties();
    return 0;
}

void hkgpConvexHullImpl::computeMassProperties() {
    if (hasMassProperties)
        return;
    if (dimension == 3) {
        // The reference point may be anywhere for a closed mesh, since the signed volumes cancel
        // outside it. Taking the vertex average keeps the offsets small and the cancellation mild.
        hkVector4 o = getGridVertexAverage();
        o(3) = 0.0f;
        double area = 0.0, v6 = 0.0, c[3] = {0, 0, 0}, s[3] = {0, 0, 0}, p[3] = {0, 0, 0};
        for (const Triangle* t = mesh.getFirstTriangle(); t; t = t->next) {
            const hkVector4 a = gridPosition(t->vertices[0]);
            const hkVector4 b = gridPosition(t->vertices[1]);
            const hkVector4 e = gridPosition(t->vertices[2]);
            const MassDouble3 u = massSub(a, o), v = massSub(b, o), w = massSub(e, o);
            // Six times the signed volume of the tetrahedron from o to this triangle; the sign
            // follows the winding.
            const double d = massDot(u, massCross(v, w));
            const MassDouble3 ab{v.x - u.x, v.y - u.y, v.z - u.z}, ac{w.x - u.x, w.y - u.y, w.z - u.z};
            const MassDouble3 n = massCross(ab, ac);
            // The cross product's length is twice the triangle's area; the half is applied once,
            // after the loop.
            area += std::sqrt(massDot(n, n));
            v6 += d;
            for (int i = 0; i < 3; ++i) {
                // A tetrahedron's centroid relative to o is (u + v + w) / 4, weighted here by d.
                // The division by 4 * v6 below supplies both the quarter and the total weight.
                c[i] += (u[i] + v[i] + w[i]) * d;
                // Second moments of each tetrahedron before scaling. Its mean of x squared is this
                // bracket over 10, so dividing the sum by 10 * v6 gives the mean over the whole
                // solid. The mixed products below carry doubled terms and therefore divide by 20 *
                // v6.
                s[i] += d * (u[i] * u[i] + v[i] * v[i] + w[i] * w[i] + u[i] * v[i] + u[i] * w[i] + v[i] * w[i]);
            }
            // Products (y, z), (x, z), (x, y) in p[0], p[1], p[2].
            for (int k = 0; k < 3; ++k) {
                const int i = k == 0 ? 1 : 0, j = k == 2 ? 1 : 2;
                p[k] += d * (2 * u[i] * u[j] + 2 * v[i] * v[j] + 2 * w[i] * w[j] + u[i] * v[j] + u[j] * v[i] +
                             u[i] * w[j] + u[j] * w[i] + v[i] * w[j] + v[j] * w[i]);
            }
        }
        MassDouble3 centroidOffset{0, 0, 0};
        // With no net volume the division would give NaN or infinity, so the centroid stays at the
        // vertex average.
        if (v6 != 0.0)
            centroidOffset = {c[0] / (4.0 * v6), c[1] / (4.0 * v6), c[2] / (4.0 * v6)};
        hkVector4& centroid = principalFrame.getTranslation();
        centroid.set(hkReal(o(0) + centroidOffset.x), hkReal(o(1) + centroidOffset.y), hkReal(o(2) + centroidOffset.z),
                     0.0f);
        surfaceArea = hkReal(area * 0.5);
        volume = hkReal(v6 / 6.0);
        // Must come before the divisions by v6. A zero or negative volume fails the test as well
        // and takes the flat branch.
        if (volume > massMinVolume(*this)) {
            for (double& x : s)
                x /= 10.0 * v6;
            for (double& x : p)
                x /= 20.0 * v6;
            // About o, then moved to the centroid by the parallel-axis rule for unit mass.
            const MassDouble3& dc = centroidOffset;
            const double dd = massDot(dc, dc);
            double m[3][3];
            // The moment about x is the mean of y squared plus z squared, less the same two
            // squares of the centroid offset. Adding dc.x squared and subtracting dd does that:
            // for an offset of (1, 2, 3), 1 - 14 = -13 = -(4 + 9).
            m[0][0] = s[1] + s[2] + dc.x * dc.x - dd;
            m[1][1] = s[0] + s[2] + dc.y * dc.y - dd;
            m[2][2] = s[0] + s[1] + dc.z * dc.z - dd;
            m[0][1] = m[1][0] = -p[2] + dc.x * dc.y;
            m[0][2] = m[2][0] = -p[1] + dc.x * dc.z;
            m[1][2] = m[2][1] = -p[0] + dc.y * dc.z;
            for (int r = 0; r < 3; ++r) {
                for (int k = 0; k < 3; ++k)
                    inertiaTensor(r, k) = hkReal(m[r][k]);
                inertiaTensor(3, r) = 0.0f;
            }
            // A refused decomposition writes nothing: the axes then stay the identity.
            hkRotation axes;
            axes.setIdentity();
            hkVector4 moments;
            if (inertiaTensor.diagonalizeSymmetric(axes, moments, 128, 0.0001f) != HK_SUCCESS)
                report(kHullDiagonalizeId, kHullDiagonalizeLine, "Failed to diagonalize inertia matrix (", &uid);
            hkRotation r;
            // The solver's axes are columns, while the change of basis takes the rotation into the
            // principal frame, which is their transpose. The stored frame is transposed back, so
            // its columns are again the axes that the plane queries read.
            r.setTranspose(axes);
            r.renormalize();
            hkMatrix3 diagonal = inertiaTensor;
            diagonal.changeBasis(r);
            // Moments are read from the tensor turned by the renormalized rotation, so they belong
            // to exactly the frame stored below.
            principalMoments.set(diagonal(0, 0), diagonal(1, 1), diagonal(2, 2), 0.0f);
            principalFrame.getRotation().setTranspose(r);
        } else {
            // A flat solid keeps the surface area and centroid found above; only volume, inertia
            // and moments become zero, with unrotated axes.
            hkQuaternion identity;
            identity.setIdentity();
            principalFrame.getRotation().set(identity);
            volume = 0.0f;
            inertiaTensor.setZero();
            principalMoments.setZero4();
        }
    } else if (dimension == 2) {
        const Vertex* first = mesh.getFirstVertex();
        const hkVector4 p0 = gridPosition(first);
        double area = 0.0, c[4] = {0, 0, 0, 0};
        const Vertex* b = first->next;
        // Fans triangles out from the first vertex, so the list has to run around the polygon in
        // order. Fewer than three vertices leave the area at zero.
        for (const Vertex* e = b ? b->next : nullptr; e; b = e, e = e->next) {
            hkVector4 e1, e2, n;
            e1.setSub4(gridPosition(b), p0);
            e2.setSub4(gridPosition(e), p0);
            n.setCross(e1, e2);
            // Twice the triangle's area, measured along the projection normal; the absolute value
            // makes the winding irrelevant.
            const double a = std::fabs(double(n.dot3(projectionPlane)));
            area += a;
            for (int i = 0; i < 4; ++i)
                c[i] += (double(e1(i)) + e2(i)) * (a / 3.0);
        }
        surfaceArea = hkReal(area * 0.5);
        inertiaTensor(0, 0) = 1.0f;
        principalMoments.set(1.0f, 0.0f, 0.0f, 0.0f);
        hkVector4& centroid = principalFrame.getTranslation();
        for (int i = 0; i < 4; ++i)
            centroid(i) = area != 0.0 ? hkReal(p0(i) + c[i] / area) : p0(i);
    } else {
        surfaceArea = 0.0f;
        volume = 0.0f;
        inertiaTensor.setIdentity();
        principalMoments.setZero4();
        principalFrame.setIdentity();
    }
    hasMassProperties = true;
}

// Reports a missing computation but stops nothing; the getters ignore the result and read the
// stored fields either way.
bool hkgpConvexHull::checkMassProperties() const {
    if (m_impl->hasMassProperties)
        return true;
    hkgpConvexHullImpl::report(kHullNoMassId, kHullNoMassLine, "No mass properties available (", &m_impl->uid);
    return false;
}

hkReal hkgpConvexHull::getVolume() const {
    checkMassProperties();
    return m_impl->volume;
}

hkReal hkgpConvexHull::getSurfaceArea() const {
    checkMassProperties();
    return m_impl->surfaceArea;
}

// Relates volume to area independently of size: a unit cube gives 4.836 * 1 / 6, about 0.81, and a
// ball gives about 1.
hkReal hkgpConvexHull::getSphericity() const {
    const hkReal volume = getVolume();
    const hkReal area = getSurfaceArea();
    const hkReal power = hkReal(std::pow(double(volume), double(0.6666666865348816f)));
    return hkReal(double(4.835975646972656f * power) / double(area));
}

// The reference points into the hull's own storage, so a later computation changes what the caller
// sees.
const hkVector4& hkgpConvexHull::getCentroid() const {
    checkMassProperties();
    return m_impl->principalFrame.getTranslation();
}

const hkMatrix3& hkgpConvexHull::getInertiaTensor() const {
    checkMassProperties();
    return m_impl->inertiaTensor;
}

void hkgpConvexHull::getPrincipalFrame(hkTransform& frame, hkVector4& moments) const {
    checkMassProperties();
    frame = m_impl->principalFrame;
    moments = m_impl->principalMoments;
}

hkVector4 hkgpConvexHull::getMajorPlane() const {
    hkTransform frame;
    hkVector4 moments;
    getPrincipalFrame(frame, moments);
    hkReal inverse[3];
    for (int i = 0; i < 3; ++i)
        inverse[i] = std::fabs(1.0f / moments(i));
    // Picks the axis with the largest inverse, hence the smallest moment: (2, 0.5, 1) inverts to
    // (0.5, 2, 1) and selects axis 1. Ties keep the lower axis.
    int axis = inverse[1] > inverse[0] ? 1 : 0;
    axis = inverse[2] > inverse[axis] ? 2 : axis;
    hkVector4 plane = frame.getRotation().getColumn(axis);
    // Places the plane through the centroid.
    plane(3) = -plane.dot3(frame.getTranslation());
    return plane;
}

void hkgpConvexHull::getPrincipalPlanes(hkVector4 planes[3]) const {
    hkTransform frame;
    hkVector4 moments;
    getPrincipalFrame(frame, moments);
    int order[3] = {0, 1, 2};
    hkReal width[3];
    for (int i = 0; i < 3; ++i)
        width[i] = getWidth(frame.getRotation().getColumn(i));
    // Sorts the axes from widest to narrowest, going back to the start after each swap. Widths (1,
    // 3, 2) end as the order 1, 2, 0. The strict comparison leaves equal widths alone; swapping
    // those would loop forever.
    for (int i = 0; i + 1 < 3;) {
        if (width[order[i + 1]] > width[order[i]]) {
            std::swap(order[i], order[i + 1]);
            i = 0;
        } else {
            ++i;
        }
    }
    for (int i = 0; i < 3; ++i) {
        hkVector4 n = frame.getRotation().getColumn(order[i]);
        if (n.lengthSquared3() != 0.0f)
            n.normalize3();
        n(3) = -n.dot3(frame.getTranslation());
        planes[i] = n;
    }
}
