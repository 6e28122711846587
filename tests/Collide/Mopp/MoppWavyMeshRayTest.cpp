// Rays through the MOPP tree of a wavy terrain (a grid of unit quads over rolling hills a few metres high, as the
// ray benchmark's) against a brute force over every triangle in double precision: the nearest hit's triangle and
// fraction, and every crossing a collector is handed. The hits of the whole table are also pinned bit for bit by a
// CRC recorded from the walk as it was before it was made faster: a faster walk must visit triangles so that the
// same triangle wins with the same float fraction and normal.
#include "scenes/ExtendedMeshTestUtil.h"
#include "support/MoppTestContext.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Mopp/Builder/hkpBuildMoppCode.h"
#include "Collide/Query/Collector/RayCollector/hkpRayHitCollector.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "Common/Base/System/Io/Writer/Crc/hkCrc32StreamWriter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace {

constexpr int WAVY_RAY_COLUMNS = 80;
constexpr int WAVY_RAY_ROWS = 60;
// Fractions of the tree and of the double-precision brute force may differ by float rounding only.
constexpr double WAVY_RAY_FRACTION_TOLERANCE = 1e-5;
// Crossings this close to a triangle's edge (in barycentric units) may fall on either side in float: the ray then
// grazes an edge shared by two triangles, and either may report it.
constexpr double WAVY_RAY_EDGE_MARGIN = 1e-5;

// A crossing of the segment with one triangle, in double precision.
struct WavyRayCrossing {
    hkpShapeKey key;
    double fraction;
    // The smallest barycentric coordinate of the crossing point: negative outside the triangle.
    double margin;
};

struct WavyRayDouble3 {
    double x, y, z;
};
WavyRayDouble3 wavyRaySub(WavyRayDouble3 a, WavyRayDouble3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
WavyRayDouble3 wavyRayCross(WavyRayDouble3 a, WavyRayDouble3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double wavyRayDot(WavyRayDouble3 a, WavyRayDouble3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Every triangle whose plane the segment crosses within its length, with where it crosses (Moeller-Trumbore).
std::vector<WavyRayCrossing> wavyRayBruteForce(const TestMesh& mesh, const hkpShapeRayInput& ray) {
    const WavyRayDouble3 from{ray.from(0), ray.from(1), ray.from(2)}, to{ray.to(0), ray.to(1), ray.to(2)};
    const WavyRayDouble3 d = wavyRaySub(to, from);
    auto vertex = [&mesh](hkUint32 i) {
        return WavyRayDouble3{mesh.vertices[3 * i], mesh.vertices[3 * i + 1], mesh.vertices[3 * i + 2]};
    };
    std::vector<WavyRayCrossing> crossings;
    const int numTriangles = int(mesh.indices32.size() / 3);
    for (int t = 0; t < numTriangles; t++) {
        const WavyRayDouble3 a = vertex(mesh.indices32[3 * t]), b = vertex(mesh.indices32[3 * t + 1]),
                             c = vertex(mesh.indices32[3 * t + 2]);
        const WavyRayDouble3 e1 = wavyRaySub(b, a), e2 = wavyRaySub(c, a);
        const WavyRayDouble3 p = wavyRayCross(d, e2);
        const double det = wavyRayDot(e1, p);
        if (std::fabs(det) < 1e-12)
            continue;
        const WavyRayDouble3 s = wavyRaySub(from, a);
        const double u = wavyRayDot(s, p) / det;
        const WavyRayDouble3 q = wavyRayCross(s, e1);
        const double v = wavyRayDot(d, q) / det;
        const double f = wavyRayDot(e2, q) / det;
        if (f < 0.0 || f > 1.0)
            continue;
        crossings.push_back({hkpShapeKey(t), f, std::min({u, v, 1.0 - u - v})});
    }
    return crossings;
}

// Keeps the key and fraction of every hit.
class WavyRayCollector : public hkpRayHitCollector {
public:
    void addRayHit(const hkpCdBody& body, const hkpRayHit& hit) override {
        hits.emplace(body.shapeKey, hit.hitFraction);
    }
    std::multimap<hkpShapeKey, hkReal> hits;
};

// Rays of the kinds a car and a game cast over terrain, placed over the hills' height.
std::vector<hkpShapeRayInput> wavyRayTable() {
    std::mt19937 random(41);
    std::uniform_real_distribution<hkReal> x(1.0f, WAVY_RAY_COLUMNS - 1.0f), z(1.0f, WAVY_RAY_ROWS - 1.0f),
        unit(-1.0f, 1.0f);
    std::vector<hkpShapeRayInput> rays;
    for (int i = 0; i < 1200; i++) {
        hkpShapeRayInput ray;
        const hkReal fx = x(random), fz = z(random), g = TestMesh::wavyHeight(fx, fz);
        const hkReal tx = x(random), tz = z(random), tg = TestMesh::wavyHeight(tx, tz);
        // Drawn in named steps: the order in which a call's arguments are evaluated differs between compilers.
        const hkReal dz = i % 6 == 1 || i % 6 == 4 ? unit(random) : 0.0f;
        const hkReal dx = i % 6 == 1 || i % 6 == 4 ? unit(random) : 0.0f;
        switch (i % 6) {
        case 0: // a wheel ray
            ray.from.set(fx, g + 1.0f, fz);
            ray.to.set(fx, g - 0.5f, fz);
            break;
        case 1: // a few metres at a slant
            ray.from.set(fx, g + 2.0f, fz);
            ray.to.set(fx + 4.0f * dx, g - 1.0f, fz + 4.0f * dz);
            break;
        case 2: // across the hills, grazing them
            ray.from.set(fx, g + 1.5f, fz);
            ray.to.set(tx, tg, tz);
            break;
        case 3: // up from below the ground
            ray.from.set(fx, g - 6.0f, fz);
            ray.to.set(tx, tg + 6.0f, tz);
            break;
        case 4: // short, ending in the air: mostly misses
            ray.from.set(fx, g + 3.0f, fz);
            ray.to.set(fx + dx, g + 1.5f, fz + dz);
            break;
        default: // straight down through a grid vertex, where six triangles meet
            ray.from.set(std::floor(fx), 10.0f, std::floor(fz));
            ray.to.set(std::floor(fx), -10.0f, std::floor(fz));
            break;
        }
        rays.push_back(ray);
    }
    return rays;
}

struct WavyRayCase {
    const char* name;
    bool chunked;
    // The CRC of every ray's hit flag, key, fraction and normal bits.
    hkUint32 hitsCrc;
};

class MoppWavyMeshRayTest : public MoppTestContext, public ::testing::WithParamInterface<WavyRayCase> {
protected:
    void SetUp() override {
        MoppTestContext::SetUp();
        m_shape = new hkpExtendedMeshShape(0.0f, 12);
        m_shape->addTrianglesSubpart(m_grid.subpart());
        hkpMoppBuildSettings settings;
        hkpInitMoppBuildSettings(settings);
        settings.buildChunked = GetParam().chunked;
        hkpMoppCode* code = hkpBuildMoppCode(m_shape, settings);
        m_tree = new hkpMoppBvTreeShape(m_shape, code);
        code->removeReference();
    }
    void TearDown() override {
        m_tree->removeReference();
        m_shape->removeReference();
        MoppTestContext::TearDown();
    }

    static const std::vector<hkpShapeRayInput>& rays() {
        static const std::vector<hkpShapeRayInput> table = wavyRayTable();
        return table;
    }
    // The brute force's crossings, computed once for all builds.
    const std::vector<WavyRayCrossing>& crossings(size_t ray) const {
        static std::vector<std::vector<WavyRayCrossing>> cache;
        if (cache.empty()) {
            for (const hkpShapeRayInput& r : rays())
                cache.push_back(wavyRayBruteForce(m_grid, r));
        }
        return cache[ray];
    }
    static bool nearEdge(const WavyRayCrossing& c) { return std::fabs(c.margin) < WAVY_RAY_EDGE_MARGIN; }

    const TestMesh m_grid = TestMesh::wavyGrid(WAVY_RAY_COLUMNS, WAVY_RAY_ROWS, 5);
    hkpExtendedMeshShape* m_shape = nullptr;
    hkpMoppBvTreeShape* m_tree = nullptr;
};

TEST_P(MoppWavyMeshRayTest, NearestHitIsTheBruteForcesNearestCrossing) {
    int hits = 0, edgeRays = 0;
    for (size_t r = 0; r < rays().size(); r++) {
        const std::vector<WavyRayCrossing>& all = crossings(r);
        const WavyRayCrossing* nearest = nullptr;
        for (const WavyRayCrossing& c : all) {
            if (c.margin > -WAVY_RAY_EDGE_MARGIN && (!nearest || c.fraction < nearest->fraction))
                nearest = &c;
        }
        hkpRayHit hit;
        const bool treeHit = m_tree->castRay(rays()[r], hit);
        if (nearest && nearEdge(*nearest)) {
            // On a shared edge: the tree's triangle must be crossed there too, at the same fraction.
            edgeRays++;
            ASSERT_TRUE(treeHit) << "ray " << r;
            const auto same = std::find_if(all.begin(), all.end(),
                                           [&](const WavyRayCrossing& c) { return c.key == hit.shapeKeys[1]; });
            ASSERT_NE(same, all.end()) << "ray " << r;
            EXPECT_GT(same->margin, -WAVY_RAY_EDGE_MARGIN) << "ray " << r;
            EXPECT_NEAR(hit.hitFraction, nearest->fraction, WAVY_RAY_FRACTION_TOLERANCE) << "ray " << r;
            continue;
        }
        ASSERT_EQ(treeHit, nearest != nullptr) << "ray " << r;
        if (!treeHit)
            continue;
        hits++;
        EXPECT_EQ(hit.shapeKeys[1], nearest->key) << "ray " << r;
        EXPECT_NEAR(hit.hitFraction, nearest->fraction, WAVY_RAY_FRACTION_TOLERANCE) << "ray " << r;
    }
    // The table reaches the ground with most rays and puts a sixth of them through grid vertices.
    EXPECT_GT(hits, 600);
    EXPECT_GE(edgeRays, 150);
}

TEST_P(MoppWavyMeshRayTest, CollectorIsHandedEveryCrossing) {
    for (size_t r = 0; r < rays().size(); r++) {
        WavyRayCollector collector;
        const hkpCdBody body(m_tree, &hkTransform::getIdentity());
        m_tree->castRayWithCollector(rays()[r], body, collector);
        for (const WavyRayCrossing& c : crossings(r)) {
            const auto found = collector.hits.find(c.key);
            if (nearEdge(c))
                continue;
            if (c.margin < 0.0) {
                EXPECT_EQ(found, collector.hits.end()) << "ray " << r << " triangle " << c.key << " missed in double";
                continue;
            }
            ASSERT_NE(found, collector.hits.end()) << "ray " << r << " triangle " << c.key;
            EXPECT_NEAR(found->second, c.fraction, WAVY_RAY_FRACTION_TOLERANCE) << "ray " << r;
        }
        for (const auto& hit : collector.hits) {
            const hkpShapeKey key = hit.first;
            const bool crossed = std::any_of(crossings(r).begin(), crossings(r).end(),
                                             [key](const WavyRayCrossing& c) { return c.key == key; });
            EXPECT_TRUE(crossed) << "ray " << r << " triangle " << key << " reported but not crossed";
        }
    }
}

TEST_P(MoppWavyMeshRayTest, HitsStayAsRecorded) {
    hkCrc32StreamWriter crc;
    for (const hkpShapeRayInput& ray : rays()) {
        hkpRayHit hit;
        const hkUint8 treeHit = m_tree->castRay(ray, hit) ? 1 : 0;
        crc.write(&treeHit, 1);
        if (!treeHit)
            continue;
        crc.write(&hit.shapeKeys[1], int(sizeof(hkpShapeKey)));
        crc.write(&hit.hitFraction, int(sizeof(hkReal)));
        for (int k = 0; k < 3; k++)
            crc.write(&hit.normal(k), int(sizeof(hkReal)));
    }
    EXPECT_EQ(crc.getCrc(), GetParam().hitsCrc) << std::hex << "0x" << crc.getCrc();
}

INSTANTIATE_TEST_SUITE_P(Builds, MoppWavyMeshRayTest,
                         ::testing::Values(WavyRayCase{"Default", false, 0x81F1F0DE},
                                           WavyRayCase{"Chunked", true, 0x81F1F0DE}),
                         [](const ::testing::TestParamInfo<WavyRayCase>& info) { return info.param.name; });

} // namespace
