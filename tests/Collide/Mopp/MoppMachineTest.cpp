// The MOPP machines on codes written byte by byte: every instruction form, keys, rescaled nodes, and corrupt codes
// that must be reported once and never read outside the code. Each row runs all machines; the box machine's
// keys keep its depth-first order, the ray machines' keys are compared as sets.
#include "support/BaseTestContext.h"
#include "support/HandAssembledMopp.h"
#include "support/RefusedScratchFrames.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Filter/hkpShapeCollectionFilter.h"
#include "Collide/Mopp/Machine/hkpMoppAabbCastVirtualMachine.h"
#include "Collide/Mopp/Machine/hkpMoppLongRayVirtualMachine.h"
#include "Collide/Mopp/Machine/hkpMoppObbVirtualMachine.h"
#include "Collide/Mopp/Machine/hkpMoppRayBundleVirtualMachine.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Query/Collector/RayCollector/hkpRayHitCollector.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/Query/hkpRayHit.h"

#include <string>

namespace {

constexpr hkUint32 UNKNOWN_COMMAND = 0x1298FEDD;

struct MachineRow {
    const char* name;
    std::vector<hkUint8> bytes;
    hkAabb box;
    hkVector4 from, to;
    std::vector<hkpShapeKey> keys;
    int errors;
};

hkAabb boxOf(hkReal x0, hkReal y0, hkReal z0, hkReal x1, hkReal y1, hkReal z1) {
    return hkAabb(hkVector4(x0, y0, z0), hkVector4(x1, y1, z1));
}

const hkAabb everywhere = boxOf(1, 1, 1, 250, 250, 250);
const hkVector4 diagonalFrom(1, 1, 1), diagonalTo(250, 250, 250);

// A code of nothing but one-plane splits whose children both start right after them, each one nested in the
// one before, then a terminal.
std::vector<hkUint8> nestedSplitBytes(int splits) {
    std::vector<hkUint8> bytes;
    for (int i = 0; i < splits; i++)
        bytes.insert(bytes.end(), {0x20, 0x80, 0x00});
    bytes.push_back(0x30);
    return bytes;
}

// A chain of one-plane splits, each the first child of the one before, every second child a terminal of its own, so
// that a walk holds all of them at once. Keys: the innermost first child's is the number of splits, split i's second
// child's is i.
std::vector<hkUint8> chainedSplitBytes(int splits) {
    std::vector<hkUint8> bytes;
    const int terminals = 7 * splits;
    for (int i = 0; i < splits; i++) {
        const int second = terminals + 3 * (splits - i) - 7 * (i + 1);
        bytes.insert(bytes.end(), {0x23, 0xFF, 0x00, 0x00, 0x00, hkUint8(second >> 8), hkUint8(second)});
    }
    for (int key = splits; key >= 0; key--)
        bytes.insert(bytes.end(), {0x51, hkUint8(key >> 8), hkUint8(key)});
    return bytes;
}

// Keys from first down to 0.
std::vector<hkpShapeKey> keysDownFrom(int first) {
    std::vector<hkpShapeKey> keys;
    for (int key = first; key >= 0; key--)
        keys.push_back(hkpShapeKey(key));
    return keys;
}

std::vector<MachineRow> machineRows() {
    const std::vector<hkUint8> split = {0x11, 0x80, 0x60, 0x05, 0x30, 0, 0, 0, 0, 0x31};
    const std::vector<hkUint8> rescaled = {0x01, 0x10, 0, 0, 0x20, 0x40, 0x05, 0x30, 0, 0, 0, 0, 0x31};
    const std::vector<hkUint8> localBound = {0x26, 0x10, 0x20, 0x32};
    const std::vector<hkUint8> fullBound = {0x2A, 0x10, 0x00, 0x00, 0x20, 0x00, 0x00, 0x33};
    const std::vector<hkUint8> bodyDiagonal = {0x19, 0x20, 0x20, 0x05, 0x30, 0, 0, 0, 0, 0x31};
    // Split on x - y - z, both planes at projection -126: a box's projection takes the upper bounds of y and z as
    // its lowest value and their lower bounds as its highest.
    const std::vector<hkUint8> mixedDiagonal = {0x1C, 0x80, 0x80, 0x05, 0x30, 0, 0, 0, 0, 0x31};
    const std::vector<hkUint8> farSplit = {0x24, 0x80, 0x60, 0x00, 0x01, 0x00, 0x00, 0x31, 0x30};
    // The body diagonal at the finest resolution, where a far query's local bounds are largest.
    const std::vector<hkUint8> deepDiagonal = {0x04, 0, 0, 0,    0x04, 0,    0,    0,    0x04, 0, 0, 0, 0x04,
                                               0,    0, 0, 0x19, 0x20, 0x20, 0x05, 0x30, 0,    0, 0, 0, 0x31};
    const hkReal far = -1.0e6f;
    const hkVector4 alongY0(20, 1, 20), alongY1(20, 250, 20);
    return {
        {"end", {0x00}, everywhere, diagonalFrom, diagonalTo, {}, 0},
        {"terminal", {0x35}, everywhere, diagonalFrom, diagonalTo, {5}, 0},
        {"base set", {0x0B, 0x00, 0x00, 0x01, 0x00, 0x31}, everywhere, diagonalFrom, diagonalTo, {257}, 0},
        {"base added", {0x09, 0x02, 0x0A, 0x01, 0x00, 0x30}, everywhere, diagonalFrom, diagonalTo, {258}, 0},
        {"chunk jump", chunkedMoppBytes(), everywhere, diagonalFrom, diagonalTo, {515}, 0},
        {"split, below", split, boxOf(1, 16, 1, 250, 32, 250), hkVector4(1, 20, 5), hkVector4(250, 20, 5), {0}, 0},
        {"split, above",
         split,
         boxOf(1, 0x90, 1, 250, 0xA0, 250),
         hkVector4(1, 0x90, 5),
         hkVector4(250, 0x90, 5),
         {1},
         0},
        {"split, between", split, boxOf(1, 0x70, 1, 250, 0x70, 250), alongY0, alongY1, {0, 1}, 0},
        {"rescaled split, low",
         rescaled,
         boxOf(20, 1, 1, 30, 250, 250),
         hkVector4(25, 1, 5),
         hkVector4(25, 250, 5),
         {0},
         0},
        {"rescaled split, high",
         rescaled,
         boxOf(60, 1, 1, 70, 250, 250),
         hkVector4(65, 1, 5),
         hkVector4(65, 250, 5),
         {1},
         0},
        {"local bound, inside",
         localBound,
         boxOf(18, 1, 1, 20, 250, 250),
         hkVector4(19, 1, 5),
         hkVector4(19, 250, 5),
         {2},
         0},
        {"local bound, outside",
         localBound,
         boxOf(40, 1, 1, 50, 250, 250),
         hkVector4(45, 1, 5),
         hkVector4(45, 250, 5),
         {},
         0},
        {"24-bit bound, inside",
         fullBound,
         boxOf(1, 17, 1, 250, 20, 250),
         hkVector4(1, 18, 5),
         hkVector4(250, 18, 5),
         {3},
         0},
        {"24-bit bound, outside",
         fullBound,
         boxOf(1, 40, 1, 250, 50, 250),
         hkVector4(1, 45, 5),
         hkVector4(250, 45, 5),
         {},
         0},
        {"body diagonal, low",
         bodyDiagonal,
         boxOf(10, 10, 10, 20, 20, 20),
         hkVector4(10, 10, 10),
         hkVector4(20, 20, 20),
         {0},
         0},
        {"body diagonal, high",
         bodyDiagonal,
         boxOf(40, 40, 40, 50, 50, 50),
         hkVector4(40, 40, 40),
         hkVector4(50, 50, 50),
         {1},
         0},
        {"mixed diagonal, low",
         mixedDiagonal,
         boxOf(10, 100, 100, 20, 110, 110),
         hkVector4(10, 100, 100),
         hkVector4(20, 110, 110),
         {0},
         0},
        {"mixed diagonal, high",
         mixedDiagonal,
         boxOf(10, 10, 10, 20, 20, 20),
         hkVector4(10, 10, 10),
         hkVector4(20, 20, 20),
         {1},
         0},
        // Across the plane only through the box's extent along one negative axis.
        {"mixed diagonal, across along y",
         mixedDiagonal,
         boxOf(10, 60, 10, 20, 160, 20),
         hkVector4(10, 60, 10),
         hkVector4(20, 160, 20),
         {0, 1},
         0},
        {"mixed diagonal, across along z",
         mixedDiagonal,
         boxOf(10, 10, 60, 20, 20, 160),
         hkVector4(10, 10, 60),
         hkVector4(20, 20, 160),
         {0, 1},
         0},
        {"far split, below",
         farSplit,
         boxOf(1, 16, 1, 250, 32, 250),
         hkVector4(1, 20, 5),
         hkVector4(250, 20, 5),
         {0},
         0},
        {"far split, above",
         farSplit,
         boxOf(1, 0x90, 1, 250, 0xA0, 250),
         hkVector4(1, 0x90, 5),
         hkVector4(250, 0x90, 5),
         {1},
         0},
        {"deep body diagonal, far below",
         deepDiagonal,
         boxOf(far, far, far, far + 1, far + 1, far + 1),
         hkVector4(far, far, far),
         hkVector4(far + 1, far + 1, far + 1),
         {0},
         0},
        // Corrupt codes: one report each, what was gathered before is kept.
        {"32-bit jump", {0x08, 0x00, 0x00, 0x00, 0x00, 0x30}, everywhere, diagonalFrom, diagonalTo, {}, 1},
        {"truncated operand", {0x0B, 0x00, 0x00}, everywhere, diagonalFrom, diagonalTo, {}, 1},
        {"skip past the end", {0x05, 0x10, 0x30}, everywhere, diagonalFrom, diagonalTo, {}, 1},
        {"chunk past the end", {0x0C, 0x00, 0x01, 0x30}, everywhere, diagonalFrom, diagonalTo, {}, 1},
        {"second child past the end",
         {0x11, 0x80, 0x60, 0x40, 0x31},
         boxOf(1, 0x70, 1, 250, 0x70, 250),
         alongY0,
         alongY1,
         {1},
         1},
        {"jump to itself", {0x70, 0x00, 0x00, 0x00, 0x00}, everywhere, diagonalFrom, diagonalTo, {}, 1},
        {"rescaled past 24 bits",
         {0x04, 0, 0, 0, 0x04, 0, 0, 0, 0x04, 0, 0, 0, 0x04, 0, 0, 0, 0x01, 0, 0, 0, 0x30},
         everywhere,
         diagonalFrom,
         diagonalTo,
         {},
         1},
        {"not an instruction", {0x0E}, everywhere, diagonalFrom, diagonalTo, {}, 1},
        // Every query enters both children of every split: the walk would nest as deep as the code is long.
        {"splits nested too deep", nestedSplitBytes(100000), everywhere, diagonalFrom, diagonalTo, {}, 1},
        {"no bytes", {}, everywhere, diagonalFrom, diagonalTo, {}, 1},
        // The deepest nesting followed is HK_MOPP_MAX_NESTING: a code that deep is walked whole, one deeper is not.
        {"splits nested as deep as followed", chainedSplitBytes(HK_MOPP_MAX_NESTING), everywhere, diagonalFrom,
         diagonalTo, keysDownFrom(HK_MOPP_MAX_NESTING), 0},
        {"splits nested one deeper",
         chainedSplitBytes(HK_MOPP_MAX_NESTING + 1),
         everywhere,
         diagonalFrom,
         diagonalTo,
         {},
         1},
    };
}

hkTransform placedAt(const hkVector4& centre) {
    hkTransform t = hkTransform::getIdentity();
    t.getTranslation() = centre;
    return t;
}

class MoppMachineTest : public BaseTestContext {
protected:
    // Unknown-command reports since the last call; checks their kind.
    int takeUnknownCommandReports() {
        int count = 0;
        for (const RecordingError::Report& report : m_error.reports) {
            EXPECT_EQ(report.id, UNKNOWN_COMMAND);
            EXPECT_EQ(report.kind, hkError::MESSAGE_ERROR);
            count += report.id == UNKNOWN_COMMAND;
        }
        m_error.reports.clear();
        return count;
    }
};

class NullRayHitCollector : public hkpRayHitCollector {
public:
    void addRayHit(const hkpCdBody&, const hkpRayHit&) override {}
};

class NullPointCollector : public hkpCdPointCollector {
public:
    void addCdPoint(const hkpCdPoint&) override {}
};

// A dispatcher whose every pair's linear cast records the child key it is called for.
class RecordingLinearCasts {
public:
    RecordingLinearCasts() : m_dispatcher(new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr)) {
        hkpCollisionAgentFuncs funcs;
        funcs.linearCastFunc = [](const hkpCdBody&, const hkpCdBody& child, const hkpLinearCastAgentInput&,
                                  hkpCdPointCollector&, hkpCdPointCollector*) { s_keys.push_back(child.shapeKey); };
        m_dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_ALL, HK_SHAPE_ALL);
        input.dispatcher = m_dispatcher;
        s_keys.clear();
    }
    ~RecordingLinearCasts() { m_dispatcher->removeReference(); }
    RecordingLinearCasts(const RecordingLinearCasts&) = delete;
    RecordingLinearCasts& operator=(const RecordingLinearCasts&) = delete;

    std::vector<hkpShapeKey> takeSortedKeys() {
        std::vector<hkpShapeKey> sorted;
        sorted.swap(s_keys);
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

    hkpLinearCastAgentInput input;
    static inline std::vector<hkpShapeKey> s_keys;

private:
    hkpCollisionDispatcher* m_dispatcher;
};

// The sorted keys of the children whose linear casts a box swept from -> to through the code runs.
std::vector<hkpShapeKey> boxCastKeys(const ExactMoppBytes& bytes, const hkpShapeCollection& container,
                                     const hkVector4& from, const hkVector4& to, const hkVector4& halfExtents) {
    RecordingLinearCasts casts;
    hkpMoppCode* moppCode = bytes.makeCode();
    const hkpMoppBvTreeShape moppShape(&container, moppCode);
    moppCode->removeReference();
    const hkTransform& identity = hkTransform::getIdentity();
    const hkpSphereShape sphere(0.5f);
    const hkpCdBody castBody(&sphere, &identity);
    const hkpCdBody moppBody(&moppShape, &identity);
    hkpMoppAabbCastVirtualMachine::hkpAabbCastInput castInput;
    castInput.from = from;
    castInput.to = to;
    castInput.halfExtents = halfExtents;
    castInput.collisionInput = &casts.input;
    castInput.castBody = &castBody;
    castInput.moppBody = &moppBody;
    NullPointCollector castCollector;
    hkpMoppAabbCastVirtualMachine castMachine;
    castMachine.aabbCast(castInput, castCollector, nullptr);
    return casts.takeSortedKeys();
}

TEST_F(MoppMachineTest, HandAssembledCodesYieldTheirKeysInEveryMachine) {
    for (const MachineRow& row : machineRows()) {
        SCOPED_TRACE(row.name);
        const ExactMoppBytes bytes(row.bytes);
        const hkpMoppCodeRecord code = bytes.record();
        std::vector<hkpShapeKey> sortedKeys = row.keys;
        std::sort(sortedKeys.begin(), sortedKeys.end());

        hkArray<hkpShapeKey> keys;
        hkpMoppObbVirtualMachine boxMachine;
        boxMachine.runAabbQuery(code, row.box, keys);
        EXPECT_EQ(std::vector<hkpShapeKey>(keys.begin(), keys.end()), row.keys) << "box";
        EXPECT_EQ(takeUnknownCommandReports(), row.errors) << "box";

        // The same box as an oriented box without rotation; appended after what the array holds.
        hkVector4 centre, halfExtents;
        centre.setInterpolate4(row.box.min, row.box.max, 0.5f);
        halfExtents.setSub4(row.box.max, centre);
        boxMachine.runObbQuery(code, placedAt(centre), halfExtents, 0.0f, keys);
        std::vector<hkpShapeKey> twice = row.keys;
        twice.insert(twice.end(), row.keys.begin(), row.keys.end());
        EXPECT_EQ(std::vector<hkpShapeKey>(keys.begin(), keys.end()), twice) << "oriented box";
        EXPECT_EQ(takeUnknownCommandReports(), row.errors) << "oriented box";

        const RecordingMoppContainer container;
        hkpShapeRayInput ray;
        ray.from = row.from;
        ray.to = row.to;
        hkpMoppLongRayVirtualMachine rayMachine;
        hkpRayHit hit;
        EXPECT_FALSE(rayMachine.castRayForHit(&container, code, ray, hit));
        EXPECT_EQ(container.takeSortedKeys(), sortedKeys) << "long ray";
        EXPECT_EQ(takeUnknownCommandReports(), row.errors) << "long ray";
        EXPECT_EQ(hit.shapeKeyIndex, 0);

        const hkTransform identity = hkTransform::getIdentity();
        const hkpCdBody body(nullptr, &identity);
        NullRayHitCollector collector;
        rayMachine.castRayToCollector(&container, code, ray, body, collector);
        EXPECT_EQ(container.takeSortedKeys(), sortedKeys) << "collector";
        EXPECT_EQ(takeUnknownCommandReports(), row.errors) << "collector";

        hkpRayBundleInput bundle;
        for (int k = 0; k < 3; k++) {
            bundle.from[k].setAll(row.from(k));
            bundle.to[k].setAll(row.to(k));
        }
        hkpRayHit hits[4];
        hkpMoppRayBundleVirtualMachine bundleMachine;
        EXPECT_EQ(bundleMachine.castRayBundle(&container, code, bundle, hits, 15), 0);
        EXPECT_EQ(container.takeSortedKeys(), sortedKeys) << "bundle";
        EXPECT_EQ(takeUnknownCommandReports(), row.errors) << "bundle";

        // A box of no extent swept along the ray meets exactly the ray's children.
        EXPECT_EQ(boxCastKeys(bytes, container, row.from, row.to, hkVector4(0, 0, 0)), sortedKeys) << "box cast";
        container.takeSortedKeys();
        EXPECT_EQ(takeUnknownCommandReports(), row.errors) << "box cast";
    }
}

// Keeps the key and fraction of every hit.
class KeyedHitCollector : public hkpRayHitCollector {
public:
    void addRayHit(const hkpCdBody& body, const hkpRayHit& hit) override {
        hits.emplace_back(body.shapeKey, hit.hitFraction);
    }
    std::vector<std::pair<hkpShapeKey, hkReal>> hits;
};

// Child 0 in both children of an overlapping split on y: a path along y crosses both leaves, wherever the child
// lies, and the child's cast reports every hit along the whole path the first time it is reached.
TEST_F(MoppMachineTest, CastsReachingAChildInTwoLeavesReportItOnce) {
    const ExactMoppBytes bytes({0x11, 0x80, 0x60, 0x05, 0x30, 0, 0, 0, 0, 0x30});
    struct Case {
        const char* name;
        hkReal sphereY;
        bool backwards;
    };
    const Case cases[] = {{"below both planes", 40, false},
                          {"between the planes", 0x70, false},
                          {"above both planes", 200, false},
                          {"below both planes, backwards", 40, true},
                          {"between the planes, backwards", 0x70, true}};
    const hkTransform identity = hkTransform::getIdentity();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const hkpSphereShape sphere(4.0f);
        const hkpConvexTranslateShape placed(&sphere, hkVector4(20, c.sphereY, 20));
        const hkpShape* children[] = {&placed};
        hkpListShape list(children, 1);
        hkpMoppCode* moppCode = bytes.makeCode();
        const hkpMoppBvTreeShape moppShape(&list, moppCode);
        moppCode->removeReference();

        hkpShapeRayInput ray;
        ray.from.set(20, c.backwards ? 250 : 1, 20);
        ray.to.set(20, c.backwards ? 1 : 250, 20);
        KeyedHitCollector expected;
        const hkpCdBody childBody(&placed, &identity);
        placed.castRayWithCollector(ray, childBody, expected);
        ASSERT_EQ(expected.hits.size(), 1u);

        KeyedHitCollector got;
        const hkpCdBody moppBody(&moppShape, &identity);
        moppShape.castRayWithCollector(ray, moppBody, got);
        EXPECT_EQ(got.hits, expected.hits);

        EXPECT_EQ(boxCastKeys(bytes, list, ray.from, ray.to, hkVector4(0.5f, 0.5f, 0.5f)), std::vector<hkpShapeKey>{0})
            << "box cast";
    }
    EXPECT_TRUE(m_error.reports.empty());
}

// Key 0 both at the end of a chain of 200 splits and as a split's other child: the cast has run more children than
// it keeps in itself when it reaches key 0 again, wherever its frames come from. With no frame given a child may be
// run twice, never skipped.
TEST_F(MoppMachineTest, CastsRunAChildOnceAfterManyOthers) {
    const int splits = 200;
    const std::vector<hkUint8> chain = chainedSplitBytes(splits);
    std::vector<hkUint8> bytes = {0x23, 0xFF, 0x00, 0x00, 0x00, hkUint8(chain.size() >> 8), hkUint8(chain.size())};
    bytes.insert(bytes.end(), chain.begin(), chain.end());
    bytes.push_back(0x30);
    const ExactMoppBytes code(bytes);
    std::vector<hkpShapeKey> once = keysDownFrom(splits);
    std::sort(once.begin(), once.end());
    struct Case {
        const char* name;
        int stackAreaBytes; // -1: the thread's own memory, without a stack area
        bool framesRefused;
    };
    const Case cases[] = {
        {"heap frames", -1, false}, {"stack-area frames", 1 << 16, false}, {"frames refused", 1024, true}};
    const hkTransform identity = hkTransform::getIdentity();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RefusedScratchFrames> frames;
        if (c.stackAreaBytes >= 0)
            frames = std::make_unique<RefusedScratchFrames>(c.stackAreaBytes);
        const RecordingMoppContainer container;
        hkpShapeRayInput ray;
        ray.from = diagonalFrom;
        ray.to = diagonalTo;
        const hkpCdBody body(nullptr, &identity);
        NullRayHitCollector collector;
        hkpMoppLongRayVirtualMachine rayMachine;
        rayMachine.castRayToCollector(&container, code.record(), ray, body, collector);
        std::vector<hkpShapeKey> keys = container.takeSortedKeys();
        if (c.framesRefused)
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        EXPECT_EQ(keys, once) << "collector";

        keys = boxCastKeys(code, container, diagonalFrom, diagonalTo, hkVector4(0, 0, 0));
        if (c.framesRefused)
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        EXPECT_EQ(keys, once) << "box cast";
    }
    EXPECT_TRUE(m_error.reports.empty());
}

TEST_F(MoppMachineTest, UnknownCommandReportNamesTheMachine) {
    const ExactMoppBytes bytes({0x08});
    hkArray<hkpShapeKey> keys;
    hkpMoppObbVirtualMachine boxMachine;
    boxMachine.runAabbQuery(bytes.record(), everywhere, keys);
    ASSERT_EQ(m_error.reports.size(), 1u);
    EXPECT_EQ(m_error.reports[0].text, "Unknown command - This mopp data has been corrupted (check for memory "
                                       "trashing), or an hkpMoppBvTreeShape has been pointed at invalid mopp data.\n");
    EXPECT_EQ(m_error.reports[0].line, 459);
    EXPECT_TRUE(boxMachine.wasStopped());
}

// Refuses one child key.
class RefusingShapeCollectionFilter : public hkpShapeCollectionFilter {
public:
    explicit RefusingShapeCollectionFilter(hkpShapeKey refused) : m_refused(refused) {}
    hkBool isCollisionEnabled(const hkpCollisionInput&, const hkpCdBody&, const hkpCdBody&, const hkpShapeContainer&,
                              const hkpShapeContainer&, hkpShapeKey, hkpShapeKey) const override {
        return true;
    }
    hkBool isCollisionEnabled(const hkpCollisionInput&, const hkpCdBody&, const hkpCdBody&, const hkpShapeContainer&,
                              hkpShapeKey key) const override {
        return key != m_refused;
    }
    int limitChildKeys(const hkpCollisionInput&, const hkpCdBody&, const hkpCdBody&, const hkpBvTreeShape*,
                       const hkAabb&, hkpShapeKey*, int capacity) const override {
        return capacity;
    }

private:
    hkpShapeKey m_refused;
};

// A box swept along x just below the split on y reaches the second child only through its extent in y.
TEST_F(MoppMachineTest, BoxCastWidensTheSplitsByTheBoxAndAsksTheFilter) {
    const ExactMoppBytes bytes({0x11, 0x80, 0x60, 0x05, 0x30, 0, 0, 0, 0, 0x31});
    const RecordingMoppContainer container;
    hkpMoppCode* moppCode = bytes.makeCode();
    const hkpMoppBvTreeShape moppShape(&container, moppCode);
    moppCode->removeReference();
    const hkTransform identity = hkTransform::getIdentity();
    const hkpSphereShape sphere(0.5f);
    const hkpCdBody castBody(&sphere, &identity);
    const hkpCdBody moppBody(&moppShape, &identity);
    struct Case {
        hkReal halfExtentY;
        const hkpShapeCollectionFilter* filter;
        std::vector<hkpShapeKey> keys;
    };
    const RefusingShapeCollectionFilter refuseSecond(1);
    const Case cases[] = {{0.0f, nullptr, {0}}, {8.0f, nullptr, {0, 1}}, {8.0f, &refuseSecond, {0}}};
    for (const Case& c : cases) {
        RecordingLinearCasts casts;
        hkpMoppAabbCastVirtualMachine::hkpAabbCastInput input;
        input.from.set(10, 92, 5);
        input.to.set(200, 92, 5);
        input.halfExtents.set(0, c.halfExtentY, 0);
        input.collisionInput = &casts.input;
        input.filter = c.filter;
        input.castBody = &castBody;
        input.moppBody = &moppBody;
        NullPointCollector collector;
        hkpMoppAabbCastVirtualMachine machine;
        machine.aabbCast(input, collector, nullptr);
        EXPECT_EQ(casts.takeSortedKeys(), c.keys) << c.halfExtentY;
        EXPECT_EQ(collector.earlyOutDistance, HK_AABB_EMPTY_BOUND);
    }
    EXPECT_TRUE(m_error.reports.empty());
}

} // namespace
