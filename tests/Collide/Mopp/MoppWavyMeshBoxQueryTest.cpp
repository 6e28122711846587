// Box queries into the MOPP tree of a wavy terrain (a grid of unit quads over rolling hills, as the ray test's)
// against a brute force over every triangle in double precision: every triangle whose slabs along the tree's split
// directions overlap the query's box is reported once, and nothing reported lies far from it. The key lists of the
// whole table, in the order the walk reports them, are also pinned by a CRC recorded from the walk before it was made
// faster, as are the keys and the stop of the walk over damaged copies of the code: the 1-n agents create their pairs
// in the order of the keys, so a faster walk must report the same keys in the same order, and corrupt code must end the
// same way. The default build's records were taken again when the splitter came to order primitives with equal
// minima as they arrive, which changed that build's code.
#include "scenes/ExtendedMeshTestUtil.h"
#include "support/MoppTestContext.h"

#include "Collide/Mopp/Builder/hkpBuildMoppCode.h"
#include "Collide/Mopp/Machine/hkpMoppObbVirtualMachine.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Common/Base/Math/Quaternion/hkQuaternion.h"
#include "Common/Base/System/Io/Writer/Crc/hkCrc32StreamWriter.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace {

constexpr int WAVY_BOX_COLUMNS = 80;
constexpr int WAVY_BOX_ROWS = 60;
// Triangles overlapping a box by less than this (m) may fall on either side of it in float.
constexpr double WAVY_BOX_EDGE_MARGIN = 1e-4;
// How far a reported triangle's slabs may lie from the box (projection units, m along an axis): the tree's node bounds
// are quantized, so the walk reports some triangles near the box but never ones across the terrain.
constexpr double WAVY_BOX_REPORT_REACH = 2.0;

// A query: an oriented box (an identity rotation for the axis-aligned queries) with a tolerance.
struct WavyBoxQuery {
    bool oriented;
    hkTransform transform;
    hkVector4 halfExtents;
    hkReal tolerance;
};

// The double-precision box the query must reach: the axis-aligned box around the oriented box, grown by tolerance.
struct WavyBoxBounds {
    double min[3], max[3];
};

WavyBoxBounds wavyBoxBoundsOf(const WavyBoxQuery& q) {
    WavyBoxBounds b;
    const hkRotation& r = q.transform.getRotation();
    for (int i = 0; i < 3; i++) {
        double e = q.tolerance;
        for (int k = 0; k < 3; k++)
            e += std::fabs(double(q.halfExtents(k)) * double(r.getColumn(k)(i)));
        b.min[i] = double(q.transform.getTranslation()(i)) - e;
        b.max[i] = double(q.transform.getTranslation()(i)) + e;
    }
    return b;
}

// Boxes of the sizes the game's bodies and their swept bounds have, placed around the hills' height.
std::vector<WavyBoxQuery> wavyBoxTable() {
    std::mt19937 random(73);
    std::uniform_real_distribution<hkReal> x(-2.0f, WAVY_BOX_COLUMNS + 2.0f), z(-2.0f, WAVY_BOX_ROWS + 2.0f),
        unit(-1.0f, 1.0f), size(0.05f, 3.0f), angle(0.0f, 6.2831853f);
    std::vector<WavyBoxQuery> queries;
    for (int i = 0; i < 1500; i++) {
        WavyBoxQuery q;
        q.oriented = i % 2 == 1;
        // Drawn in named steps: the order in which a call's arguments are evaluated differs between compilers.
        const hkReal px = x(random), pz = z(random);
        const hkReal lift = 2.0f * unit(random);
        const hkReal hx = size(random), hy = size(random), hz = size(random);
        q.halfExtents.set(hx, hy, hz);
        // Every fifth box long and thin, as a fast body's swept bounds are.
        if (i % 5 == 0)
            q.halfExtents(i % 3) *= 6.0f;
        q.tolerance = i % 3 == 0 ? 0.0f : 0.05f;
        q.transform = hkTransform::getIdentity();
        if (q.oriented) {
            const hkReal ax = unit(random), ay = unit(random), az = unit(random);
            hkVector4 axis(ax, ay, az);
            axis.normalize3();
            const hkReal a = angle(random);
            hkQuaternion rotation;
            rotation.setAxisAngle(axis, a);
            q.transform.getRotation().set(rotation);
        }
        q.transform.getTranslation().set(px, TestMesh::wavyHeight(px, pz) + lift, pz);
        queries.push_back(q);
    }
    return queries;
}

struct WavyBoxCase {
    const char* name;
    bool chunked;
    // The CRC of every query's key count and keys, in the order reported.
    hkUint32 keysCrc;
    // The CRC of the keys and the stop of every walk over a damaged copy of the code.
    hkUint32 damagedCrc;
};

class MoppWavyMeshBoxQueryTest : public MoppTestContext, public ::testing::WithParamInterface<WavyBoxCase> {
protected:
    void SetUp() override {
        MoppTestContext::SetUp();
        m_shape = new hkpExtendedMeshShape(0.0f, 12);
        m_shape->addTrianglesSubpart(m_grid.subpart());
        hkpMoppBuildSettings settings;
        hkpInitMoppBuildSettings(settings);
        settings.buildChunked = GetParam().chunked;
        m_code = hkpBuildMoppCode(m_shape, settings);
        m_tree = new hkpMoppBvTreeShape(m_shape, m_code);
    }
    void TearDown() override {
        m_tree->removeReference();
        m_code->removeReference();
        m_shape->removeReference();
        MoppTestContext::TearDown();
    }

    static const std::vector<WavyBoxQuery>& queries() {
        static const std::vector<WavyBoxQuery> table = wavyBoxTable();
        return table;
    }
    void collect(const WavyBoxQuery& q, hkArray<hkpShapeKey>& keys) const {
        if (q.oriented) {
            m_tree->collectKeysInObb(q.transform, q.halfExtents, q.tolerance, keys);
        } else {
            const WavyBoxBounds b = wavyBoxBoundsOf(q);
            m_tree->collectKeysInAabb(hkAabb(hkVector4(hkReal(b.min[0]), hkReal(b.min[1]), hkReal(b.min[2])),
                                             hkVector4(hkReal(b.max[0]), hkReal(b.max[1]), hkReal(b.max[2]))),
                                      keys);
        }
    }
    // The largest gap between the box and triangle t along the tree's 13 split directions, in projection units:
    // negative when they overlap by that much along every one. The tree bounds each triangle along these
    // directions, so a box that overlaps the triangle's axis-aligned bounds but not its diagonal slabs is missed.
    // Stops early once the gap reaches enough, as a check that only asks whether they overlap may.
    double gapTo(const WavyBoxBounds& box, int t, double enough = 1e30) const {
        double gap = -1e30;
        for (const auto& dir : hkpMoppSplitDirections) {
            double triangleLow = 1e30, triangleHigh = -1e30, boxLow = 0.0, boxHigh = 0.0;
            for (int v = 0; v < 3; v++) {
                const hkUint32 index = m_grid.indices32[3 * t + v];
                double p = 0.0;
                for (int i = 0; i < 3; i++)
                    p += dir[i] * double(m_grid.vertices[3 * index + i]);
                triangleLow = std::min(triangleLow, p);
                triangleHigh = std::max(triangleHigh, p);
            }
            for (int i = 0; i < 3; i++) {
                boxLow += dir[i] * (dir[i] > 0 ? box.min[i] : box.max[i]);
                boxHigh += dir[i] * (dir[i] > 0 ? box.max[i] : box.min[i]);
            }
            gap = std::max({gap, triangleLow - boxHigh, boxLow - triangleHigh});
            if (gap >= enough)
                break;
        }
        return gap;
    }

    const TestMesh m_grid = TestMesh::wavyGrid(WAVY_BOX_COLUMNS, WAVY_BOX_ROWS, 5);
    hkpExtendedMeshShape* m_shape = nullptr;
    hkpMoppCode* m_code = nullptr;
    hkpMoppBvTreeShape* m_tree = nullptr;
};

TEST_P(MoppWavyMeshBoxQueryTest, KeysAreTheBruteForcesOverlapsOnce) {
    const int numTriangles = int(m_grid.indices32.size() / 3);
    int overlapping = 0, empty = 0;
    for (size_t q = 0; q < queries().size(); q++) {
        hkArray<hkpShapeKey> keys;
        collect(queries()[q], keys);
        const std::set<hkpShapeKey> reported(keys.begin(), keys.end());
        ASSERT_EQ(int(reported.size()), keys.getSize()) << "query " << q << " reports a key twice";
        const WavyBoxBounds box = wavyBoxBoundsOf(queries()[q]);
        for (int t = 0; t < numTriangles; t++) {
            if (gapTo(box, t, -WAVY_BOX_EDGE_MARGIN) < -WAVY_BOX_EDGE_MARGIN) {
                overlapping++;
                EXPECT_EQ(reported.count(hkpShapeKey(t)), 1u) << "query " << q << " misses triangle " << t;
            }
        }
        for (hkpShapeKey key : reported) {
            ASSERT_LT(key, hkpShapeKey(numTriangles)) << "query " << q;
            EXPECT_LT(gapTo(box, int(key)), WAVY_BOX_REPORT_REACH) << "query " << q << " reports far triangle " << key;
        }
        empty += reported.empty();
    }
    // The table reaches the ground with most boxes and misses it with some.
    EXPECT_GT(overlapping, 5000);
    EXPECT_GT(empty, 50);
}

TEST_P(MoppWavyMeshBoxQueryTest, KeysComeInTheRecordedOrder) {
    hkCrc32StreamWriter crc;
    for (const WavyBoxQuery& q : queries()) {
        hkArray<hkpShapeKey> keys;
        collect(q, keys);
        const int n = keys.getSize();
        crc.write(&n, int(sizeof(n)));
        crc.write(keys.begin(), n * int(sizeof(hkpShapeKey)));
    }
    EXPECT_EQ(crc.getCrc(), GetParam().keysCrc) << std::hex << "0x" << crc.getCrc();
}

TEST_P(MoppWavyMeshBoxQueryTest, DamagedCodeEndsAsRecorded) {
    const std::vector<hkUint8> original(m_code->data.begin(), m_code->data.end());
    std::mt19937 random(19);
    std::uniform_int_distribution<int> byte(0, 255);
    hkCrc32StreamWriter crc;
    int stops = 0;
    for (int damage = 0; damage < 400; damage++) {
        std::vector<hkUint8> bytes = original;
        std::uniform_int_distribution<size_t> at(0, bytes.size() - 1);
        // A few bytes overwritten, and every eighth copy cut short.
        for (int k = 0; k < 1 + damage % 3; k++) {
            const size_t where = at(random);
            bytes[where] = hkUint8(byte(random));
        }
        if (damage % 8 == 7)
            bytes.resize(at(random));
        const hkpMoppCodeRecord record(m_code->codeInfo, bytes.data(), int(bytes.size()));
        const WavyBoxQuery& q = queries()[size_t(damage) % queries().size()];
        const WavyBoxBounds b = wavyBoxBoundsOf(q);
        hkpMoppObbVirtualMachine machine;
        hkArray<hkpShapeKey> keys;
        machine.runAabbQuery(record,
                             hkAabb(hkVector4(hkReal(b.min[0]), hkReal(b.min[1]), hkReal(b.min[2])),
                                    hkVector4(hkReal(b.max[0]), hkReal(b.max[1]), hkReal(b.max[2]))),
                             keys);
        const hkUint8 stopped = machine.wasStopped() ? 1 : 0;
        stops += stopped;
        const int n = keys.getSize();
        crc.write(&stopped, 1);
        crc.write(&n, int(sizeof(n)));
        crc.write(keys.begin(), n * int(sizeof(hkpShapeKey)));
    }
    m_error.reports.clear();
    // The damage is reported as corrupt code often, but not always: a changed split value is still code.
    EXPECT_GT(stops, 10);
    EXPECT_LT(stops, 390);
    EXPECT_EQ(crc.getCrc(), GetParam().damagedCrc) << std::hex << "0x" << crc.getCrc();
}

INSTANTIATE_TEST_SUITE_P(Builds, MoppWavyMeshBoxQueryTest,
                         ::testing::Values(WavyBoxCase{"Default", false, 0xb92638db, 0xc512e404},
                                           WavyBoxCase{"Chunked", true, 0xee5f3af9, 0xcad39782}),
                         [](const ::testing::TestParamInfo<WavyBoxCase>& info) { return info.param.name; });

} // namespace
