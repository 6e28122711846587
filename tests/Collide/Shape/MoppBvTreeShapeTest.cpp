// The MOPP tree shape over a small mesh and a code written by hand: one bound on x, then a split on x that sends
// x up to 2 m to triangle 0 and x from 2 m to triangle 1. The code's grid has 32 units per metre from the offset
// (0, -4, -4), so the tree spans 8 m on each axis.
#include "scenes/ExtendedMeshTestUtil.h"
#include "support/CollideTestUtil.h"
#include "support/HandAssembledMopp.h"

#include "Collide/Shape/Compound/Collection/ExtendedMeshShape/hkpExtendedMeshShape.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/Query/hkpRayBundleInput.h"

namespace {

// Holds the mesh, the code and the tree built over them. The fixture keeps its own reference on
// all three, so a test can build further shapes from the same mesh.
class MoppBvTreeShapeTest : public BaseTestContext {
protected:
    // The base set-up comes first and the tree last, because the tree is constructed from the
    // finished mesh and code.
    void SetUp() override {
        BaseTestContext::SetUp();
        m_mesh = new hkpExtendedMeshShape(0.0f, 12);
        m_mesh->addTrianglesSubpart(makeTrianglesSubpart(m_vertices, 6, m_indices, 2));
        // The build type matters as well as the bytes: the size test relies on this code being
        // unchunked.
        m_code = makeCode({0x26, 0x00, 0x80, 0x20, 0x40, 0x01, 0x30, 0x31}, CODE_UNCHUNKED);
        m_shape = new hkpMoppBvTreeShape(m_mesh, m_code);
    }
    void TearDown() override {
        // Releases in the reverse order of creation: the tree goes while the fixture still holds
        // the mesh and the code it uses. The base tear-down follows when all three are released.
        m_shape->removeReference();
        m_code->removeReference();
        m_mesh->removeReference();
        BaseTestContext::TearDown();
    }
    // The code comes back with the one reference from new, which the caller has to release.
    static hkpMoppCode* makeCode(const std::vector<hkUint8>& bytes, hkpMoppCodeBuildType buildType) {
        auto* code = new hkpMoppCode;
        // The first three values are the grid's offset. The fourth is the 32 units per metre
        // multiplied by 65536, so 8 m come to 256 grid units.
        code->codeInfo.set(0.0f, -4.0f, -4.0f, 32.0f * 65536.0f);
        // The array needs its full size before the copy, which writes to existing elements and
        // does not append.
        code->data.setSize(int(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), code->data.begin());
        code->buildType = buildType;
        return code;
    }

    // Triangle 0 in x [0, 1], triangle 1 in x [3, 4], both in the plane y = 0.
    const hkReal m_vertices[18] = {0, 0, -1, 0, 0, 1, 1, 0, 0, 3, 0, -1, 3, 0, 1, 4, 0, 0};
    const hkUint16 m_indices[6] = {0, 1, 2, 3, 4, 5};
    hkpExtendedMeshShape* m_mesh = nullptr;
    hkpMoppCode* m_code = nullptr;
    hkpMoppBvTreeShape* m_shape = nullptr;
};

TEST_F(MoppBvTreeShapeTest, CastRayWritesItsLevelAndTheCollectionKey) {
    hkpRayHit hit;
    // As if this shape were cast two levels down.
    hit.shapeKeys[0] = 7;
    hit.shapeKeys[1] = 8;
    hit.shapeKeyIndex = 2;
    // The ray drops from y = 1 to y = -1 and meets the plane y = 0 halfway, inside triangle 1. The
    // tree adds its own key 0 at level 2 and the mesh adds triangle key 1 behind it, while the
    // caller's 7 and 8 stay.
    ASSERT_TRUE(m_shape->castRay(makeRay(hkVector4(3.5f, 1, 0), hkVector4(3.5f, -1, 0)), hit));
    EXPECT_EQ(hit.shapeKeyIndex, 2);
    const hkpShapeKey path[] = {7, 8, 0, 1, HK_INVALID_SHAPE_KEY};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(hit.shapeKeys[i], path[i]) << i;
    EXPECT_FLOAT_EQ(hit.hitFraction, 0.5f);

    hkpRayHit miss;
    // x = 2.5 is beyond the split at 2 m, so the code leads to triangle 1, but that triangle
    // starts at x = 3. The code only proposes candidates, and the triangle's own test decides.
    EXPECT_FALSE(m_shape->castRay(makeRay(hkVector4(2.5f, 1, 0), hkVector4(2.5f, -1, 0)), miss));
    EXPECT_EQ(miss.shapeKeyIndex, 0);
    EXPECT_EQ(miss.hitFraction, 1.0f);
}

TEST_F(MoppBvTreeShapeTest, CollectorAndBundleCastsNameTheSameChild) {
    const hkpCollidable body(m_shape, &hkTransform::getIdentity());
    RecordingRayHitCollector collector;
    m_shape->castRayWithCollector(makeRay(hkVector4(0.5f, 1, 0), hkVector4(0.5f, -1, 0)), body, collector);
    ASSERT_EQ(collector.entries.size(), 1u);
    hkpShapeKey path[4];
    // The collector gets no flat key array here, so the path is rebuilt from the body it was
    // handed. The result 3 agrees with two keys and the invalid key that ends them.
    ASSERT_EQ(hkpGetShapeKeyPath(path, 4, *collector.entries[0].body), 3);
    EXPECT_EQ(path[0], 0u);
    EXPECT_EQ(path[1], 0u);
    EXPECT_EQ(path[2], HK_INVALID_SHAPE_KEY);

    // Ray 0 active only: it hits triangle 1; the other records stay as they were.
    hkpRayBundleInput bundle;
    // Each vector holds one coordinate of all four rays. setAll makes the four rays identical, so
    // only the mask can keep rays 1 to 3 from hitting.
    for (int k = 0; k < 3; k++) {
        bundle.from[k].setAll(hkVector4(3.5f, 1, 0)(k));
        bundle.to[k].setAll(hkVector4(3.5f, -1, 0)(k));
    }
    hkpRayHit hits[4];
    // Mask 8 is the highest of four bits and stands for ray 0. The result is a mask in the same
    // form, so 8 again means that ray 0 hit.
    EXPECT_EQ(m_shape->castRayBundle(bundle, hits, 8), 8);
    EXPECT_EQ(hits[0].shapeKeys[0], 0u);
    EXPECT_EQ(hits[0].shapeKeys[1], 1u);
    EXPECT_FLOAT_EQ(hits[0].hitFraction, 0.5f);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(hits[i].shapeKeyIndex, 0);
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(hits[i].hitFraction, 1.0f);
}

TEST_F(MoppBvTreeShapeTest, BoxQueriesClipToTheCodeBox) {
    struct Case {
        const char* name;
        hkAabb box;
        std::vector<hkpShapeKey> keys;
    };
    // The tree covers x from 0 to 8. A box that ends at 1.5 stays on the near side of the split at
    // 2 m and finds key 0, while one reaching 3.5 crosses it and finds both. Boxes at x below 0 or
    // above 8 must find nothing rather than be pulled onto the tree's edge.
    const Case cases[] = {
        {"first child", hkAabb(hkVector4(0.5f, -1, -1), hkVector4(1.5f, 1, 1)), {0}},
        {"both children", hkAabb(hkVector4(0.5f, -1, -1), hkVector4(3.5f, 1, 1)), {0, 1}},
        {"below the code box", hkAabb(hkVector4(-9, -1, -1), hkVector4(-5, 1, 1)), {}},
        {"above the code box", hkAabb(hkVector4(20, -1, -1), hkVector4(30, 1, 1)), {}},
        // Far beyond the grid's integers: clipped, not wrapped.
        {"everything", hkAabb(hkVector4(-1e30f, -1e30f, -1e30f), hkVector4(1e30f, 1e30f, 1e30f)), {0, 1}},
    };
    for (const Case& c : cases) {
        hkArray<hkpShapeKey> keys;
        m_shape->collectKeysInAabb(c.box, keys);
        EXPECT_EQ(std::vector<hkpShapeKey>(keys.begin(), keys.end()), c.keys) << c.name;
    }
    hkArray<hkpShapeKey> keys;
    // Half extents of 1.5 around the origin reach x = 1.5, still short of the split, so triangle 1
    // is not found.
    m_shape->collectKeysInObb(hkTransform::getIdentity(), hkVector4(1.5f, 1, 1), 0.0f, keys);
    EXPECT_EQ(std::vector<hkpShapeKey>(keys.begin(), keys.end()), (std::vector<hkpShapeKey>{0}));
    EXPECT_TRUE(reports().empty());
}

TEST_F(MoppBvTreeShapeTest, BufferQueryCountsEveryKeyAndWritesOnlyItsCapacity) {
    const hkAabb both(hkVector4(0.5f, -1, -1), hkVector4(3.5f, 1, 1));
    // Compared again after the loop: the buffer queries must leave no pool memory in use behind
    // them.
    const int before = poolBytesInUse();
    struct Case {
        int capacity;
        std::vector<hkpShapeKey> written;
    };
    // The return value is the number of keys found, 2 in each case, and not the number written. A
    // caller can thus see that capacity 0 or 1 was too small. Capacity 3 leaves the third slot
    // alone.
    const Case cases[] = {{0, {}}, {1, {0}}, {2, {0, 1}}, {3, {0, 1}}};
    for (const Case& c : cases) {
        // 99 is not a key of this mesh, so a slot that still holds it was not written. The buffer
        // is larger than any capacity used, which makes a write past the capacity visible.
        hkpShapeKey buffer[4] = {99, 99, 99, 99};
        EXPECT_EQ(m_shape->collectKeysInAabbBuffer(both, buffer, c.capacity), 2) << c.capacity;
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(buffer[i], i < int(c.written.size()) ? c.written[i] : 99u) << c.capacity << " slot " << i;
    }
    EXPECT_EQ(poolBytesInUse(), before);
}

TEST_F(MoppBvTreeShapeTest, BoxContainerAndSizeComeFromTheCollection) {
    hkTransform t = hkTransform::getIdentity();
    t.getTranslation() = hkVector4(1, 2, 3);
    hkAabb shapeBox, meshBox;
    m_shape->getAabb(t, 0.25f, shapeBox);
    m_mesh->getAabb(t, 0.25f, meshBox);
    for (int i = 0; i < 3; i++) {
        // Compared for exact equality, because the tree should hand on the mesh's box and not
        // compute a similar one.
        EXPECT_EQ(shapeBox.min(i), meshBox.min(i));
        EXPECT_EQ(shapeBox.max(i), meshBox.max(i));
    }
    EXPECT_EQ(m_shape->getContainer(), m_mesh->getContainer());
    EXPECT_EQ(m_shape->getType(), HK_SHAPE_MOPP);
    EXPECT_EQ(m_shape->bvTreeType, hkpBvTreeShape::BVTREE_MOPP);
    EXPECT_FALSE(m_shape->isConvex());

    const hkpShape::CalcSizeOnSpuInput input;
    // The fixture's code is unchunked, which gives -1 even with 1000 bytes allowed.
    EXPECT_EQ(m_shape->calcSizeOnSpu(input, 1000), -1);
    hkpMoppCode* chunked = makeCode({0x30}, CODE_CHUNKED);
    const hkpMoppBvTreeShape chunkedShape(m_mesh, chunked);
    // The tree took its own reference on the code, so the local one can go at once and the code
    // lives as long as chunkedShape.
    chunked->removeReference();
    // A chunked code gives 64 although 0 bytes are offered, so the space argument does not limit
    // this answer.
    EXPECT_EQ(chunkedShape.calcSizeOnSpu(input, 0), 64);
    EXPECT_EQ(chunkedShape.childSize, m_mesh->calcSizeOnSpu(input, 256));
}

// A MOPP level takes two words of the key path: under six lists the hit is one level too deep for it.
TEST_F(MoppBvTreeShapeTest, DeepHitThroughTheTreeKeepsACutPath) {
    const hkpShape* inner = m_shape;
    // unique_ptr deletes a list directly instead of dropping a reference. By then no other list
    // may refer to it, which is why the order of destruction at the end matters.
    std::vector<std::unique_ptr<hkpListShape>> lists;
    for (int i = 0; i < 6; i++) {
        lists.push_back(std::make_unique<hkpListShape>(&inner, 1));
        inner = lists.back().get();
    }
    hkpRayHit hit;
    ASSERT_TRUE(inner->castRay(makeRay(hkVector4(3.5f, 1, 0), hkVector4(3.5f, -1, 0)), hit));
    EXPECT_EQ(hit.shapeKeyIndex, 0);
    EXPECT_FLOAT_EQ(hit.hitFraction, 0.5f);
    // Six list keys and the tree's own 0 fill seven of the eight slots, and the last one must hold
    // the end mark. The triangle's key 1 no longer fits and is left out, but the hit and its
    // fraction stand.
    const hkpShapeKey path[8] = {0, 0, 0, 0, 0, 0, 0, HK_INVALID_SHAPE_KEY};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(hit.shapeKeys[i], path[i]) << i;
    // Outer lists first: each holds a reference on the next.
    while (!lists.empty())
        lists.pop_back();
}

// Codes may come from files: a terminal naming no child of the collection is skipped, never read outside it.
TEST_F(MoppBvTreeShapeTest, KeysNamingNoChildAreSkipped) {
    const hkpShape* child = m_mesh;
    const hkpListShape list(&child, 1);
    struct Case {
        const char* name;
        const hkpShape* collection;
        hkpShapeKey key;
    };
    // The mesh has a single triangle subpart with two triangles, so only keys 0 and 1 name a child
    // there, and the list has only key 0. The cases take the first key past the end as well as
    // extreme values.
    const Case cases[] = {
        {"mesh, one past the last triangle", m_mesh, 2},       {"mesh, largest element", m_mesh, 0x000FFFFF},
        {"mesh, second triangle subpart", m_mesh, 0x00100000}, {"mesh, shape subpart", m_mesh, 0x80000000},
        {"list, one past the last child", &list, 1},           {"list, largest key", &list, 0xFFFFFFFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is spelled out with its highest byte first: 0x00100000 becomes 00, 10, 00, 00.
        hkpMoppCode* code = makeCode(
            {0x53, hkUint8(c.key >> 24), hkUint8(c.key >> 16), hkUint8(c.key >> 8), hkUint8(c.key)}, CODE_UNCHUNKED);
        const hkpMoppBvTreeShape shape(c.collection, code);
        code->removeReference();
        hkpRayHit hit;
        // The same ray hits triangle 1 through the fixture's tree, so a miss here comes from the
        // key and not from the geometry.
        EXPECT_FALSE(shape.castRay(makeRay(hkVector4(3.5f, 1, 0), hkVector4(3.5f, -1, 0)), hit));
        hkpShapeBuffer buffer;
        // The collection itself must also answer null for such a key, since the tree depends on it
        // to recognise a missing child.
        EXPECT_EQ(static_cast<const hkpShapeCollection*>(c.collection)->getChildShape(c.key, buffer), nullptr);
    }
    // Skipping is silent: a bad key raises no error report.
    EXPECT_TRUE(reports().empty());
}

} // namespace
