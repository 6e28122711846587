/*
 * Works out volume, mass, centre of mass and inertia tensor for spheres, boxes, cylinders,
 * capsules, hollow shells and point clouds, and merges placed parts into one body. Small helpers
 * build each solid about the origin with its axis along z; cylinders and capsules are then turned
 * and moved into place by the general combination step, which shifts inertia with the point-mass
 * term. Tensors are taken about the centre of mass, and a refused input returns failure before the
 * output is written. The last functions work in place on a finished tensor: they limit its spread,
 * make it spherical or find its principal axes. No state is kept between calls.
 */
#include "Dynamics/Inertia/hkpInertiaTensorComputer.h"

#include "Common/Base/Math/Functions/hkFloatFunctions.h"
#include "Common/Base/Math/Quaternion/hkQuaternion.h"

#include <cmath>
#include <cstring>

namespace {

// 4/3 pi, pi and 1/3 as the floats the results are pinned to.
constexpr hkReal inertiaFourThirdsPi = 4.1887903f;
constexpr hkReal inertiaPi = 3.1415927f;
constexpr hkReal inertiaOneThird = 0.33333334f;

// Also refuses NaN, which no comparison with 0 would catch.
bool inertiaIsPositive(hkReal x) {
    return x > 0.0f;
}

// m (|p|^2 E - p p^T), written symmetrically.
void inertiaPointMassTerm(const hkVector4& p, hkReal m, hkMatrix3& out) {
    // The term is linear in m, so adding and removing the same point mass use the same matrix. For
    // p = (1, 2, 0) and m = 1 the diagonal is (4, 1, 5) and the xy entry is -2.
    const hkReal x = p(0);
    const hkReal y = p(1);
    const hkReal z = p(2);
    const hkReal xy = -m * x * y;
    const hkReal yz = -m * y * z;
    const hkReal zx = -m * z * x;
    out.setCols(hkVector4(m * (y * y + z * z), xy, zx), hkVector4(xy, m * (x * x + z * z), yz),
                hkVector4(zx, yz, m * (x * x + y * y)));
}

void inertiaSetDiagonal(hkMatrix3& m, hkReal x, hkReal y, hkReal z) {
    m.setCols(hkVector4(x, 0.0f, 0.0f), hkVector4(0.0f, y, 0.0f), hkVector4(0.0f, 0.0f, z));
}

// The rotation turning +z onto the unit axis u; near +z or -z the identity, so a part along -z is not flipped.
void inertiaRotationFromZ(const hkVector4& u, hkRotation& r) {
    // For a unit u this is the cosine of the angle to +z. The cross product below shrinks to zero
    // as u nears the z axis and could not be normalised, hence the cut-off, about 0.26 degrees
    // from the axis. For u = +x the axis is +y and the angle 90 degrees.
    const hkReal k = u(2);
    if (std::fabs(k) < 0.99999f) {
        hkVector4 axis;
        axis.setCross(hkVector4(0.0f, 0.0f, 1.0f), u);
        axis.normalize3();
        hkQuaternion q;
        q.setAxisAngle(axis, hkAcosClamped(k));
        r.set(q);
    } else {
        r.setIdentity();
    }
}

// The cylinder of length (m) along z about the origin.
void inertiaCylinderPart(hkReal length, hkReal radius, hkReal volume, hkReal mass, hkpMassProperties& out) {
    const hkReal lengthTerm = (length * (0.5f * length) * 0.5f) / 3.0f; // L^2 / 12
    // Moment per unit mass about an axis across the cylinder. With length 2, radius 1 and mass 12
    // it is 1/3 + 1/4 = 7/12, so the tensor's diagonal becomes (7, 7, 6). A zero length with zero
    // mass gives an all-zero tensor, which the capsule relies on when its ends coincide.
    const hkReal side = lengthTerm + radius * radius * 0.25f;
    out.volume = volume;
    out.mass = mass;
    out.centerOfMass.setZero4();
    inertiaSetDiagonal(out.inertiaTensor, mass * side, mass * side, mass * radius * radius * 0.5f);
}

void inertiaSphereInto(hkReal radius, hkReal mass, hkpMassProperties& out) {
    out.volume = inertiaFourThirdsPi * radius * radius * radius;
    out.mass = mass;
    out.centerOfMass.setZero4();
    const hkReal moment = 0.4f * mass * radius * radius;
    inertiaSetDiagonal(out.inertiaTensor, moment, moment, moment);
}

void inertiaBoxInto(const hkVector4& h, hkReal mass, hkpMassProperties& out) {
    // With half extents the moment is m/3 times the sum of the two other squares, not the m/12
    // used with full edge lengths. A box of (1, 1, 0) and mass 3 gives the diagonal (1, 1, 2) with
    // volume 0.
    const hkReal k = mass * inertiaOneThird;
    const hkReal x2 = h(0) * h(0);
    const hkReal y2 = h(1) * h(1);
    const hkReal z2 = h(2) * h(2);
    inertiaSetDiagonal(out.inertiaTensor, (y2 + z2) * k, (x2 + z2) * k, (x2 + y2) * k);
    out.volume = 8.0f * h(0) * h(1) * h(2);
    out.mass = mass;
    out.centerOfMass.setZero4();
}

// outer - inner, rescaled to mass: the shell of the two solids, each given a density of 1.
void inertiaShellInto(const hkpMassProperties& outer, const hkpMassProperties& inner, hkReal mass,
                      hkpMassProperties& out) {
    // Subtracting the tensors directly is valid only because both solids are centred on the
    // origin. At density 1 the mass equals the volume, so mass / volume is the factor still to
    // apply: a box of half extents 1 with walls of 0.5 has volume 8 - 1 = 7, and a mass of 14
    // gives a factor of 2.
    out.volume = outer.volume - inner.volume;
    out.mass = outer.mass - inner.mass;
    out.centerOfMass.setZero4();
    out.inertiaTensor = outer.inertiaTensor;
    out.inertiaTensor.sub(inner.inertiaTensor);
    out.scale(mass / out.volume);
}

} // namespace

hkResult hkpInertiaTensorComputer::computeSphereVolumeMassProperties(hkReal radius, hkReal mass,
                                                                     hkpMassProperties& out) {
    if (!inertiaIsPositive(mass) || !inertiaIsPositive(radius)) {
        return HK_FAILURE;
    }
    inertiaSphereInto(radius, mass, out);
    return HK_SUCCESS;
}

hkResult hkpInertiaTensorComputer::computeBoxVolumeMassProperties(const hkVector4& halfExtents, hkReal mass,
                                                                  hkpMassProperties& out) {
    if (!inertiaIsPositive(mass)) {
        return HK_FAILURE;
    }
    inertiaBoxInto(halfExtents, mass, out);
    return HK_SUCCESS;
}

hkResult hkpInertiaTensorComputer::computeCylinderVolumeMassProperties(const hkVector4& a, const hkVector4& b,
                                                                       hkReal radius, hkReal mass,
                                                                       hkpMassProperties& out) {
    hkVector4 axis;
    axis.setSub4(b, a);
    const hkReal length = axis.length3();
    // Ends that coincide are refused, as they leave no axis to orient the cylinder and the
    // division below would be by zero.
    if (!inertiaIsPositive(mass) || !inertiaIsPositive(radius) || !inertiaIsPositive(length)) {
        return HK_FAILURE;
    }
    axis.mul4(1.0f / length);

    // The cylinder is built along z about the origin, and the part's transform then carries it
    // onto the segment from a to b, centred at the midpoint. Going through the combination with a
    // single part applies that transform to both centre and tensor.
    hkpPlacedMassProperties part;
    inertiaCylinderPart(length, radius, inertiaPi * radius * radius * length, mass, part.massProperties);
    inertiaRotationFromZ(axis, part.transform.getRotation());
    part.transform.getTranslation().setAdd4(a, b);
    part.transform.getTranslation().mul4(0.5f);
    // A positive mass cannot make the combination fail.
    combineMassProperties(&part, 1, out);
    return HK_SUCCESS;
}

hkResult hkpInertiaTensorComputer::computeCapsuleVolumeMassProperties(const hkVector4& a, const hkVector4& b,
                                                                      hkReal radius, hkReal mass,
                                                                      hkpMassProperties& out) {
    if (!inertiaIsPositive(mass) || !inertiaIsPositive(radius)) {
        return HK_FAILURE;
    }
    hkVector4 axis;
    axis.setSub4(b, a);
    const hkReal length = axis.length3();
    hkRotation rotation;
    if (length > 0.0f) {
        axis.mul4(1.0f / length);
        inertiaRotationFromZ(axis, rotation);
    } else {
        rotation.setIdentity(); // coincident ends: no cylinder, a solid sphere
    }
    hkVector4 centre;
    centre.setAdd4(a, b);
    centre.mul4(0.5f);

    const hkReal sphereVolume = inertiaFourThirdsPi * radius * radius * radius;
    const hkReal cylinderVolume = inertiaPi * radius * radius * length;
    // The mass is shared by volume, which gives the whole capsule one density. With radius 1 and
    // length 4/3 the two volumes are equal, so a mass of 6 puts 3 in the cylinder and 1.5 in each
    // cap. At length 0 the sphere gets it all.
    const hkReal sphereMass = mass * sphereVolume / (sphereVolume + cylinderVolume);
    const hkReal cylinderMass = mass * cylinderVolume / (sphereVolume + cylinderVolume);

    hkpPlacedMassProperties parts[3];
    inertiaCylinderPart(length, radius, cylinderVolume, cylinderMass, parts[0].massProperties);
    parts[0].transform.getRotation() = rotation;
    parts[0].transform.getTranslation() = centre;

    // Each half sphere about its own centre of mass, 3/8 r from the flat face.
    hkVector4 halfAxis;
    // Derived from the rotation rather than from b - a, so the cap centres agree with the turned
    // caps even where the rotation is left as the identity. For an axis close to -z the first cap
    // then lies towards a, which changes nothing because the two caps mirror each other.
    halfAxis.setRotatedDir(rotation, hkVector4(0.0f, 0.0f, 0.5f * length));
    for (int end = 0; end < 2; ++end) {
        const hkReal sign = end == 0 ? 1.0f : -1.0f; // the first towards b
        hkpMassProperties& half = parts[1 + end].massProperties;
        // Built as a full sphere first: by symmetry each half has half the sphere's moments about
        // the centre of the flat face. Taking away the point-mass term moves that tensor to the
        // half's own centre of mass, where the combination expects it. With radius 1 and a half
        // mass of 1, the moment across the axis drops from 0.4 to 0.4 - 0.140625 = 0.259375, while
        // the one along it stays 0.4.
        inertiaSphereInto(radius, sphereMass, half);
        half.volume = 0.5f * sphereVolume;
        half.mass = 0.5f * sphereMass;
        half.centerOfMass.set(0.0f, 0.0f, sign * 0.375f * radius);
        half.inertiaTensor.mulScalar(0.5f);
        removePointMassInertia(half.centerOfMass, half.mass, half.inertiaTensor);
        parts[1 + end].transform.getRotation() = rotation;
        parts[1 + end].transform.getTranslation() = centre;
        parts[1 + end].transform.getTranslation().addMul4(sign, halfAxis);
    }
    combineMassProperties(parts, 3, out);
    return HK_SUCCESS;
}

hkResult hkpInertiaTensorComputer::computeHollowSphereMassProperties(hkReal radius, hkReal mass, hkReal thickness,
                                                                     hkpMassProperties& out) {
    // A thickness above 0 and below the radius also implies a positive radius and leaves an inner
    // sphere to subtract. The negated comparison refuses NaN too.
    if (!inertiaIsPositive(mass) || !inertiaIsPositive(thickness) || !(thickness < radius)) {
        return HK_FAILURE;
    }
    hkpMassProperties outer;
    hkpMassProperties inner;
    const hkReal innerRadius = radius - thickness;
    inertiaSphereInto(radius, inertiaFourThirdsPi * radius * radius * radius, outer);
    inertiaSphereInto(innerRadius, inertiaFourThirdsPi * innerRadius * innerRadius * innerRadius, inner);
    inertiaShellInto(outer, inner, mass, out);
    return HK_SUCCESS;
}

hkResult hkpInertiaTensorComputer::computeHollowBoxMassProperties(const hkVector4& halfExtents, hkReal mass,
                                                                  hkReal thickness, hkpMassProperties& out) {
    if (!inertiaIsPositive(mass) || !inertiaIsPositive(thickness) || !(thickness < halfExtents(0)) ||
        !(thickness < halfExtents(1)) || !(thickness < halfExtents(2))) {
        return HK_FAILURE;
    }
    // Each wall takes the thickness off one half extent, so the check above must hold on all three
    // axes for the inner box to keep positive sides.
    hkVector4 innerExtents = halfExtents;
    innerExtents.sub4(hkVector4(thickness, thickness, thickness, 0.0f));
    hkpMassProperties outer;
    hkpMassProperties inner;
    inertiaBoxInto(halfExtents, 8.0f * halfExtents(0) * halfExtents(1) * halfExtents(2), outer);
    inertiaBoxInto(innerExtents, 8.0f * innerExtents(0) * innerExtents(1) * innerExtents(2), inner);
    inertiaShellInto(outer, inner, mass, out);
    return HK_SUCCESS;
}

hkResult hkpInertiaTensorComputer::computePointCloudMassProperties(const hkReal* points, int striding, int numPoints,
                                                                   hkReal mass, hkpMassProperties& out) {
    if (numPoints <= 0) {
        return HK_FAILURE;
    }
    // Read through bytes: a stride need not keep the floats aligned.
    const auto pointAt = [&](int i) {
        hkReal xyz[3];
        // The stride is in bytes, 12 for tightly packed points, and the index is widened before
        // multiplying so that a large cloud does not overflow an int.
        std::memcpy(xyz, reinterpret_cast<const char*>(points) + static_cast<std::ptrdiff_t>(i) * striding,
                    sizeof(xyz));
        return hkVector4(xyz[0], xyz[1], xyz[2], 0.0f);
    };
    hkVector4 centre;
    centre.setZero4();
    for (int i = 0; i < numPoints; ++i) {
        centre.add4(pointAt(i));
    }
    centre.mul4(1.0f / static_cast<hkReal>(numPoints));

    // Each point carries an equal share, so a repeated point counts twice and pulls the centre
    // towards it. The second pass needs the finished centre: two points at x = -1 and x = 1 with
    // mass 2 give the diagonal (0, 2, 2).
    const hkReal pointMass = mass / static_cast<hkReal>(numPoints);
    hkMatrix3 inertia;
    inertia.setZero();
    for (int i = 0; i < numPoints; ++i) {
        hkVector4 offset;
        offset.setSub4(pointAt(i), centre);
        addPointMassInertia(offset, pointMass, inertia);
    }
    out.mass = mass;
    out.centerOfMass = centre;
    out.inertiaTensor = inertia;
    return HK_SUCCESS;
}

// Needs each part's tensor about that part's own centre of mass, in the part's axes. The first
// pass finds the common centre, the second turns each tensor into the shared axes and shifts it
// there. Masses 1 at x = 0 and 3 at x = 4 have their centre at x = 3, and the shift adds 1 * 9 + 3
// * 1 = 12 to the y and z moments.
hkResult hkpInertiaTensorComputer::combineMassProperties(const hkpPlacedMassProperties* parts, int numParts,
                                                         hkpMassProperties& out) {
    if (numParts <= 0) {
        return HK_FAILURE;
    }
    hkReal totalMass = 0.0f;
    hkReal totalVolume = 0.0f;
    hkVector4 weightedCentre;
    weightedCentre.setZero4();
    for (int i = 0; i < numParts; ++i) {
        const hkpMassProperties& part = parts[i].massProperties;
        hkVector4 centre;
        centre.setTransformedPos(parts[i].transform, part.centerOfMass);
        totalMass += part.mass;
        totalVolume += part.volume;
        weightedCentre.addMul4(part.mass, centre);
    }
    // Tested on the sum, before dividing by it, so single parts may have zero mass.
    if (!inertiaIsPositive(totalMass)) {
        return HK_FAILURE;
    }
    hkVector4 centreOfMass;
    centreOfMass.setMul4(1.0f / totalMass, weightedCentre);

    hkMatrix3 inertia;
    inertia.setZero();
    for (int i = 0; i < numParts; ++i) {
        const hkpMassProperties& part = parts[i].massProperties;
        hkMatrix3 turned = part.inertiaTensor;
        turned.changeBasis(parts[i].transform.getRotation());
        inertia.add(turned);
        hkVector4 centre;
        centre.setTransformedPos(parts[i].transform, part.centerOfMass);
        hkVector4 offset;
        offset.setSub4(centre, centreOfMass);
        addPointMassInertia(offset, part.mass, inertia);
    }
    out.volume = totalVolume;
    out.mass = totalMass;
    out.centerOfMass = centreOfMass;
    out.inertiaTensor = inertia;
    return HK_SUCCESS;
}

void hkpInertiaTensorComputer::addPointMassInertia(const hkVector4& position, hkReal mass, hkMatrix3& inertia) {
    hkMatrix3 term;
    inertiaPointMassTerm(position, mass, term);
    inertia.add(term);
}

void hkpInertiaTensorComputer::removePointMassInertia(const hkVector4& position, hkReal mass, hkMatrix3& inertia) {
    hkMatrix3 term;
    inertiaPointMassTerm(position, mass, term);
    inertia.sub(term);
}

void hkpInertiaTensorComputer::limitInertiaRatio(hkReal ratio, hkMatrix3& inertia) {
    // No ratio to keep: dividing by it would raise every entry to infinity or NaN.
    if (!(ratio > 0.0f))
        return;
    // Smaller diagonal entries are raised and the largest is kept for a ratio of 1 or more: (10,
    // 1, 0.5) with ratio 5 has a floor of 2 and becomes (10, 2, 2). Off-diagonal entries are not
    // touched, so the limit applies to the principal moments only when the tensor is already
    // diagonal.
    const hkReal floor = hkRealMax(hkRealMax(inertia(0, 0), inertia(1, 1)), inertia(2, 2)) / ratio;
    for (int i = 0; i < 3; ++i) {
        inertia(i, i) = hkRealMax(inertia(i, i), floor);
    }
}

void hkpInertiaTensorComputer::makeInertiaSpherical(hkMatrix3& inertia) {
    // Taking the largest moment means no diagonal entry gets smaller; off-diagonal entries are
    // dropped.
    const hkReal largest = hkRealMax(hkRealMax(inertia(0, 0), inertia(1, 1)), inertia(2, 2));
    inertiaSetDiagonal(inertia, largest, largest, largest);
}

// On return the diagonal of symmetric holds the eigenvalues, in no sorted order, and the columns
// of eigenvectors the matching axes. Each turn clears the largest off-diagonal pair but can partly
// refill the others, so it repeats, five times at most, and the result is approximate.
void hkpInertiaTensorComputer::diagonalizeSymmetricJacobi(hkMatrix3& symmetric, hkMatrix3& eigenvectors) {
    static constexpr int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    eigenvectors.setIdentity();
    for (int rotation = 0; rotation < 5; ++rotation) {
        int p = 0;
        int q = 1;
        hkReal largest = -1.0f;
        for (const auto& pair : pairs) {
            const hkReal element = symmetric(pair[0], pair[1]);
            if (element * element > largest) {
                largest = element * element;
                p = pair[0];
                q = pair[1];
            }
        }
        if (largest < 1.4210855e-14f) { // 2^-46: off-diagonal part negligible
            break;
        }
        // The break above ensures the divisor is not zero. t is the smaller root of t^2 + 2 theta
        // t - 1 = 0, which keeps the turn within 45 degrees. Equal diagonal entries of 2 with 1
        // between them give theta = 0 and t = -1, and the pair becomes 3 and 1.
        const hkReal theta = (symmetric(q, q) - symmetric(p, p)) / (2.0f * symmetric(p, q));
        const hkReal sign = theta > 0.0f ? 1.0f : -1.0f;
        const hkReal t = sign / (std::fabs(theta) + std::sqrt(theta * theta + 1.0f));
        const hkReal c = 1.0f / std::sqrt(t * t + 1.0f);
        const hkReal s = t * c;
        hkMatrix3 j;
        j.setIdentity();
        j(p, p) = c;
        j(q, q) = c;
        j(p, q) = -s;
        j(q, p) = s;
        hkMatrix3 js;
        js.setMul(j, symmetric);
        symmetric.setMulByTranspose(js, j);
        hkMatrix3 v = eigenvectors;
        // Gathers the same turns in the same order, so the columns stay matched to the diagonal
        // entries.
        eigenvectors.setMulByTranspose(v, j);
    }
    hkVector4& c0 = eigenvectors.getColumn(0);
    hkVector4& c1 = eigenvectors.getColumn(1);
    hkVector4& c2 = eigenvectors.getColumn(2);
    c0.normalize3();
    // Rebuilding two columns from cross products removes rounding drift and makes the axes a
    // right-handed set, usable as a rotation. The third column must be redone last, from the
    // corrected second.
    c1.setCross(c2, c0);
    c1.normalize3();
    c2.setCross(c0, c1);
    c2.normalize3();
}
