// The compiler front end and the splitter: buffer sizing, the first split of a simple scene, the sharing of
// primitives lying between two planes, the layout of a chunked code, and the mediator choice for containers whose
// children cannot all be cached.
#include "scenes/MoppTestMeshes.h"
#include "support/MoppTestContext.h"
#include "support/RefusedScratchFrames.h"
#include "support/StarvedScratchMemory.h"

#include "Collide/Mopp/Builder/hkpBuildMoppCode.h"
#include "Collide/Mopp/Builder/hkpMoppCachedShapeMediator.h"
#include "Collide/Mopp/Builder/hkpMoppCompileContext.h"
#include "Collide/Mopp/Builder/hkpMoppDefaultAssembler.h"
#include "Collide/Mopp/Builder/hkpMoppDefaultSplitter.h"
#include "Collide/Mopp/Builder/hkpMoppShapeMediator.h"
#include "Collide/Mopp/Machine/hkpMoppObbVirtualMachine.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// A plain mediator that keeps no extents: every projection asks the child for its support projections.
struct AskingMediator : hkpMoppShapeMediator {
    using hkpMoppShapeMediator::hkpMoppShapeMediator;
    void setSplitDirections(const hkpMoppSplitDirection*, int) override {}
};

// The container's own key walk, as a query over all of it must find it.
std::vector<hkpShapeKey> keyWalk(const hkpShapeContainer* container) {
    std::vector<hkpShapeKey> keys;
    for (hkpShapeKey key = container->getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = container->getNextKey(key))
        keys.push_back(key);
    return keys;
}

class MoppCompilerTest : public MoppTestContext {
protected:
    void TearDown() override {
        for (const hkpShape* shape : m_shapes)
            shape->removeReference();
        MoppTestContext::TearDown();
    }

    // A list of spheres of radius 0.1 m at the given centres, after the extra children: centre i has key
    // i + the number of extra children.
    const hkpListShape* spheres(const std::vector<hkVector4>& centres, std::vector<const hkpShape*> extra = {}) {
        hkpSphereShape* sphere = new hkpSphereShape(0.1f);
        std::vector<const hkpShape*> children = extra;
        for (const hkVector4& c : centres)
            children.push_back(new hkpConvexTranslateShape(sphere, c));
        auto* list = new hkpListShape(children.data(), int(children.size()));
        for (size_t i = extra.size(); i < children.size(); i++)
            children[i]->removeReference();
        sphere->removeReference();
        m_shapes.push_back(list);
        return list;
    }

    std::vector<const hkpShape*> m_shapes;
};

TEST_F(MoppCompilerTest, TwoPrimitivesFarApartAlongXSplitOnX) {
    const hkpListShape* list = spheres({hkVector4(0, 0, 0), hkVector4(50, 0.3f, 0.2f)});
    hkpMoppShapeMediator mediator(list);
    hkpMoppCompileContext context(0);
    context.setInterleavedAssembly(false);
    // The caller's buffer keeps the tree readable after the compile.
    std::vector<hkVector4> buffer(size_t(context.estimateBufferSize(&mediator)) / sizeof(hkVector4) + 1);
    hkpMoppCode* code = context.compile(&mediator, buffer.data(), int(buffer.size() * sizeof(hkVector4)));
    ASSERT_NE(context.root, nullptr);
    ASSERT_FALSE(context.root->isTerminal);
    const auto* root = static_cast<const hkpMoppSplitNode*>(context.root);
    EXPECT_EQ(root->direction->index, 0);
    ASSERT_TRUE(root->left && root->right);
    EXPECT_TRUE(root->left->isTerminal);
    EXPECT_TRUE(root->right->isTerminal);
    EXPECT_EQ(root->left->firstKey, 0u);
    EXPECT_EQ(root->right->firstKey, 1u);
    EXPECT_TRUE(reports().empty());
    code->removeReference();
}

TEST_F(MoppCompilerTest, BandPrimitivesGoToTheSmallerSideUntilItHoldsFourTimesTheOther) {
    struct Case {
        int numLeft, numRight;
        std::vector<int> leftTaken; // ids of the band records the left side gets
    };
    const Case cases[] = {
        {2, 2, {}},              // equal sides: right mode, where 4 x 2 < nR never holds
        {5, 1, {}},              // the right side takes all
        {0, 1, {4, 0, 1, 2}},    // the left takes from the back until it holds 4, the first moving to the back
        {1, 3, {0, 1, 2, 3, 4}}, // the left side would reach 12 only after all five
    };
    for (const Case& c : cases) {
        hkpMoppPrimitive band[5];
        for (int i = 0; i < 5; i++)
            band[i] = {hkUint32(i), 0, hkReal(i), hkReal(i), 99};
        hkpMoppDefaultSplitter::shareBand(band, 5, c.numLeft, c.numRight);
        std::vector<int> left;
        for (const hkpMoppPrimitive& p : band) {
            EXPECT_TRUE(p.splitterData == 0 || p.splitterData == 3);
            if (p.splitterData == 0)
                left.push_back(int(p.id));
        }
        std::vector<int> expected = c.leftTaken;
        std::sort(left.begin(), left.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected) << c.numLeft << " " << c.numRight;
    }
}

TEST_F(MoppCompilerTest, BufferSizeCountsNodeRecordsPerPoolSlotAnd20BytesPerPrimitiveSlot) {
    std::vector<hkVector4> centres;
    for (int i = 0; i < 100; i++)
        centres.push_back(hkVector4(hkReal(i), 0, 0));
    hkpMoppShapeMediator mediator(spheres(centres));
    const int nodeRecords = int(sizeof(hkpMoppSplitNode) + sizeof(hkpMoppTerminalNode));
    hkpMoppCompileContext context(0);
    context.setInterleavedAssembly(false);
    EXPECT_EQ(context.estimateBufferSize(&mediator), nodeRecords * 1100 + 20 * 1100);
    context.setInterleavedAssembly(true);
    EXPECT_EQ(context.estimateBufferSize(&mediator), nodeRecords * 4096 + 20 * 1100);
}

// Every instruction reachable from the code's start, following both children of every split.
std::vector<int> compilerReachableInstructions(const std::vector<hkUint8>& code) {
    std::vector<int> found, pending = {0};
    std::set<int> seen;
    while (!pending.empty()) {
        int pc = pending.back();
        pending.pop_back();
        while (pc >= 0 && pc < int(code.size()) && seen.insert(pc).second) {
            found.push_back(pc);
            const hkUint8 op = code[size_t(pc)];
            auto at = [&](int i) { return int(code[size_t(pc + i)]); };
            if (op == 0x00 || (op >= 0x30 && op <= 0x53))
                break;
            if (op >= 0x01 && op <= 0x04)
                pc += 4;
            else if (op == 0x05)
                pc += 2 + at(1);
            else if (op == 0x06)
                pc += 3 + (at(1) << 8 | at(2));
            else if (op == 0x07)
                pc += 4 + (at(1) << 16 | at(2) << 8 | at(3));
            else if (op == 0x09)
                pc += 2;
            else if (op == 0x0A)
                pc += 3;
            else if (op == 0x0B)
                pc += 5;
            else if (op >= 0x10 && op <= 0x1C) {
                pending.push_back(pc + 4 + at(3));
                pc += 4;
            } else if (op >= 0x20 && op <= 0x22) {
                pending.push_back(pc + 3 + at(2));
                pc += 3;
            } else if (op >= 0x23 && op <= 0x25) {
                pending.push_back(pc + 7 + (at(5) << 8 | at(6)));
                pc += 7 + (at(3) << 8 | at(4));
            } else if (op >= 0x26 && op <= 0x28)
                pc += 3;
            else if (op >= 0x29 && op <= 0x2B)
                pc += 7;
            else if (op >= 0x60 && op <= 0x63)
                pc += 2;
            else if (op == 0x70)
                pc = at(1) << 24 | at(2) << 16 | at(3) << 8 | at(4);
            else {
                ADD_FAILURE() << "opcode " << int(op) << " at " << pc;
                break;
            }
        }
    }
    return found;
}

// The plain mediator keeps each child's extents along the split directions, and the keys of the walk that took
// them; a mediator that asks for the child at every projection and walks the keys again must get the very same
// code, whole or interleaved, including the pools' refills of a large soup and a grid whose collapsed triangles
// the walk skips.
TEST_F(MoppCompilerTest, KeptExtentsGiveTheCodeOfProjectionsAskedAfresh) {
    const struct Case {
        const char* name;
        MoppTestMesh mesh;
    } cases[] = {{"road", MoppTestMesh::strip(64)},
                 {"soup", MoppTestMesh::soup(6000, 5, 150.0f)},
                 {"damaged grid", MoppTestMesh::flatGrid(30, 20, true)}};
    for (const Case& c : cases) {
        hkpExtendedMeshShape* shape = c.mesh.makeShape();
        m_shapes.push_back(shape);
        for (const bool interleaved : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (interleaved ? ", interleaved" : ", whole"));
            std::vector<hkUint8> codes[2];
            for (int asking = 0; asking < 2; asking++) {
                hkpMoppShapeMediator kept(shape);
                AskingMediator asked(shape);
                hkpMoppCompileContext context(0);
                context.setInterleavedAssembly(interleaved);
                hkpMoppCode* code = context.compile(asking ? &asked : &kept);
                codes[asking].assign(code->data.begin(), code->data.end());
                code->removeReference();
            }
            EXPECT_GT(codes[0].size(), 100u);
            EXPECT_TRUE(codes[0] == codes[1]);
        }
    }
    EXPECT_TRUE(reports().empty());
}

// A mediator made for one compile walks a mesh's keys once, when it counts them. Either way its records must hold the
// container's own key walk, degenerate triangles skipped and shape children behind the triangles, with or without
// the memory to keep the walk; and a mediator turned to another container of as many children, before its first
// split directions or after, must walk that one rather than hand out the keys it kept.
TEST_F(MoppCompilerTest, MediatorRecordsHoldTheContainersOwnKeyWalk) {
    const MoppTestMesh damaged = MoppTestMesh::flatGrid(12, 9, true);
    hkpExtendedMeshShape* mesh = damaged.makeShape();
    m_shapes.push_back(mesh);
    auto* sphere = new hkpSphereShape(0.5f);
    const hkpConvexShape* balls[3] = {sphere, sphere, sphere};
    mesh->addShapesSubpart(hkpExtendedMeshShape::ShapesSubpart(balls, 3, hkVector4(1.0f, 2.0f, 3.0f)));
    sphere->removeReference();
    const std::vector<hkUint32> meshKeys = keyWalk(mesh->getContainer());
    ASSERT_LT(meshKeys.size(), size_t(damaged.numTriangles()));
    const MoppTestMesh soup = MoppTestMesh::soup(int(meshKeys.size()), 3);
    hkpExtendedMeshShape* other = soup.makeShape();
    m_shapes.push_back(other);
    const std::vector<hkUint32> otherKeys = keyWalk(other->getContainer());
    ASSERT_EQ(otherKeys.size(), meshKeys.size());

    const hkpMoppDefaultAssembler assembler(hkpMoppAssemblerParams(), nullptr, nullptr);
    auto recordedKeys = [&](hkpMoppShapeMediator& mediator) {
        mediator.setSplitDirections(assembler.getSplitDirections(), assembler.getNumSplitDirections());
        std::vector<hkpMoppPrimitive> records(size_t(mediator.getNumPrimitives()));
        EXPECT_EQ(mediator.writePrimitives(records.data()), HK_INVALID_SHAPE_KEY);
        std::vector<hkUint32> keys;
        for (const hkpMoppPrimitive& record : records)
            keys.push_back(record.id);
        return keys;
    };
    struct Case {
        const char* name;
        bool compiledAtOnce;
        bool starved;
        bool turnedBeforeTheFirst;
    };
    const Case cases[] = {
        {"plain", false, false, false},
        {"made for one compile", true, false, false},
        {"made for one compile without scratch memory", true, true, false},
        {"made for one compile, turned before it", true, false, true},
    };
    for (const Case& c : cases) {
        std::optional<hkpMoppShapeMediator> mediator;
        if (!c.compiledAtOnce) {
            mediator.emplace(mesh->getContainer());
        } else if (c.starved) {
            StarvedScratchMemory starved;
            mediator.emplace(mesh->getContainer(), hkpMoppShapeMediator::CompiledAtOnce{});
        } else {
            mediator.emplace(mesh->getContainer(), hkpMoppShapeMediator::CompiledAtOnce{});
        }
        if (!c.turnedBeforeTheFirst) {
            EXPECT_EQ(recordedKeys(*mediator), meshKeys) << c.name;
        }
        mediator->container = other->getContainer();
        EXPECT_EQ(recordedKeys(*mediator), otherKeys) << c.name;
    }
    EXPECT_TRUE(reports().empty());
}

// A mesh's triangles live in the caller's buffers, which may change between the making of a mediator and its build,
// or between two builds of one mediator, while the child count stays the same: a triangle collapsed, another mended.
// Every build must cover the triangles the mesh has then: a query over the whole mesh gives the container's key walk
// of that moment, and the code is that of a mediator made afresh. A mediator made for one compile keeps its counting
// walk for the first build only.
TEST_F(MoppCompilerTest, AMediatorBuildsTheMeshAsItIsAtTheBuild) {
    struct Case {
        const char* name;
        bool buildBeforeTheEdit;
        bool compiledAtOnce;
    };
    const Case cases[] = {
        {"edited after the mediator was made", false, false},
        {"edited between two builds of one mediator", true, false},
        {"edited between two builds of a mediator made for one compile", true, true},
    };
    auto codeBytes = [](hkpMoppMediator& mediator) {
        hkpMoppCompileContext context(0);
        hkpMoppCode* code = context.compile(&mediator);
        std::vector<hkUint8> bytes(code->data.begin(), code->data.end());
        hkpMoppObbVirtualMachine machine;
        hkArray<hkpShapeKey> found;
        machine.runAabbQuery(hkpMoppCodeRecord(*code), hkAabb(hkVector4(-1e3f, -1e3f, -1e3f), hkVector4(1e3f, 1e3f, 1e3f)),
                             found);
        code->removeReference();
        std::set<hkpShapeKey> keys(found.begin(), found.end());
        return std::make_pair(bytes, std::vector<hkpShapeKey>(keys.begin(), keys.end()));
    };
    for (const Case& c : cases) {
        MoppTestMesh grid = MoppTestMesh::flatGrid(12, 9, false);
        // Triangle 100 starts collapsed to a segment; the edit mends it and collapses triangle 5.
        const hkUint32 mendedCorner = grid.indices[3 * 100 + 2];
        grid.indices[3 * 100 + 2] = grid.indices[3 * 100];
        hkpExtendedMeshShape* mesh = grid.makeShape();
        const std::vector<hkpShapeKey> before = keyWalk(mesh->getContainer());
        std::optional<hkpMoppShapeMediator> mediator;
        if (c.compiledAtOnce)
            mediator.emplace(mesh->getContainer(), hkpMoppShapeMediator::CompiledAtOnce{});
        else
            mediator.emplace(mesh->getContainer());
        if (c.buildBeforeTheEdit)
            codeBytes(*mediator);
        grid.indices[3 * 100 + 2] = mendedCorner;
        grid.indices[3 * 5 + 2] = grid.indices[3 * 5];
        const std::vector<hkpShapeKey> after = keyWalk(mesh->getContainer());
        ASSERT_EQ(after.size(), before.size()) << c.name;
        ASSERT_NE(after, before) << c.name;

        const auto [bytes, keys] = codeBytes(*mediator);
        EXPECT_EQ(keys, after) << c.name;
        hkpMoppShapeMediator fresh(mesh->getContainer());
        EXPECT_TRUE(bytes == codeBytes(fresh).first) << c.name;
        mesh->removeReference();
    }
    EXPECT_TRUE(reports().empty());
}

// Triangle children's kept extents are read from their vertices rather than from support calls: along every split
// direction they must be the bits the triangle's own support projection gives, for triangles extruded either way,
// without radius, degenerate, or with a vertex that is not a number or infinite.
TEST_F(MoppCompilerTest, KeptTriangleExtentsAreTheSupportProjections) {
    const hkReal nan = std::numeric_limits<hkReal>::quiet_NaN(), inf = std::numeric_limits<hkReal>::infinity();
    const struct Case {
        hkVector4 v0, v1, v2;
        hkVector4 extrusion;
        hkReal radius;
    } cases[] = {
        {hkVector4(0, 0, 0), hkVector4(1, 0.3f, 0), hkVector4(0, 0.1f, 1), hkVector4(0, 0, 0), 0.05f},
        {hkVector4(-3.7f, 2, 1.1f), hkVector4(4.2f, -1, 0.3f), hkVector4(0.5f, 7, -2), hkVector4(0, -2, 0), 0.05f},
        {hkVector4(1, 1, 1), hkVector4(2, 3, 1), hkVector4(5, 1, 4), hkVector4(0.5f, 1, -0.25f), 0.0f},
        {hkVector4(0.1f, 0.2f, 0.3f), hkVector4(0.1f, 0.2f, 0.3f), hkVector4(0.1f, 0.2f, 0.3f), hkVector4(0, 0, 0),
         0.0f},
        {hkVector4(2, 0, 0), hkVector4(nan, 1, 0), hkVector4(0, 0, 3), hkVector4(0, 0, 0), 0.05f},
        // Vertices whose products cancel along the diagonals (a sum of zero, whichever way the direction points),
        // negative zeros, and an infinite coordinate whose products with zero are not a number; with and without
        // radius.
        {hkVector4(1, -1, 0), hkVector4(-2, 2, 5), hkVector4(-0.0f, -0.0f, -0.0f), hkVector4(0, 0, 0), 0.05f},
        {hkVector4(1, -1, 0), hkVector4(-2, 2, 5), hkVector4(-0.0f, -0.0f, -0.0f), hkVector4(0, 0, 0), 0.0f},
        {hkVector4(inf, 0, 1), hkVector4(0, 1, -1), hkVector4(0, -0.0f, 2), hkVector4(0, 0, 0), 0.05f},
        {hkVector4(-1, 0, 1), hkVector4(1, 1, 1), hkVector4(1, -1, -1), hkVector4(0, 0, 0), -0.0f},
    };
    std::vector<const hkpShape*> children;
    for (const Case& c : cases) {
        auto* triangle = new hkpTriangleShape(c.v0, c.v1, c.v2, c.radius);
        triangle->setExtrusion(c.extrusion);
        children.push_back(triangle);
    }
    auto* list = new hkpListShape(children.data(), int(children.size()));
    for (const hkpShape* child : children)
        child->removeReference();
    m_shapes.push_back(list);

    const hkpMoppDefaultAssembler assembler(hkpMoppAssemblerParams(), nullptr, nullptr);
    hkpMoppShapeMediator kept(list);
    AskingMediator asked(list);
    kept.setSplitDirections(assembler.getSplitDirections(), assembler.getNumSplitDirections());
    const int n = int(children.size());
    std::vector<hkpMoppPrimitive> keptRecords(n), askedRecords(n);
    kept.writePrimitives(keptRecords.data());
    asked.writePrimitives(askedRecords.data());
    for (int d = 0; d < assembler.getNumSplitDirections(); d++) {
        const hkpMoppSplitDirection& direction = assembler.getSplitDirections()[d];
        hkReal lo, hi;
        kept.projectPrimitives(direction.direction, d, keptRecords.data(), n, lo, hi);
        asked.projectPrimitives(direction.direction, d, askedRecords.data(), n, lo, hi);
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(std::memcmp(&keptRecords[i].extentMin, &askedRecords[i].extentMin, sizeof(hkReal)), 0)
                << "direction " << d << ", triangle " << i << ": " << keptRecords[i].extentMin << " against "
                << askedRecords[i].extentMin;
            EXPECT_EQ(std::memcmp(&keptRecords[i].extentMax, &askedRecords[i].extentMax, sizeof(hkReal)), 0)
                << "direction " << d << ", triangle " << i << ": " << keptRecords[i].extentMax << " against "
                << askedRecords[i].extentMax;
        }
    }
}

// A projection whose direction is not the kept one of its index is asked of the child.
TEST_F(MoppCompilerTest, KeptExtentsServeOnlyTheirOwnDirection) {
    const hkpListShape* list = spheres({hkVector4(1, 2, 3), hkVector4(-4, 5, 6)});
    hkpMoppShapeMediator mediator(list);
    hkpMoppSplitDirection directions[1] = {};
    directions[0].direction.set(1.0f, 0.0f, 0.0f, 0.0f);
    mediator.setSplitDirections(directions, 1);
    hkpMoppPrimitive records[2];
    mediator.writePrimitives(records);
    struct Case {
        const char* name;
        hkVector4 direction;
        int index;
        hkReal expectedMin[2], expectedMax[2];
        hkReal setMin, setMax;
    };
    const Case cases[] = {
        {"kept", hkVector4(1, 0, 0), 0, {0.9f, -4.1f}, {1.1f, -3.9f}, -4.1f, 1.1f},
        {"another direction under the index", hkVector4(0, 1, 0), 0, {1.9f, 4.9f}, {2.1f, 5.1f}, 1.9f, 5.1f},
        {"an index past the kept ones", hkVector4(0, 0, 1), 3, {2.9f, 5.9f}, {3.1f, 6.1f}, 2.9f, 6.1f},
    };
    for (const Case& c : cases) {
        hkReal lo, hi;
        mediator.projectPrimitives(c.direction, c.index, records, 2, lo, hi);
        for (int i = 0; i < 2; i++) {
            EXPECT_NEAR(records[i].extentMin, c.expectedMin[i], 1e-5f) << c.name << " " << i;
            EXPECT_NEAR(records[i].extentMax, c.expectedMax[i], 1e-5f) << c.name << " " << i;
        }
        EXPECT_NEAR(lo, c.setMin, 1e-5f) << c.name;
        EXPECT_NEAR(hi, c.setMax, 1e-5f) << c.name;
        mediator.findExtent(c.direction, c.index, records, 2, lo, hi);
        EXPECT_NEAR(lo, c.setMin, 1e-5f) << c.name;
        EXPECT_NEAR(hi, c.setMax, 1e-5f) << c.name;
    }
}

// Without the memory for the kept extents the build asks for each child instead: the same code, and nothing is
// reported, since nothing failed.
TEST_F(MoppCompilerTest, KeptExtentsRefusedGiveTheSameCodeUnreported) {
    struct RefusedMediator : hkpMoppShapeMediator {
        using hkpMoppShapeMediator::hkpMoppShapeMediator;
        void setSplitDirections(const hkpMoppSplitDirection* directions, int numDirections) override {
            RecordingSystemAllocator::failures = 1;
            hkpMoppShapeMediator::setSplitDirections(directions, numDirections);
            refused = RecordingSystemAllocator::failures == 0;
            RecordingSystemAllocator::failures = 0;
        }
        bool refused = false;
    };
    // Extents of 3,000 children are too large for the pool's blocks and come from the system.
    const MoppTestMesh soup = MoppTestMesh::soup(3000, 4);
    hkpExtendedMeshShape* shape = soup.makeShape();
    m_shapes.push_back(shape);
    hkpMoppBuildSettings settings;
    hkpInitMoppBuildSettings(settings);
    hkpMoppCode* expected = hkpBuildMoppCode(shape, settings);
    // The pool keeps the first build's freed extents for the next request of their size: collected, the second
    // build's request meets the system.
    m_pool->garbageCollect();
    RefusedMediator mediator(shape);
    hkpMoppCode* code = hkpRunMoppCompile(&mediator, shape, settings, nullptr);
    EXPECT_TRUE(mediator.refused);
    EXPECT_TRUE(std::equal(code->data.begin(), code->data.end(), expected->data.begin(), expected->data.end()));
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(s_debugBreaks, 0);
    code->removeReference();
    expected->removeReference();
}

// A mediator turned to another container projects that one, never the extents kept for the first, whether asked
// directly or through a compile.
TEST_F(MoppCompilerTest, KeptExtentsAreNotServedForAnotherContainer) {
    const hkpListShape* first = spheres({hkVector4(1, 2, 3), hkVector4(-4, 5, 6)});
    const hkpListShape* second =
        spheres({hkVector4(10, 0, 0), hkVector4(20, 0, 0), hkVector4(30, 0, 0), hkVector4(40, 0, 0)});
    hkpMoppShapeMediator mediator(first);
    hkpMoppSplitDirection directions[1] = {};
    directions[0].direction.set(1.0f, 0.0f, 0.0f, 0.0f);
    mediator.setSplitDirections(directions, 1);
    mediator.container = second;
    mediator.numChildShapes = second->getNumChildShapes();
    hkpMoppPrimitive records[4];
    mediator.writePrimitives(records);
    hkReal lo, hi;
    mediator.projectPrimitives(directions[0].direction, 0, records, 4, lo, hi);
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(records[i].extentMin, 10.0f * hkReal(i + 1) - 0.1f, 1e-4f) << i;
        EXPECT_NEAR(records[i].extentMax, 10.0f * hkReal(i + 1) + 0.1f, 1e-4f) << i;
    }
    EXPECT_NEAR(lo, 9.9f, 1e-4f);
    EXPECT_NEAR(hi, 40.1f, 1e-4f);

    std::vector<hkUint8> codes[2];
    for (int fresh = 0; fresh < 2; fresh++) {
        hkpMoppShapeMediator other(second);
        hkpMoppCompileContext context(0);
        hkpMoppCode* code = context.compile(fresh ? &other : &mediator);
        codes[fresh].assign(code->data.begin(), code->data.end());
        code->removeReference();
    }
    EXPECT_TRUE(codes[0] == codes[1]);
}

// A mediator derived from either shipped one to give triangles their own material (as a property) must see every
// primitive's material in the code: the same code as a mediator that only forwards to it.
template <class Base>
struct MaterialMediator : Base {
    using Base::Base;
    int getPrimitiveProperties(const hkpMoppPrimitive& record, hkUint32* valuesOut) override {
        valuesOut[0] = 1 + (record.id >> 4) % 5;
        return 1;
    }
};

struct ForwardingMediator : hkpMoppMediator {
    explicit ForwardingMediator(hkpMoppMediator& inner) : m_inner(inner) {}
    void setSplitDirections(const hkpMoppSplitDirection* directions, int numDirections) override {
        m_inner.setSplitDirections(directions, numDirections);
    }
    int getNumPrimitives() override { return m_inner.getNumPrimitives(); }
    hkUint32 writePrimitives(hkpMoppPrimitive* records) override { return m_inner.writePrimitives(records); }
    void projectPrimitives(const hkVector4& direction, int directionIndex, hkpMoppPrimitive* records, int numRecords,
                           hkReal& minimumOut, hkReal& maximumOut) override {
        m_inner.projectPrimitives(direction, directionIndex, records, numRecords, minimumOut, maximumOut);
    }
    void findExtent(const hkVector4& direction, int directionIndex, const hkpMoppPrimitive* records, int numRecords,
                    hkReal& minimumOut, hkReal& maximumOut) override {
        m_inner.findExtent(direction, directionIndex, records, numRecords, minimumOut, maximumOut);
    }
    int getPrimitiveProperties(const hkpMoppPrimitive& record, hkUint32* valuesOut) override {
        return m_inner.getPrimitiveProperties(record, valuesOut);
    }
    hkpMoppMediator& m_inner;
};

template <class Base>
void expectMaterialsInCode(const hkpShapeContainer* container) {
    std::vector<hkUint8> codes[3];
    for (int k = 0; k < 3; k++) {
        MaterialMediator<Base> materials(container);
        ForwardingMediator forwarding(materials);
        Base plain(container);
        hkpMoppMediator* mediators[] = {&materials, &forwarding, &plain};
        hkpMoppCompileContext context(0);
        hkpMoppCode* code = context.compile(mediators[k]);
        codes[k].assign(code->data.begin(), code->data.end());
        code->removeReference();
    }
    EXPECT_FALSE(codes[1] == codes[2]) << "the materials must show in the code";
    EXPECT_TRUE(codes[0] == codes[1]) << codes[0].size() << " bytes against " << codes[1].size();
}

TEST_F(MoppCompilerTest, PropertiesOfADerivedMediatorReachTheCode) {
    const MoppTestMesh soup = MoppTestMesh::soup(400, 17, 40.0f);
    hkpExtendedMeshShape* shape = soup.makeShape();
    m_shapes.push_back(shape);
    {
        SCOPED_TRACE("plain");
        expectMaterialsInCode<hkpMoppShapeMediator>(shape->getContainer());
    }
    {
        SCOPED_TRACE("cached");
        expectMaterialsInCode<hkpMoppCachedShapeMediator>(shape->getContainer());
    }
    EXPECT_TRUE(reports().empty());
}

// The splitter reads the plain mediator's kept extents itself, leaf boxes included; a mediator that only forwards
// keeps its tables out of reach, so its build asks for every projection. Both must give the same code, broken bounds
// (not a number, infinite, overflowing, negative zero) and extreme scales included.
TEST_F(MoppCompilerTest, KeptExtentsReadDirectlyGiveTheCodeOfTheAskedProjections) {
    const hkReal nan = std::numeric_limits<hkReal>::quiet_NaN(), inf = std::numeric_limits<hkReal>::infinity();
    auto scaled = [](MoppTestMesh mesh, hkReal factor) {
        for (hkReal& v : mesh.vertices)
            v *= factor;
        return mesh;
    };
    auto broken = [&](MoppTestMesh mesh, std::initializer_list<hkReal> values) {
        int k = 0;
        for (const hkReal value : values)
            mesh.vertices[(37 * k++ + 5) % mesh.vertices.size()] = value;
        return mesh;
    };
    MoppTestMesh negativeZeros = MoppTestMesh::flatGrid(12, 9, false);
    for (size_t i = 1; i < negativeZeros.vertices.size(); i += 3)
        negativeZeros.vertices[i] = -0.0f;
    struct Case {
        const char* name;
        MoppTestMesh mesh;
        hkReal radius;
    };
    const Case cases[] = {
        {"lone broken triangles", broken(MoppTestMesh::soup(3, 8, 10.0f), {inf, nan, -inf, 3e38f}), 0.05f},
        {"broken soup", broken(MoppTestMesh::soup(300, 9, 40.0f), {nan, inf, -inf, 3e38f, -3e38f, nan, inf}), 0.05f},
        {"broken soup without radius", broken(MoppTestMesh::soup(200, 10, 40.0f), {-inf, nan, 3e38f}), 0.0f},
        {"negative zeros", negativeZeros, 0.0f},
        {"micrometre soup", scaled(MoppTestMesh::soup(250, 11, 40.0f), 1e-6f), 1e-8f},
        {"megametre soup", scaled(MoppTestMesh::soup(250, 12, 40.0f), 1e6f), 0.05f},
    };
    for (const Case& c : cases) {
        hkpExtendedMeshShape* shape = c.mesh.makeShape(c.radius);
        std::vector<hkUint8> codes[2];
        for (int asked = 0; asked < 2; asked++) {
            hkpMoppShapeMediator plain(shape->getContainer());
            ForwardingMediator forwarding(plain);
            hkpMoppCompileContext context(0);
            hkpMoppCode* code = context.compile(asked ? static_cast<hkpMoppMediator*>(&forwarding) : &plain);
            codes[asked].assign(code->data.begin(), code->data.end());
            code->removeReference();
        }
        EXPECT_GT(codes[0].size(), 1u) << c.name;
        EXPECT_TRUE(codes[0] == codes[1]) << c.name << ": " << codes[0].size() << " bytes against " << codes[1].size();
        shape->removeReference();
    }
}

TEST_F(MoppCompilerTest, ChunksLieAtTheirSixteenByteOffsetsAndJumpsReachThem) {
    const MoppTestMesh soup = MoppTestMesh::soup(1000, 21);
    hkpExtendedMeshShape* mesh = soup.makeShape();
    m_shapes.push_back(mesh);
    hkpMoppShapeMediator mediator(mesh);
    hkpMoppChunkInfo chunkInfo;
    hkpMoppCompileContext context(0);
    context.setInterleavedAssembly(false);
    context.chunkInfo = &chunkInfo;
    hkpMoppCode* code = context.compile(&mediator);
    const std::vector<hkUint8> bytes(code->data.begin(), code->data.end());

    const int numChunks = chunkInfo.chunks.getSize();
    ASSERT_GT(numChunks, 4);
    std::vector<int> offsets = {0};
    for (int i = 0; i < numChunks; i++) {
        const int size = chunkInfo.chunks[i].size;
        EXPECT_EQ(size % 4, 0) << "chunk " << i << " is padded to whole words";
        offsets.push_back(offsets.back() + ((size + 15) & ~15));
        for (int b = offsets[size_t(i)] + size; b < offsets.back(); b++)
            ASSERT_EQ(bytes[size_t(b)], 0xCD) << "between chunks " << i << " and " << i + 1;
    }
    ASSERT_EQ(int(bytes.size()), offsets.back());

    std::multiset<int> targets;
    for (int pc : compilerReachableInstructions(bytes)) {
        if (bytes[size_t(pc)] == 0x70)
            targets.insert(int(code->readChunkOperand(pc)));
    }
    // Every chunk but the first is entered through one jump that holds its offset.
    const std::multiset<int> expected(offsets.begin() + 1, offsets.end() - 1);
    EXPECT_EQ(targets, expected);
    EXPECT_TRUE(reports().empty());
    code->removeReference();
}

// A chunk is written whole once its subtree is built, so a chunked compile cannot hand finished subtrees to the
// assembler early; with the context's default settings a mesh larger than the interleaved node pool must still
// build, and give the code of the compile that does not interleave.
TEST_F(MoppCompilerTest, AChunkedCompileWithDefaultSettingsOutgrowingTheInterleavedPoolGivesTheUninterleavedCode) {
    const int numTriangles = hkpMoppDefaultSplitter::INTERLEAVED_POOL_SIZE + 400;
    const MoppTestMesh soup = MoppTestMesh::soup(numTriangles, 3, 60.0f);
    hkpExtendedMeshShape* mesh = soup.makeShape();
    m_shapes.push_back(mesh);
    std::vector<hkUint8> codes[2];
    for (int interleaved = 0; interleaved < 2; interleaved++) {
        hkpMoppShapeMediator mediator(mesh);
        hkpMoppChunkInfo chunkInfo;
        hkpMoppCompileContext context(0);
        if (!interleaved)
            context.setInterleavedAssembly(false);
        context.chunkInfo = &chunkInfo;
        hkpMoppCode* code = context.compile(&mediator);
        codes[interleaved].assign(code->data.begin(), code->data.end());
        code->removeReference();
    }
    EXPECT_GT(codes[0].size(), 1u);
    EXPECT_TRUE(codes[0] == codes[1]) << codes[0].size() << " bytes against " << codes[1].size();
    EXPECT_TRUE(reports().empty());
}

TEST_F(MoppCompilerTest, AContainerWithoutChildrenGetsACodeThatAnswersNothing) {
    struct NoChildren : hkpShapeContainer {
        int getNumChildShapes() const override { return 0; }
        hkpShapeKey getFirstKey() const override { return HK_INVALID_SHAPE_KEY; }
        hkpShapeKey getNextKey(hkpShapeKey) const override { return HK_INVALID_SHAPE_KEY; }
        const hkpShape* getChildShape(hkpShapeKey, hkpShapeBuffer&) const override { return nullptr; }
    } container;
    hkpMoppBuildSettings settings;
    hkpInitMoppBuildSettings(settings);
    hkpMoppCode* code = hkpBuildMoppCode(&container, settings);
    ASSERT_EQ(code->data.getSize(), 1);
    EXPECT_EQ(code->data[0], 0x00);
    EXPECT_EQ(code->buildType, CODE_UNCHUNKED);
    EXPECT_TRUE(reports().empty());
    code->removeReference();
}

// The cached mediator addresses its cache by primitive position but holds convex children only: a container with
// a child that is not convex is built through the plain mediator, with a Warning.
TEST_F(MoppCompilerTest, CachedExtentsFallBackToProjectionsForChildrenThatAreNotConvex) {
    const hkpListShape* inner = spheres({hkVector4(0, 0, 0)});
    std::vector<hkVector4> centres;
    for (int i = 0; i < 40; i++)
        centres.push_back(hkVector4(hkReal(i % 8) * 3.0f, hkReal(i / 8) * 3.0f, 1.0f));
    struct Case {
        const char* name;
        const hkpListShape* list;
        int warnings;
        hkpShapeKey firstSphere;
    };
    const Case cases[] = {
        {"all convex", spheres(centres), 0, 0},
        // Before the spheres, so that every sphere's position differs from its place in a convex-only cache.
        {"a nested list first", spheres(centres, {inner}), 1, 1},
    };
    for (const Case& c : cases) {
        m_error.reports.clear();
        hkpMoppBuildSettings settings;
        hkpInitMoppBuildSettings(settings);
        settings.cacheChildExtents = true;
        hkpMoppCode* code = hkpBuildMoppCode(c.list, settings);
        int warnings = 0;
        for (const auto& r : reports())
            warnings += r.kind == hkError::MESSAGE_WARNING && r.id == hkUint32(HK_MOPP_CACHE_NOT_CONVEX_ID);
        EXPECT_EQ(warnings, c.warnings) << c.name;
        EXPECT_EQ(int(reports().size()), c.warnings) << c.name;
        // Each sphere is found by a small box around it.
        auto* tree = new hkpMoppBvTreeShape(c.list, code);
        for (int i = 0; i < int(centres.size()); i++) {
            hkAabb box;
            box.min.setSub4(centres[size_t(i)], hkVector4(0.05f, 0.05f, 0.05f));
            box.max.setAdd4(centres[size_t(i)], hkVector4(0.05f, 0.05f, 0.05f));
            hkArray<hkpShapeKey> keys;
            tree->collectKeysInAabb(box, keys);
            EXPECT_NE(std::find(keys.begin(), keys.end(), c.firstSphere + hkpShapeKey(i)), keys.end())
                << c.name << " sphere " << i;
        }
        tree->removeReference();
        code->removeReference();
    }
}

// The cached mediator reads each child's collision spheres into scratch. With the stack area full and its heap
// frame refused they go to the heap and the code is the same; with no memory at all each child spans every
// direction, so that every query still finds it.
TEST_F(MoppCompilerTest, CachedExtentsWithoutScratchLoseNoChild) {
    std::vector<hkVector4> centres;
    for (int i = 0; i < 40; i++)
        centres.push_back(hkVector4(hkReal(i % 8) * 3.0f, hkReal(i / 8) * 3.0f, 1.0f));
    const hkpListShape* list = spheres(centres);
    hkpMoppBuildSettings settings;
    hkpInitMoppBuildSettings(settings);
    settings.cacheChildExtents = true;
    hkpMoppCode* expected = hkpBuildMoppCode(list, settings);
    hkpMoppCode* code;
    {
        RefusedScratchFrames refused;
        code = hkpBuildMoppCode(list, settings);
    }
    EXPECT_TRUE(std::equal(code->data.begin(), code->data.end(), expected->data.begin(), expected->data.end()));
    EXPECT_TRUE(reports().empty());
    code->removeReference();
    expected->removeReference();

    const hkpMoppDefaultAssembler assembler(hkpMoppAssemblerParams(), nullptr, nullptr);
    hkpMoppCachedShapeMediator mediator(list);
    // The first call sizes the cache, so that only the spheres' scratch is missing in the second.
    mediator.setSplitDirections(assembler.getSplitDirections(), assembler.getNumSplitDirections());
    {
        StarvedScratchMemory starved;
        mediator.setSplitDirections(assembler.getSplitDirections(), assembler.getNumSplitDirections());
    }
    const int n = int(centres.size());
    std::vector<hkpMoppPrimitive> records(size_t(n), hkpMoppPrimitive{});
    mediator.writePrimitives(records.data());
    for (int d = 0; d < assembler.getNumSplitDirections(); d++) {
        hkReal lo, hi;
        mediator.projectPrimitives(assembler.getSplitDirections()[d].direction, d, records.data(), n, lo, hi);
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(records[size_t(i)].extentMin, -std::numeric_limits<hkReal>::max()) << d << " " << i;
            EXPECT_EQ(records[size_t(i)].extentMax, std::numeric_limits<hkReal>::max()) << d << " " << i;
        }
    }
}

// A child reaching to infinity must not stretch the code's grid over all space: the others stay findable.
TEST_F(MoppCompilerTest, AnInfiniteChildLeavesTheOthersFindable) {
    const hkReal inf = std::numeric_limits<hkReal>::infinity();
    for (const hkReal broken : {-inf, inf}) {
        // Triangle 0 has one corner at broken on x; triangles 1 to 16 lie on a 4 x 4 grid of 3 m cells.
        MoppTestMesh mesh;
        mesh.vertices = {broken, 0, 0, 1, 0, 0, 0, 0, 1};
        mesh.indices = {0, 1, 2};
        for (int i = 0; i < 16; i++) {
            const hkReal x = hkReal(i % 4) * 3.0f, z = hkReal(i / 4) * 3.0f;
            mesh.vertices.insert(mesh.vertices.end(), {x, 0, z, x + 1, 0, z, x, 0, z + 1});
            mesh.indices.insert(mesh.indices.end(), {hkUint32(3 * i + 3), hkUint32(3 * i + 4), hkUint32(3 * i + 5)});
        }
        hkpExtendedMeshShape* shape = mesh.makeShape();
        for (const bool cached : {false, true}) {
            SCOPED_TRACE(std::string(broken < 0 ? "-inf" : "+inf") + (cached ? ", cached" : ""));
            hkpMoppBuildSettings settings;
            hkpInitMoppBuildSettings(settings);
            settings.cacheChildExtents = cached;
            hkpMoppCode* code = hkpBuildMoppCode(shape, settings);
            for (int k = 0; k < 4; k++)
                EXPECT_TRUE(std::isfinite(code->codeInfo(k)) && code->codeInfo(3) > 0.0f) << k;
            auto* tree = new hkpMoppBvTreeShape(shape, code);
            for (int i = 0; i < 16; i++) {
                const hkReal x = hkReal(i % 4) * 3.0f + 0.3f, z = hkReal(i / 4) * 3.0f + 0.3f;
                hkArray<hkpShapeKey> keys;
                tree->collectKeysInAabb(
                    hkAabb(hkVector4(x - 0.1f, -0.1f, z - 0.1f), hkVector4(x + 0.1f, 0.1f, z + 0.1f)), keys);
                EXPECT_NE(std::find(keys.begin(), keys.end(), hkpShapeKey(i + 1)), keys.end()) << i;
            }
            tree->removeReference();
            code->removeReference();
        }
        shape->removeReference();
    }
}

} // namespace
