// A mesh point at an edge or a corner keeps its normal when some body outside the mesh could meet the mesh there
// along it (the normal lies between the faces around the feature) and takes the nearest face's normal, on the
// body's side, when not, whichever way the triangles are wound. The reference is the geometry of each small mesh worked
// out by hand.
#include "agents/Machine/1n/hkpAgent1nFeatureCone.h"
#include "support/BaseTestContext.h"
#include "support/RefusedScratchFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

struct Tri {
    hkVector4 v[3];
};

Tri tri(const double* a, const double* b, const double* c) {
    Tri t;
    t.v[0].set(hkReal(a[0]), hkReal(a[1]), hkReal(a[2]), 0.0f);
    t.v[1].set(hkReal(b[0]), hkReal(b[1]), hkReal(b[2]), 0.0f);
    t.v[2].set(hkReal(c[0]), hkReal(c[1]), hkReal(c[2]), 0.0f);
    return t;
}

hkVector4 vec(double x, double y, double z) {
    hkVector4 v;
    v.set(hkReal(x), hkReal(y), hkReal(z), 0.0f);
    return v;
}

hkVector4 unit(double x, double y, double z) {
    const double l = std::sqrt(x * x + y * y + z * z);
    return vec(x / l, y / l, z / l);
}

// A strip along z of two quads meeting at x = 0: flat (y = 0) for x in [-1, 0], and beyond it falling by `degrees`
// (rising where negative), every triangle wound with its normal up. Triangles 0, 1: the flat quad; 2, 3: the other.
std::vector<Tri> crease(double degrees) {
    const double a = degrees * 3.14159265358979 / 180.0;
    const double fx = std::cos(a), fy = -std::sin(a);
    const double p0[] = {-1, 0, -1}, p1[] = {0, 0, -1}, p2[] = {-1, 0, 1}, p3[] = {0, 0, 1};
    const double q1[] = {fx, fy, -1}, q3[] = {fx, fy, 1};
    return {tri(p0, p2, p1), tri(p1, p2, p3), tri(p1, p3, q1), tri(q1, p3, q3)};
}

// The same mesh with the triangles of `mask` (bit t: triangle t; ~0u: every triangle) wound the other way: meshes
// as artists leave them.
std::vector<Tri> rewound(std::vector<Tri> mesh, unsigned mask) {
    for (std::size_t t = 0; t < mesh.size(); t++)
        if (t < 32 ? (mask >> t) & 1u : mask == ~0u)
            std::swap(mesh[t].v[1], mesh[t].v[2]);
    return mesh;
}

struct Judged {
    bool judged = false;
    bool outside = false;
    hkVector4 face;
};

Judged judge(const std::vector<Tri>& mesh, int own, const hkVector4& position, const hkVector4& normal,
             const hkVector4& body) {
    hkpAgent1nFeatureCone cone;
    Judged j;
    j.judged = cone.begin(mesh[std::size_t(own)].v, position, normal, body, 1e-4f);
    if (!j.judged)
        return j;
    for (std::size_t t = 0; t < mesh.size(); t++)
        if (int(t) != own)
            cone.addTriangle(mesh[t].v);
    j.outside = cone.outside(j.face);
    return j;
}

TEST(Agent1nFeatureConeTest, AnEdgeOrCornerNormalOutsideItsFacesTakesTheNearestFacesNormal) {
    const double s5 = std::sin(5 * 3.14159265358979 / 180.0), c5 = std::cos(5 * 3.14159265358979 / 180.0);
    const double s80 = std::sin(80 * 3.14159265358979 / 180.0), c80 = std::cos(80 * 3.14159265358979 / 180.0);
    struct Case {
        const char* name;
        double degrees;
        int own;            // the triangle that gave the point
        hkVector4 position; // on that triangle
        hkVector4 normal;   // from the mesh to the body
        hkVector4 body;     // the body's centre
        bool outside;       // the expected answer
        hkVector4 face;     // the expected face normal when outside
    };
    const hkVector4 up = vec(0, 1, 0);
    const Case cases[] = {
        // The fault: a box sliding on the flat part, its front face just short of the crease, and the falling
        // triangle's edge ahead of it: straight back, outside; the flat face holds it.
        {"convex 5: straight back", 5, 2, vec(0, 0, 0), vec(-1, 0, 0), vec(-0.6, 0.5, 0), true, up},
        {"convex 80: straight back, centre behind the steep face", 80, 2, vec(0, 0, 0), vec(-1, 0, 0),
         vec(-0.6, 0.5, 0), true, up},
        // A body tipping over the crease touches it along its own face's normal, between the two faces.
        {"convex 30: between the faces", 30, 2, vec(0, 0, 0.3), unit(0.2, 1, 0), vec(0.1, 0.5, 0.3), false, up},
        {"convex 5: on the falling face's normal", 5, 1, vec(0, 0, 0.3), vec(s5, c5, 0), vec(0.3, 0.4, 0.3), false, up},
        // Leaning beyond the falling face: the falling face's normal.
        {"convex 5: beyond the falling face", 5, 1, vec(0, 0, 0.3), unit(0.5, 1, 0), vec(0.4, 0.4, 0.3), true,
         vec(s5, c5, 0)},
        {"convex 80: beyond the falling face", 80, 1, vec(0, 0, 0.3), unit(1, -0.1, 0), vec(0.5, -0.5, 0.3), true,
         vec(s80, c80, 0)},
        // A concave crease has no normals of its own: a normal at its edge goes to the nearer face.
        {"concave 5: up-and-back", -5, 1, vec(0, 0, 0.3), unit(-0.05, 1, 0), vec(-0.5, 0.5, 0.3), true,
         vec(-s5, c5, 0)},
        {"concave 5: up-and-forward", -5, 1, vec(0, 0, 0.3), unit(0.05, 1, 0), vec(-0.5, 0.5, 0.3), true, up},
        {"concave 30: against the rising face", -30, 2, vec(0, 0, 0.3), unit(-1, 0.3, 0), vec(-0.5, 0.5, 0.3), true,
         vec(-0.5, std::sqrt(0.75), 0)},
        // The shared edge of a flat part: only the face's normal, either side of it.
        {"flat diagonal, leaning", 0, 1, vec(-0.5, 0, 0), unit(0.3, 1, -0.3), vec(-0.3, 0.5, -0.2), true, up},
        {"flat diagonal, from below", 0, 1, vec(-0.5, 0, 0), unit(0.3, -1, -0.3), vec(-0.3, -0.5, -0.2), true,
         vec(0, -1, 0)},
        // The corner where the crease meets the strip's end: leaning off the end is its own, straight back is not.
        {"convex 30 corner, leaning along the crease", 30, 1, vec(0, 0, 1), unit(0.1, 1, 0.3), vec(0, 0.5, 1.4), false,
         up},
        {"convex 30 corner, straight back", 30, 3, vec(0, 0, 1), vec(-1, 0, 0), vec(-0.6, 0.5, 0.8), true, up},
        // The strip's open side edge: any normal leaning away from the strip is the edge's own.
        {"open side edge", 5, 0, vec(-0.5, 0, -1), unit(0, 0.5, -1), vec(-0.5, 0.2, -1.5), false, up},
    };
    // Each face's side is its own whichever way the triangles wind: every other one turned, the falling quad
    // turned, the point's own triangle alone turned, all turned.
    const unsigned windings[] = {0u, 0x5u, 0xAu, 0xCu, 0x2u, 0xFu};
    for (const unsigned winding : windings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", turned triangles 0x" << std::hex << winding);
            const Judged j = judge(rewound(crease(c.degrees), winding), c.own, c.position, c.normal, c.body);
            ASSERT_TRUE(j.judged);
            EXPECT_EQ(j.outside, c.outside);
            if (j.outside && c.outside) {
                for (int k = 0; k < 3; k++)
                    EXPECT_NEAR(j.face(k), c.face(k), 1e-5);
            }
        }
    }
}

// A point on a triangle's face, or inside it away from every edge, is the face's: nothing to judge.
TEST(Agent1nFeatureConeTest, AFacePointIsNotJudged) {
    const std::vector<Tri> mesh = crease(30);
    const hkVector4 body = vec(-0.3, 0.5, 0);
    EXPECT_FALSE(judge(mesh, 0, vec(-0.7, 0, -0.5), vec(0, 1, 0), body).judged);
    EXPECT_FALSE(judge(mesh, 0, vec(-0.7, 0, -0.5), unit(0.1, 1, 0), body).judged);
    EXPECT_FALSE(judge(mesh, 0, vec(-0.7, 0, -0.5), vec(0, -1, 0), body).judged);
}

// A face that meets the point's triangle only at the corner (a mesh with a triangle missing, or two pieces touching
// at a vertex) has no shared edge to tell its winding; the body still stands on the face it is over. Here the strip's
// falling quad keeps only its far triangle, which touches the flat quad at the crease's end alone.
TEST(Agent1nFeatureConeTest, AFaceJoinedOnlyAtTheCornerTakesTheBodysSide) {
    struct Case {
        const char* name;
        double degrees;
        hkVector4 normal; // from the mesh to the body, at the corner (0, 0, 1), given by the falling triangle
        hkVector4 body;
        hkVector4 face; // the expected face normal
    };
    const hkVector4 up = vec(0, 1, 0);
    const Case cases[] = {
        {"convex 30: straight back", 30, vec(-1, 0, 0), vec(-0.6, 0.5, 0.8), up},
        {"convex 80: straight back, centre behind the steep face", 80, vec(-1, 0, 0), vec(-0.6, 0.5, 0.8), up},
        {"convex 80: back and up, centre behind the steep face", 80, unit(-1, 0.3, 0), vec(-0.6, 0.5, 0.8), up},
        // Folded under the flat part, the steep face's normal leans away from the flat one's.
        {"convex 120: straight back, centre behind the face folded under", 120, vec(-1, 0, 0), vec(-0.6, 0.8, 0.8), up},
        {"concave 60: back and up, towards the rising face", -60, unit(-1, 0.3, 0), vec(-0.6, 0.5, 0.8),
         vec(-std::sqrt(0.75), 0.5, 0)},
        // Level with each other the two faces tell no fold; the centre stands over both.
        {"flat: back and up", 0, unit(-1, 0.3, 0), vec(-0.6, 0.5, 0.8), up},
    };
    // The two faces wound alike, either way. Wound against each other at a bare corner they cannot be read: with no
    // edge between them, a face turned against the point's triangle looks just as a face of a surface folding the
    // other way does, so it keeps the winding it is stored with.
    const unsigned windings[] = {0u, 0x6u};
    for (const unsigned winding : windings) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", turned triangles 0x" << std::hex << winding);
            std::vector<Tri> mesh = crease(c.degrees);
            mesh.erase(mesh.begin() + 2);
            const Judged j = judge(rewound(mesh, winding), 2, vec(0, 0, 1), c.normal, c.body);
            ASSERT_TRUE(j.judged);
            ASSERT_TRUE(j.outside);
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(j.face(k), c.face(k), 1e-5);
        }
    }
}

// A mesh may hold the same triangle twice (pieces exported over each other, or a sheet made two-sided by a copy
// wound the other way); the copy adds no normal the mesh can give a body on this side, so every answer is the one
// of the mesh without it.
TEST(Agent1nFeatureConeTest, ATriangleHeldTwiceChangesNothing) {
    struct Case {
        const char* name;
        double degrees;
        int own;
        hkVector4 position;
        hkVector4 normal;
        hkVector4 body;
    };
    const Case cases[] = {
        {"convex 30 corner, back and a little down", 30, 3, vec(0, 0, 1), unit(-1, -0.05, 0), vec(-0.6, 0.5, 0.8)},
        {"convex 30 corner, straight back", 30, 3, vec(0, 0, 1), vec(-1, 0, 0), vec(-0.6, 0.5, 0.8)},
        {"convex 30 edge, straight back", 30, 2, vec(0, 0, 0), vec(-1, 0, 0), vec(-0.6, 0.5, 0)},
        {"convex 5 edge, beyond the falling face", 5, 1, vec(0, 0, 0.3), unit(0.5, 1, 0), vec(0.4, 0.4, 0.3)},
    };
    for (const Case& c : cases) {
        const std::vector<Tri> mesh = crease(c.degrees);
        const Judged once = judge(mesh, c.own, c.position, c.normal, c.body);
        for (int copied = 0; copied < 2 * int(mesh.size()); copied++) {
            const bool turned = copied >= int(mesh.size());
            const int t = copied % int(mesh.size());
            SCOPED_TRACE(testing::Message() << c.name << ", triangle " << t << " held twice"
                                            << (turned ? ", the copy wound the other way" : ""));
            std::vector<Tri> twice = mesh;
            Tri copy = mesh[std::size_t(t)];
            if (turned)
                std::swap(copy.v[1], copy.v[2]);
            twice.insert(twice.begin() + t + 1, copy);
            const Judged j = judge(twice, c.own > t ? c.own + 1 : c.own, c.position, c.normal, c.body);
            ASSERT_EQ(j.judged, once.judged);
            EXPECT_EQ(j.outside, once.outside);
            if (j.outside && once.outside) {
                for (int k = 0; k < 3; k++)
                    EXPECT_NEAR(j.face(k), once.face(k), 1e-5);
            }
        }
    }
}

// The answer for a corner at the origin of a mesh wound alike, worked out directly in double: judged unless the
// normal is the point's own face's; outside when it leans towards another corner of a face; then every face as
// stored, all turned to the side of the body's centre read from the face it stands farthest from (of those it
// stands over), and the one nearest the normal, unless the normal lies behind all of them. `ambiguous` when the
// answer sits so near one of these borders that rounding in single precision may fall either way.
struct Reference {
    bool judged = false;
    bool outside = false;
    bool ambiguous = false;
    hkVector4 face;
};

Reference referenceAtTheCorner(const std::vector<Tri>& fan, int own, const hkVector4& normal, const hkVector4& body) {
    constexpr double faceCos = 0.9999, border = 1e-3, rounding = 1e-5;
    struct Face {
        double n[3], into[3];
    };
    auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    const double b[] = {double(body(0)), double(body(1)), double(body(2))};
    const double m[] = {double(normal(0)), double(normal(1)), double(normal(2))};
    Reference r;
    auto near = [&r](double value, double mark) { r.ambiguous |= std::fabs(value - mark) < rounding; };
    std::vector<Face> faces;
    std::vector<std::vector<double>> cornerSets;
    for (std::size_t t = 0; t < fan.size(); t++) {
        double p[3][3];
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 3; k++)
                p[i][k] = double(fan[t].v[i](k));
        // A triangle held twice is one face.
        std::vector<double> corners(&p[0][0], &p[0][0] + 9);
        std::sort(corners.begin(), corners.end());
        bool copy = false;
        for (const std::vector<double>& seen : cornerSets)
            copy |= seen == corners;
        if (copy)
            continue;
        cornerSets.push_back(corners);
        const double e1[] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const double e2[] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        Face f;
        f.n[0] = e1[1] * e2[2] - e1[2] * e2[1];
        f.n[1] = e1[2] * e2[0] - e1[0] * e2[2];
        f.n[2] = e1[0] * e2[1] - e1[1] * e2[0];
        const double l = std::sqrt(dot(f.n, f.n));
        for (int k = 0; k < 3; k++) {
            f.n[k] /= l;
            f.into[k] = (p[0][k] + p[1][k] + p[2][k]) / 3; // the corner is the origin
        }
        if (int(t) == own) {
            near(std::fabs(dot(f.n, m)), faceCos);
            r.judged = std::fabs(dot(f.n, m)) <= faceCos;
        }
        for (int i = 0; i < 3; i++) {
            const double length = std::sqrt(dot(p[i], p[i]));
            if (length == 0)
                continue;
            near(dot(m, p[i]) / length, border);
            r.outside |= dot(m, p[i]) > border * length;
        }
        faces.push_back(f);
    }
    // The side: of the faces the centre stands over (or, over none, of all), the farthest from it.
    std::vector<const Face*> over;
    for (const Face& f : faces) {
        near(dot(f.into, b), 0);
        if (dot(f.into, b) >= 0)
            over.push_back(&f);
    }
    if (over.empty())
        for (const Face& f : faces)
            over.push_back(&f);
    const Face* farthest = over[0];
    for (const Face* f : over)
        if (std::fabs(dot(f->n, b)) > std::fabs(dot(farthest->n, b)))
            farthest = f;
    const double side = dot(farthest->n, b) < 0 ? -1 : 1;
    for (const Face* f : over)
        if (side * dot(f->n, b) < 0)
            near(std::fabs(dot(f->n, b)), std::fabs(dot(farthest->n, b)));
    const Face* best = &faces[0];
    for (const Face& f : faces)
        if (side * dot(f.n, m) > side * dot(best->n, m))
            best = &f;
    for (const Face& f : faces) {
        const double apart[] = {f.n[0] - best->n[0], f.n[1] - best->n[1], f.n[2] - best->n[2]};
        if (dot(apart, apart) > rounding * rounding)
            near(side * dot(f.n, m), side * dot(best->n, m));
    }
    if (r.judged && r.outside) {
        near(side * dot(best->n, m), -border);
        r.outside = side * dot(best->n, m) > -border;
    }
    r.outside &= r.judged;
    r.face = vec(side * best->n[0], side * best->n[1], side * best->n[2]);
    return r;
}

// Random corners of a surface: a fan of triangles around the origin, steep or gentle, each wound with its normal up,
// with some left out so that faces meet at the corner alone; a body above it and a normal.
struct Fan {
    std::vector<Tri> triangles;
    std::vector<int> place; // each triangle's place around the corner
    int ring = 0;           // the places there are
    int own = 0;
    hkVector4 body, normal;
};

// `places` around the corner, each left out at the rate given; `shuffled`: the triangles come in any order, as a
// mesh's keys give them, rather than around the corner.
bool randomCorner(std::mt19937& random, int places, bool steep, double leftOut, bool shuffled, Fan& fan) {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    fan = Fan();
    const int k = places;
    const double reach = steep ? 2.0 : 0.3;
    std::vector<double> angle(std::size_t(k), 0.0);
    for (int i = 0; i < k; i++)
        angle[std::size_t(i)] = (i + 0.2 + 0.6 * uniform(random)) * 2 * 3.14159265358979 / k;
    std::vector<double> height(std::size_t(k), 0.0);
    for (double& h : height)
        h = (2 * uniform(random) - 1) * reach;
    const double corner[] = {0, 0, 0};
    for (int i = 0; i < k; i++) {
        if (uniform(random) < leftOut)
            continue;
        const std::size_t a = std::size_t(i), b = std::size_t((i + 1) % k);
        const double pa[] = {std::cos(angle[a]), height[a], std::sin(angle[a])};
        const double pb[] = {std::cos(angle[b]), height[b], std::sin(angle[b])};
        fan.triangles.push_back(tri(corner, pb, pa));
        fan.place.push_back(i);
    }
    fan.ring = k;
    if (fan.triangles.size() < 2)
        return false;
    if (shuffled) {
        std::vector<std::size_t> order(fan.triangles.size());
        for (std::size_t t = 0; t < order.size(); t++)
            order[t] = t;
        std::shuffle(order.begin(), order.end(), random);
        const Fan around = fan;
        for (std::size_t t = 0; t < order.size(); t++) {
            fan.triangles[t] = around.triangles[order[t]];
            fan.place[t] = around.place[order[t]];
        }
    }
    fan.own = int(uniform(random) * double(fan.triangles.size()));
    fan.body = vec(2 * uniform(random) - 1, 0.5 + 2 * reach * uniform(random), 2 * uniform(random) - 1);
    do
        fan.normal = vec(2 * uniform(random) - 1, 2 * uniform(random) - 1, 2 * uniform(random) - 1);
    while (fan.normal.lengthSquared3() > 1.0f || fan.normal.lengthSquared3() < 0.01f);
    fan.normal.normalize3();
    return true;
}

// Up to eight places.
bool randomFan(std::mt19937& random, bool steep, Fan& fan) {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    return randomCorner(random, 3 + int(uniform(random) * 6), steep, 0.35, false, fan);
}

// Whether each triangle is joined to the point's own by a chain of shared edges (neighbours around the corner).
std::vector<bool> joinedByEdges(const Fan& fan) {
    std::vector<bool> present(std::size_t(fan.ring), false), joined(std::size_t(fan.ring), false);
    for (const int p : fan.place)
        present[std::size_t(p)] = true;
    const int start = fan.place[std::size_t(fan.own)];
    joined[std::size_t(start)] = true;
    for (const int step : {1, fan.ring - 1})
        for (int p = (start + step) % fan.ring; present[std::size_t(p)] && !joined[std::size_t(p)];
             p = (p + step) % fan.ring)
            joined[std::size_t(p)] = true;
    std::vector<bool> result;
    for (const int p : fan.place)
        result.push_back(joined[std::size_t(p)]);
    return result;
}

// The fan with each triangle an edge chain joins to the point's own wound either way at random, then each triangle
// held twice at the rate given (the copy wound either way).
std::vector<Tri> rewoundAndCopied(const Fan& fan, const std::vector<bool>& joined, double copies,
                                  std::mt19937& random) {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<Tri> mesh = fan.triangles;
    for (std::size_t t = 0; t < mesh.size(); t++)
        if (joined[t] && int(t) != fan.own && uniform(random) < 0.5)
            std::swap(mesh[t].v[1], mesh[t].v[2]);
    for (std::size_t t = 0; copies > 0.0 && t < fan.triangles.size(); t++) {
        if (uniform(random) < copies) {
            Tri copy = mesh[t];
            if (uniform(random) < 0.5)
                std::swap(copy.v[1], copy.v[2]);
            mesh.push_back(copy);
        }
    }
    return mesh;
}

// A mesh wound alike (either way) keeps the answer of the rule that takes every face as stored, wherever its faces
// meet, across an edge or at the corner alone.
TEST(Agent1nFeatureConeTest, AMeshWoundAlikeKeepsTheAnswerOfItsStoredWinding) {
    std::mt19937 random(72);
    int outside = 0;
    for (int trial = 0; trial < 20000; trial++) {
        Fan fan;
        if (!randomFan(random, trial % 2 == 0, fan))
            continue;
        for (const unsigned winding : {0u, ~0u}) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << (winding ? ", all turned" : ""));
            const std::vector<Tri> mesh = rewound(fan.triangles, winding);
            const Judged j = judge(mesh, fan.own, vec(0, 0, 0), fan.normal, fan.body);
            if (!j.outside)
                continue;
            outside++;
            const hkVector4 expected = referenceAtTheCorner(mesh, fan.own, fan.normal, fan.body).face;
            for (int c = 0; c < 3; c++)
                ASSERT_NEAR(j.face(c), expected(c), 1e-5);
        }
    }
    EXPECT_GT(outside, 10000);
}

// Whichever way the triangles an edge chain joins to the point's own are wound, and whichever triangles the mesh
// holds twice (a copy wound either way), the answer is the one of the mesh wound alike. (A face meeting the point's
// own at the corner alone keeps the winding it is stored with, so these two stay wound alike.)
TEST(Agent1nFeatureConeTest, AnyWindingAndAnyCopiesGiveTheAnswerOfTheMeshWoundAlike) {
    std::mt19937 random(72);
    int judged = 0, outside = 0;
    for (int trial = 0; trial < 3000; trial++) {
        Fan fan;
        if (!randomFan(random, trial % 2 == 0, fan))
            continue;
        const Judged alike = judge(fan.triangles, fan.own, vec(0, 0, 0), fan.normal, fan.body);
        judged += alike.judged;
        outside += alike.outside;
        const std::vector<bool> joined = joinedByEdges(fan);
        for (int variant = 0; variant < 4; variant++) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << ", variant " << variant);
            const std::vector<Tri> mesh = rewoundAndCopied(fan, joined, variant >= 2 ? 0.5 : 0.0, random);
            const Judged j = judge(mesh, fan.own, vec(0, 0, 0), fan.normal, fan.body);
            ASSERT_EQ(j.judged, alike.judged);
            ASSERT_EQ(j.outside, alike.outside);
            for (int c = 0; j.outside && c < 3; c++)
                ASSERT_NEAR(j.face(c), alike.face(c), 1e-5);
        }
    }
    // The corners are met from every side: most normals lie outside, some inside.
    EXPECT_GT(outside, judged / 4);
    EXPECT_LT(outside, judged);
}

class Agent1nFeatureConeLargeCornerTest : public BaseTestContext {
protected:
    // A corner of `fewest` to `most` triangles, the triangles in any order; false for a draw of another size.
    static bool randomLargeCorner(std::mt19937& random, int fewest, int most, bool steep, Fan& fan) {
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        const int places = fewest + int(uniform(random) * (most - fewest + 3));
        if (!randomCorner(random, places, steep, 0.08, true, fan))
            return false;
        const int size = int(fan.triangles.size());
        return size >= fewest && size <= most;
    }
};

bool sameAnswer(const Judged& a, const Judged& b) {
    if (a.judged != b.judged || a.outside != b.outside)
        return false;
    for (int c = 0; a.outside && c < 3; c++)
        if (std::fabs(a.face(c) - b.face(c)) > 1e-5f)
            return false;
    return true;
}

bool answersAsReference(const Judged& j, const Reference& r) {
    Judged expected;
    expected.judged = r.judged;
    expected.outside = r.outside;
    expected.face = r.face;
    return sameAnswer(j, expected);
}

// A corner of any number of triangles, met from every side, is judged with every face around it: as the rule worked
// out in double says for the mesh wound alike (either way), and, whichever way the triangles an edge chain joins to
// the point's own are wound and whichever are held twice, as for the mesh wound alike. Chains run through faces
// anywhere in the order the mesh gives them.
TEST_F(Agent1nFeatureConeLargeCornerTest, EveryFaceAroundTheCornerCounts) {
    struct Case {
        const char* name;
        int fewest, most, trials;
    };
    const Case cases[] = {
        {"9 to 16 triangles", 9, 16, 600},
        {"17 to 24 triangles", 17, 24, 600},
        {"33 to 48 triangles", 33, 48, 60},
    };
    // A stack area that holds every frame, one that the second frame overflows into a heap frame, and none.
    for (const int areaBytes : {1 << 16, 1 << 12, 0}) {
        std::vector<hkVector4> area(std::size_t(areaBytes) / sizeof(hkVector4));
        m_threadMemory->setStackArea(areaBytes ? area.data() : nullptr, areaBytes);
        m_threadMemory->releaseCachedMemory();
        const int poolBytes = poolBytesInUse();
        int judged = 0, outside = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", stack area of " << areaBytes << " bytes");
            std::mt19937 random(72);
            int judgedHere = 0, unlikeReference = 0, unlikeWoundAlike = 0;
            for (int trial = 0; trial < c.trials; trial++) {
                Fan fan;
                if (!randomLargeCorner(random, c.fewest, c.most, trial % 2 == 0, fan))
                    continue;
                const Judged alike = judge(fan.triangles, fan.own, vec(0, 0, 0), fan.normal, fan.body);
                judgedHere += alike.judged;
                outside += alike.outside;
                bool asReference = true;
                for (const unsigned winding : {0u, ~0u}) {
                    const std::vector<Tri> mesh = rewound(fan.triangles, winding);
                    const Reference reference = referenceAtTheCorner(mesh, fan.own, fan.normal, fan.body);
                    if (!reference.ambiguous)
                        asReference &=
                            answersAsReference(judge(mesh, fan.own, vec(0, 0, 0), fan.normal, fan.body), reference);
                }
                unlikeReference += !asReference;
                const std::vector<bool> joined = joinedByEdges(fan);
                bool asWoundAlike = true;
                for (int variant = 0; variant < 4; variant++) {
                    const std::vector<Tri> mesh = rewoundAndCopied(fan, joined, variant >= 2 ? 0.3 : 0.0, random);
                    asWoundAlike &= sameAnswer(judge(mesh, fan.own, vec(0, 0, 0), fan.normal, fan.body), alike);
                }
                unlikeWoundAlike += !asWoundAlike;
            }
            EXPECT_EQ(unlikeWoundAlike, 0) << "of " << judgedHere << " judged corners, unlike the mesh wound alike";
            EXPECT_EQ(unlikeReference, 0)
                << "of " << judgedHere << " judged corners, unlike the rule worked out in double";
            judged += judgedHere;
        }
        // The corners are met from every side: most normals lie outside, some inside.
        EXPECT_GT(outside, judged / 4);
        EXPECT_LT(outside, judged);
        // Every frame went back: the stack area is whole again and the heap holds nothing more than before.
        if (areaBytes) {
            EXPECT_EQ(m_threadMemory->getStack().m_current, reinterpret_cast<char*>(area.data()));
        }
        m_threadMemory->releaseCachedMemory();
        EXPECT_EQ(poolBytesInUse(), poolBytes);
        m_threadMemory->setStackArea(nullptr, 0);
    }
    EXPECT_TRUE(reports().empty());
}

// With no room left for more faces than the object holds, a larger corner is not judged on part of its faces: the
// call is reported and the point stays as it is. A corner the object holds needs no room and is judged as always.
TEST_F(Agent1nFeatureConeLargeCornerTest, ACornerWithNoRoomLeftIsReportedAndLeftAsItIs) {
    struct Case {
        const char* name;
        int fewest, most;
        bool reported;
    };
    const Case cases[] = {
        {"16 triangles", 16, 16, false}, {"17 triangles", 17, 17, true}, {"24 triangles", 24, 24, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(72);
        Fan fan;
        Judged whole;
        do {
            if (randomLargeCorner(random, c.fewest, c.most, true, fan))
                whole = judge(fan.triangles, fan.own, vec(0, 0, 0), fan.normal, fan.body);
        } while (!whole.outside);
        m_error.reports.clear();
        Judged refused;
        {
            RefusedScratchFrames noRoom(int(sizeof(hkVector4)));
            refused = judge(fan.triangles, fan.own, vec(0, 0, 0), fan.normal, fan.body);
        }
        if (!c.reported) {
            EXPECT_TRUE(sameAnswer(refused, whole));
            EXPECT_TRUE(reports().empty());
            continue;
        }
        EXPECT_TRUE(refused.judged);
        EXPECT_FALSE(refused.outside);
        ASSERT_EQ(reports().size(), 1u);
        EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_WARNING);
        EXPECT_NE(reports()[0].text.find("hkpAgent1nFeatureCone::addTriangle"), std::string::npos) << reports()[0].text;
    }
}

} // namespace
