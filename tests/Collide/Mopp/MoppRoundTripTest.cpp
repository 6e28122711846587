// Codes built from meshes against brute force over every triangle: random soups, a soup crossed by long triangles
// (which the splitter gives to both children of a node), a track-like strip and flat grids (thousands of tied
// extents; one with collapsed and repeated triangles), each built unchunked (interleaved and not) and chunked. The box
// machine must find a superset of the overlapping triangles and nothing that is not a triangle of the mesh; ray casts
// through the tree must give exactly the hits of a cast against every triangle.
#include "scenes/MoppTestMeshes.h"
#include "support/MoppTestContext.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Mopp/Builder/hkpBuildMoppCode.h"
#include "Collide/Query/Collector/RayCollector/hkpRayHitCollector.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>

namespace {

// The three builds, and two settings that change how the tree is split: no spare records for primitives shared by
// both children, and extents cached per direction.
enum class RoundTripBuild { Interleaved, Whole, Chunked, NoExtraSlots, CachedExtents };

struct RoundTripCase {
    const char* scene;
    RoundTripBuild build;
};

std::string roundTripName(const ::testing::TestParamInfo<RoundTripCase>& info) {
    const char* builds[] = {"Interleaved", "Whole", "Chunked", "NoExtraSlots", "CachedExtents"};
    return std::string(info.param.scene) + builds[int(info.param.build)];
}

const MoppTestMesh& roundTripMesh(const std::string& scene) {
    static std::map<std::string, MoppTestMesh> meshes;
    auto found = meshes.find(scene);
    if (found != meshes.end())
        return found->second;
    MoppTestMesh mesh = scene == "Strip"         ? MoppTestMesh::strip(2000)
                        : scene == "FlatGrid"    ? MoppTestMesh::flatGrid(70, 40, false)
                        : scene == "DamagedGrid" ? MoppTestMesh::flatGrid(70, 40, true)
                        : scene == "CrossedSoup" ? MoppTestMesh::crossedSoup(3000, 13)
                        : scene == "Soup10"      ? MoppTestMesh::soup(10, 7, 20.0f)
                        : scene == "Soup1000"    ? MoppTestMesh::soup(1000, 8)
                                                 : MoppTestMesh::soup(20000, 9, 300.0f);
    return meshes.emplace(scene, std::move(mesh)).first->second;
}

// Keeps the key and fraction of every hit.
class KeyRecordingCollector : public hkpRayHitCollector {
public:
    void addRayHit(const hkpCdBody& body, const hkpRayHit& hit) override {
        hits.emplace_back(body.shapeKey, hit.hitFraction);
    }
    std::vector<std::pair<hkpShapeKey, hkReal>> hits;
};

// Separating-axis test of a triangle against a box: the box's axes, the triangle's normal and the nine cross
// products of their edges.
bool roundTripTriangleMeetsBox(const MoppTestMesh& mesh, int triangle, const hkAabb& box) {
    using V = std::array<double, 3>;
    V v[3], half;
    for (int a = 0; a < 3; a++)
        half[a] = 0.5 * (double(box.max(a)) - box.min(a));
    for (int k = 0; k < 3; k++) {
        const hkVector4 p = mesh.corner(triangle, k);
        for (int a = 0; a < 3; a++)
            v[k][a] = double(p(a)) - 0.5 * (double(box.max(a)) + box.min(a));
    }
    auto separates = [&](const V& n) {
        double lo = 1e300, hi = -1e300;
        for (const V& p : v) {
            const double d = p[0] * n[0] + p[1] * n[1] + p[2] * n[2];
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        const double r = half[0] * std::fabs(n[0]) + half[1] * std::fabs(n[1]) + half[2] * std::fabs(n[2]);
        return lo > r || hi < -r;
    };
    const V edges[3] = {{v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]},
                        {v[2][0] - v[1][0], v[2][1] - v[1][1], v[2][2] - v[1][2]},
                        {v[0][0] - v[2][0], v[0][1] - v[2][1], v[0][2] - v[2][2]}};
    auto cross = [](const V& a, const V& b) {
        return V{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    const V axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (separates(cross(edges[0], edges[1])))
        return false;
    for (const V& axis : axes) {
        if (separates(axis))
            return false;
        for (const V& edge : edges) {
            if (separates(cross(edge, axis)))
                return false;
        }
    }
    return true;
}

// Whether the segment meets the triangle's box grown by more than the mesh's convex radius (slabs in double
// precision); a cheap way to skip the triangles a ray cannot hit.
bool roundTripSegmentMeetsTriangleBox(const MoppTestMesh& mesh, int triangle, const hkVector4& from,
                                      const hkVector4& to) {
    double enter = 0.0, leave = 1.0;
    for (int a = 0; a < 3; a++) {
        const double p0 = mesh.corner(triangle, 0)(a), p1 = mesh.corner(triangle, 1)(a),
                     p2 = mesh.corner(triangle, 2)(a);
        const double lo = std::min({p0, p1, p2}) - 0.1, hi = std::max({p0, p1, p2}) + 0.1;
        const double start = from(a), delta = double(to(a)) - from(a);
        if (delta == 0.0) {
            if (start < lo || start > hi)
                return false;
            continue;
        }
        double t0 = (lo - start) / delta, t1 = (hi - start) / delta;
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
    }
    return enter <= leave;
}

struct RoundTripRay {
    hkpShapeRayInput input;
    std::vector<std::pair<hkpShapeKey, hkReal>> hits; // every triangle the ray crosses
};

class MoppRoundTripTest : public MoppTestContext, public ::testing::WithParamInterface<RoundTripCase> {
protected:
    void SetUp() override {
        MoppTestContext::SetUp();
        m_mesh = &roundTripMesh(GetParam().scene);
        m_shape = m_mesh->makeShape();
        hkpMoppBuildSettings settings;
        hkpInitMoppBuildSettings(settings);
        settings.interleavedAssembly = GetParam().build == RoundTripBuild::Interleaved;
        settings.buildChunked = GetParam().build == RoundTripBuild::Chunked;
        settings.useExtraPrimitiveSlots = GetParam().build != RoundTripBuild::NoExtraSlots;
        settings.cacheChildExtents = GetParam().build == RoundTripBuild::CachedExtents;
        hkpMoppCode* code = hkpBuildMoppCode(m_shape->getContainer(), settings);
        m_tree = new hkpMoppBvTreeShape(m_shape, code);
        code->removeReference();
        m_shape->getAabb(hkTransform::getIdentity(), 0.0f, m_bounds);
        const hkpShapeContainer* container = m_shape->getContainer();
        for (hkpShapeKey key = container->getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = container->getNextKey(key))
            m_children.insert(key);
    }
    void TearDown() override {
        m_tree->removeReference();
        m_shape->removeReference();
        MoppTestContext::TearDown();
    }

    // A road or a ground: queries are placed on it rather than anywhere in its box.
    bool isSurface() const { return std::string(GetParam().scene).find("Soup") == std::string::npos; }

    // The triangles the box truly meets (separating axes in double precision, the convex radius left out so
    // that every triangle listed does overlap). Collapsed triangles are no children of the mesh.
    std::vector<hkpShapeKey> bruteForceKeys(const hkAabb& box) const {
        std::vector<hkpShapeKey> keys;
        for (int t = 0; t < m_mesh->numTriangles(); t++) {
            if (!m_children.count(hkpShapeKey(t)))
                continue;
            bool apart = false;
            for (int a = 0; a < 3 && !apart; a++) {
                const hkReal p0 = m_mesh->corner(t, 0)(a), p1 = m_mesh->corner(t, 1)(a), p2 = m_mesh->corner(t, 2)(a);
                apart = std::min({p0, p1, p2}) > box.max(a) || std::max({p0, p1, p2}) < box.min(a);
            }
            if (!apart && roundTripTriangleMeetsBox(*m_mesh, t, box))
                keys.push_back(hkpShapeKey(t));
        }
        return keys;
    }

    // Boxes of random size anywhere in the mesh's box; on a surface, boxes about 40 m wide on it, each
    // holding about 1 % of its triangles.
    std::vector<hkAabb> randomBoxes(int count) const {
        std::mt19937 random(11);
        std::vector<hkAabb> boxes;
        for (int i = 0; i < count; i++) {
            hkVector4 centre, half;
            if (isSurface()) {
                std::uniform_int_distribution<int> pick(0, m_mesh->numTriangles() - 1);
                centre = m_mesh->corner(pick(random), 0);
                half.set(20.0f, 5.0f, 20.0f);
            } else {
                std::uniform_real_distribution<hkReal> unit(0.0f, 1.0f), size(0.1f, 12.0f);
                for (int a = 0; a < 3; a++) {
                    centre(a) = m_bounds.min(a) + unit(random) * (m_bounds.max(a) - m_bounds.min(a));
                    half(a) = size(random);
                }
            }
            hkAabb box;
            box.min.setSub4(centre, half);
            box.max.setAdd4(centre, half);
            boxes.push_back(box);
        }
        return boxes;
    }

    // Random rays of mixed lengths through the mesh's box, with their brute-force hits computed once per scene;
    // on a surface half of them fall onto it from above, as wheel rays do.
    const std::vector<RoundTripRay>& rays() {
        static std::map<std::string, std::vector<RoundTripRay>> cache;
        std::vector<RoundTripRay>& rays = cache[GetParam().scene];
        if (!rays.empty())
            return rays;
        std::mt19937 random(12);
        std::uniform_real_distribution<hkReal> unit(-0.1f, 1.1f);
        std::uniform_int_distribution<int> pick(0, m_mesh->numTriangles() - 1);
        for (int i = 0; i < 1000; i++) {
            RoundTripRay ray;
            for (int a = 0; a < 3; a++) {
                ray.input.from(a) = m_bounds.min(a) + unit(random) * (m_bounds.max(a) - m_bounds.min(a));
                ray.input.to(a) = m_bounds.min(a) + unit(random) * (m_bounds.max(a) - m_bounds.min(a));
            }
            if (isSurface() && i % 2 == 0) {
                const hkVector4 onRoad = m_mesh->corner(pick(random), 1);
                ray.input.from = hkVector4(onRoad(0) + 0.3f, onRoad(1) + 2.0f, onRoad(2) + 0.2f);
                ray.input.to = hkVector4(onRoad(0) + 0.3f, onRoad(1) - 3.0f, onRoad(2) + 0.2f);
            }
            // Every triangle whose box the ray's segment meets is cast against.
            for (int t = 0; t < m_mesh->numTriangles(); t++) {
                if (!roundTripSegmentMeetsTriangleBox(*m_mesh, t, ray.input.from, ray.input.to))
                    continue;
                hkpShapeBuffer buffer;
                hkpRayHit hit;
                if (m_shape->getChildShape(hkpShapeKey(t), buffer)->castRay(ray.input, hit))
                    ray.hits.emplace_back(hkpShapeKey(t), hit.hitFraction);
            }
            rays.push_back(ray);
        }
        return rays;
    }

    const MoppTestMesh* m_mesh = nullptr;
    hkpExtendedMeshShape* m_shape = nullptr;
    hkpMoppBvTreeShape* m_tree = nullptr;
    hkAabb m_bounds;
    // The keys the mesh offers as children.
    std::set<hkpShapeKey> m_children;
};

TEST_P(MoppRoundTripTest, BoxQueriesFindEveryOverlappingTriangle) {
    static std::map<std::string, std::vector<std::vector<hkpShapeKey>>> bruteForce;
    std::vector<std::vector<hkpShapeKey>>& expectedKeys = bruteForce[GetParam().scene];
    const std::vector<hkAabb> boxes = randomBoxes(1000);
    if (expectedKeys.empty()) {
        for (const hkAabb& box : boxes)
            expectedKeys.push_back(bruteForceKeys(box));
    }
    double found = 0, overlapping = 0;
    for (size_t b = 0; b < boxes.size(); b++) {
        const hkAabb& box = boxes[b];
        hkArray<hkpShapeKey> keys;
        m_tree->collectKeysInAabb(box, keys);
        const std::set<hkpShapeKey> got(keys.begin(), keys.end());
        for (hkpShapeKey key : keys)
            ASSERT_LT(key, hkpShapeKey(m_mesh->numTriangles())) << "not a triangle of the mesh";
        const std::vector<hkpShapeKey>& expected = expectedKeys[b];
        for (hkpShapeKey key : expected)
            ASSERT_TRUE(got.count(key)) << "triangle " << key << " overlaps the box but was not found";
        found += double(keys.getSize());
        overlapping += double(expected.size());
    }
    if (isSurface()) {
        // The tree narrows a query down: a box over about 1 % of the road finds few triangles beyond its own.
        EXPECT_GT(overlapping / 1000.0, 20.0);
        EXPECT_LE(found, 4.0 * overlapping);
    }
    for (const auto& r : reports())
        ADD_FAILURE() << std::hex << r.id << " " << r.text;
}

TEST_P(MoppRoundTripTest, RayCastsGiveTheNearestTriangle) {
    int hitsSeen = 0;
    for (const RoundTripRay& ray : rays()) {
        hkpRayHit hit;
        const bool hitTree = m_tree->castRay(ray.input, hit);
        ASSERT_EQ(hitTree, !ray.hits.empty());
        if (!hitTree)
            continue;
        hitsSeen++;
        const auto nearest = *std::min_element(ray.hits.begin(), ray.hits.end(),
                                               [](const auto& a, const auto& b) { return a.second < b.second; });
        EXPECT_NEAR(hit.hitFraction, nearest.second, 1e-5f);
        EXPECT_EQ(hit.shapeKeyIndex, 0);
        EXPECT_EQ(hit.shapeKeys[0], 0u);
        // Another key only where two triangles tie for the nearest hit.
        if (hit.shapeKeys[1] != nearest.first) {
            const bool tie = std::any_of(ray.hits.begin(), ray.hits.end(), [&](const auto& h) {
                return h.first == hit.shapeKeys[1] && std::fabs(h.second - nearest.second) <= 1e-5f;
            });
            EXPECT_TRUE(tie) << "key " << hit.shapeKeys[1] << " instead of " << nearest.first;
        }
    }
    EXPECT_GT(hitsSeen, 0);
}

TEST_P(MoppRoundTripTest, CollectorCastsReportEveryHit) {
    for (const RoundTripRay& ray : rays()) {
        KeyRecordingCollector collector;
        hkpCdBody body(m_tree, &hkTransform::getIdentity());
        m_tree->castRayWithCollector(ray.input, body, collector);
        std::multiset<hkpShapeKey> got, expected;
        for (const auto& h : collector.hits)
            got.insert(h.first);
        for (const auto& h : ray.hits)
            expected.insert(h.first);
        ASSERT_EQ(got, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Meshes, MoppRoundTripTest,
                         ::testing::ValuesIn(std::vector<RoundTripCase>{
                             {"Soup10", RoundTripBuild::Interleaved},    {"Soup10", RoundTripBuild::Whole},
                             {"Soup10", RoundTripBuild::Chunked},        {"Soup1000", RoundTripBuild::Interleaved},
                             {"Soup1000", RoundTripBuild::Whole},        {"Soup1000", RoundTripBuild::Chunked},
                             {"Soup20000", RoundTripBuild::Interleaved}, {"Soup20000", RoundTripBuild::Whole},
                             {"Soup20000", RoundTripBuild::Chunked},     {"Strip", RoundTripBuild::Interleaved},
                             {"Strip", RoundTripBuild::Whole},           {"Strip", RoundTripBuild::Chunked},
                             {"Soup1000", RoundTripBuild::NoExtraSlots}, {"Soup1000", RoundTripBuild::CachedExtents},
                             {"Strip", RoundTripBuild::NoExtraSlots},    {"Strip", RoundTripBuild::CachedExtents},
                             {"FlatGrid", RoundTripBuild::Interleaved},  {"FlatGrid", RoundTripBuild::Whole},
                             {"FlatGrid", RoundTripBuild::Chunked},      {"DamagedGrid", RoundTripBuild::Interleaved},
                             {"DamagedGrid", RoundTripBuild::Chunked},   {"CrossedSoup", RoundTripBuild::Interleaved},
                             {"CrossedSoup", RoundTripBuild::Chunked},
                         }),
                         roundTripName);

} // namespace
