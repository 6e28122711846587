// The code generator and the default assembler: instruction encodings, growth of the generator, the code info of
// a root, the size classes of contexts, and the split forms chosen for hand-built trees.
#include "support/MoppTestContext.h"

#include "Collide/Mopp/Builder/hkpBuildMoppCode.h"
#include "Collide/Mopp/Builder/hkpMoppDefaultAssembler.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"

#include <limits>
#include <vector>

namespace {

// Copies the code out, so that it can be compared as a value and outlive the code object.
std::vector<hkUint8> assemblerCodeBytes(const hkpMoppCode& code) {
    return std::vector<hkUint8>(code.data.begin(), code.data.end());
}

// The bytes after the bounding cuts that lead a node's code.
std::vector<hkUint8> assemblerAfterCuts(const std::vector<hkUint8>& bytes) {
    // Instructions 0x26 to 0x28 take 3 bytes and 0x29 to 0x2B take 7, operands included. The loop
    // stops at the first other instruction, so it serves terminals (0x30 and up) and splits (such
    // as 0x10 or 0x20) alike: 0x26, two operands and 0x30 leave just 0x30.
    size_t i = 0;
    while (i < bytes.size() && bytes[i] >= 0x26 && bytes[i] <= 0x2B)
        i += bytes[i] <= 0x28 ? 3 : 7;
    return std::vector<hkUint8>(bytes.begin() + std::ptrdiff_t(i), bytes.end());
}

// One sphere under an arbitrary key.
class SingleKeyContainer : public hkpShapeContainer {
public:
    // Keeps the plain pointer and adds no reference, so the caller has to hold the child for as
    // long as the container is used.
    SingleKeyContainer(hkpShapeKey key, const hkpShape* child) : m_key(key), m_child(child) {}
    int getNumChildShapes() const override { return 1; }
    hkpShapeKey getFirstKey() const override { return m_key; }
    // Ends the iteration after the first key, whatever key is passed in.
    hkpShapeKey getNextKey(hkpShapeKey) const override { return HK_INVALID_SHAPE_KEY; }
    const hkpShape* getChildShape(hkpShapeKey, hkpShapeBuffer&) const override { return m_child; }

private:
    hkpShapeKey m_key;
    const hkpShape* m_child;
};

class MoppAssemblerTest : public MoppTestContext {};

TEST_F(MoppAssemblerTest, OneTerminalTreeWritesItsCutsAndTerminal) {
    struct Case {
        hkpShapeKey key;
        std::vector<hkUint8> terminal;
    };
    // The keys sit on both sides of each change of form. Keys up to 31 are part of the
    // instruction, 0x30 + 31 = 0x4F; larger ones follow 0x50 to 0x53 in one to four bytes, highest
    // byte first, so 256 becomes 0x51, 0x01, 0x00.
    const Case cases[] = {
        {0, {0x30}},
        {31, {0x4F}},
        {32, {0x50, 0x20}},
        {255, {0x50, 0xFF}},
        {256, {0x51, 0x01, 0x00}},
        {65535, {0x51, 0xFF, 0xFF}},
        {65536, {0x52, 0x01, 0x00, 0x00}},
        {0x1000000, {0x53, 0x01, 0x00, 0x00, 0x00}},
    };
    // One sphere serves all cases, so its own reference is given up only after the loop, while
    // each code is released within its round.
    hkpSphereShape* sphere = new hkpSphereShape(0.5f);
    hkpMoppBuildSettings settings;
    hkpInitMoppBuildSettings(settings);
    for (const Case& c : cases) {
        SingleKeyContainer container(c.key, sphere);
        hkpMoppCode* code = hkpBuildMoppCode(&container, settings);
        const std::vector<hkUint8> bytes = assemblerCodeBytes(*code);
        EXPECT_EQ(assemblerAfterCuts(bytes), c.terminal) << c.key;
        code->removeReference();
    }
    sphere->removeReference();
}

TEST_F(MoppAssemblerTest, JumpsTakeTheShortestForm) {
    struct Case {
        int distance;
        std::vector<hkUint8> bytes;
        bool written;
    };
    // Each form stops one short of its largest operand: 254 still fits the one-byte jump, but 255
    // already takes two bytes, and 0xFFFF takes three. A distance of 0 or less needs no jump,
    // which counts as success with nothing written.
    const Case cases[] = {
        {0, {}, true},
        {-3, {}, true},
        {1, {0x05, 0x01}, true},
        {254, {0x05, 0xFE}, true},
        {255, {0x06, 0x00, 0xFF}, true},
        {0xFFFE, {0x06, 0xFF, 0xFE}, true},
        {0xFFFF, {0x07, 0x00, 0xFF, 0xFF}, true},
        {0xFFFFFE, {0x07, 0xFF, 0xFF, 0xFE}, true},
        // No machine reads the 32-bit jump.
        {0xFFFFFF, {}, false},
    };
    for (const Case& c : cases) {
        auto* generator = new hkpMoppCodeGenerator(64);
        EXPECT_EQ(generator->pushJump(c.distance), c.written) << c.distance;
        // The bytes are compared even where pushJump fails, so a refused distance must leave the
        // code empty.
        EXPECT_EQ(std::vector<hkUint8>(generator->getCode(), generator->getCode() + generator->getSize()), c.bytes)
            << c.distance;
        generator->removeReference();
    }
}

// Code is written from back to front, so each new byte comes before the ones already there and
// growth has to open up room at the front.
TEST_F(MoppAssemblerTest, GrowthKeepsTheCodeAndFillsTheNewFrontWithCd) {
    auto* generator = new hkpMoppCodeGenerator(16);
    std::vector<hkUint8> expected;
    for (int i = 0; i < 20; i++) {
        generator->pushByte(hkUint8(i));
        // Inserted at the beginning to mirror the generator: after 20 pushes the first byte is 19
        // and the last is 0.
        expected.insert(expected.begin(), hkUint8(i));
    }
    // The 17th byte no longer fits into 16, and the capacity doubles. With 20 bytes in use the
    // first 12 of the 32 are the free ones.
    ASSERT_EQ(generator->capacity, 32);
    for (int i = 0; i < 32 - 20; i++)
        EXPECT_EQ(generator->buffer[i], 0xCD) << i;
    EXPECT_EQ(std::vector<hkUint8>(generator->getCode(), generator->getCode() + 20), expected);
    hkpMoppCode* code = generator->extractCode();
    EXPECT_EQ(assemblerCodeBytes(*code), expected);
    // The generator knows only bytes, so the scale in the fourth component is still 0 in the code
    // it hands out.
    EXPECT_EQ(code->codeInfo(3), 0.0f);
    // Extracting takes the code away from the generator, which is empty afterwards but still has
    // to be released.
    EXPECT_EQ(generator->getSize(), 0);
    code->removeReference();
    generator->removeReference();
}

TEST_F(MoppAssemblerTest, CodeInfoMapsTheLargestExtentOnto254Cells) {
    struct Case {
        hkReal min[3], max[3];
        hkReal scale;
    };
    const hkReal nan = std::numeric_limits<hkReal>::quiet_NaN();
    // The scale is 254 x 65536 = 16646144 divided by the largest extent. The first box measures 1,
    // 2 and 0.5, so 2 counts; in the last, 16646144 / 8 = 2080768.
    const Case cases[] = {
        {{1, 2, 3}, {2, 4, 3.5f}, 8323072.0f}, // 254 x 65536 / 2
        {{-5, 0, 0}, {-5, 0, 0}, 16646144.0f}, // a point spans 1 m
        {{0, 0, 0}, {nan, 0, 0}, 16646144.0f}, // and so does a box that is not a number
        {{0, 0, 0}, {0, 0, 8}, 2080768.0f},
    };
    // Built without a generator or a node manager, as only the code info is computed here and
    // nothing is assembled.
    hkpMoppDefaultAssembler assembler(hkpMoppAssemblerParams(), nullptr, nullptr);
    for (const Case& c : cases) {
        hkpMoppSplitNode root;
        for (int a = 0; a < 3; a++) {
            root.boxMin[a] = c.min[a];
            root.boxMax[a] = c.max[a];
        }
        hkVector4 info;
        assembler.computeCodeInfo(&root, info);
        EXPECT_EQ(info(3), c.scale);
        // The first three components are the box's minimum itself, with no margin taken off, even
        // for the boxes that count as 1 m wide.
        EXPECT_EQ(info(0), c.min[0]);
        EXPECT_EQ(info(1), c.min[1]);
        EXPECT_EQ(info(2), c.min[2]);
    }
}

TEST_F(MoppAssemblerTest, ContextBitsFollowTheLargestExtent) {
    struct Case {
        int extent;
        int bits;
    };
    // A point and anything below 8 units is too small to refine: size class 24.
    const Case cases[] = {{0, 24}, {1, 24}, {7, 24}, {8, 4}, {100, 7}, {120, 8}, {1 << 20, 21}, {(1 << 24) - 1, 24}};
    for (const Case& c : cases) {
        hkpMoppDefaultAssembler::Context context{};
        // x spans half the extent and z all of it, while y stays at 0, so the largest axis has to
        // be picked. The offsets of 1000 and -extent show that only differences count, not the
        // coordinates.
        context.qmin[0] = 1000;
        context.qmax[0] = 1000 + c.extent / 2;
        context.qmin[2] = -c.extent;
        context.qmax[2] = 0;
        EXPECT_EQ(hkpMoppDefaultAssembler::computeBits(context), c.bits) << c.extent;
    }
}

// A node splitting along x, whose two terminals were written before it at chosen places.
class MoppSplitFormTest : public MoppAssemblerTest {
protected:
    // The nodes of these tests are local variables, so releasing one must do nothing; a real
    // manager would take over memory it does not own.
    struct NoRelease : hkpMoppNodeMgr {
        void releaseNode(hkpMoppTreeNode*) override {}
        int getNumFreeNodes() override { return 0; }
    };

    // Writes the right terminal, fillerBetween bytes, the left terminal, fillerAfter bytes, then the split over
    // the root box [0, 2] along x with the given planes; returns the split node's code.
    std::vector<hkUint8> writeSplit(hkReal rightStart, hkReal leftEnd, int fillerBetween, int fillerAfter) {
        auto* generator = new hkpMoppCodeGenerator(64);
        hkpMoppAssemblerParams params;
        params.interleavedAssembly = false;
        hkpMoppDefaultAssembler assembler(params, generator, nullptr);
        hkpMoppTerminalNode left, right;
        hkpMoppSplitNode root;
        for (int a = 0; a < 3; a++)
            root.boxMax[a] = a == 0 ? 2.0f : 1.0f;
        // Right before left, because the code grows towards the front: what is written first ends
        // up furthest from the split.
        hkpMoppTerminalNode* terminals[2] = {&right, &left};
        generator->pushByte(0x30);
        for (int i = 0; i < 2; i++) {
            terminals[i]->isTerminal = terminals[i]->written = terminals[i]->frozen = true;
            terminals[i]->parent = &root;
            terminals[i]->numPrimitives = 1;
            terminals[i]->firstKey = terminals[i]->lastKey = hkUint32(1 - i);
            // A position is the generator's size just after the terminal's byte was written: 1 for
            // the right one and 2 + fillerBetween for the left. The distance operands follow from
            // these, so a filler of 247 puts them at 249 and 1, which gives the 248 expected
            // below.
            terminals[i]->codePosition = generator->getSize();
            generator->pad(i == 0 ? fillerBetween : 0);
            if (i == 0)
                generator->pushByte(0x31);
        }
        left.codePosition = generator->getSize();
        generator->pad(fillerAfter);
        root.numPrimitives = 2;
        root.lastKey = 1;
        root.direction = &assembler.getSplitDirections()[0];
        root.rightStart = rightStart;
        root.leftEnd = leftEnd;
        root.left = &left;
        root.right = &right;
        NoRelease manager;
        // The children are marked as written already, so what assemble adds from here on is the
        // root's own code. New bytes go to the front, which is why the result is read from
        // getCode() for the growth in size.
        const int before = generator->getSize();
        EXPECT_GE(assembler.assemble(&root, &manager, 100), 0);
        const std::vector<hkUint8> code(generator->getCode(), generator->getCode() + generator->getSize() - before);
        generator->removeReference();
        return assemblerAfterCuts(code);
    }
};

TEST_F(MoppSplitFormTest, AxisSplitsTakeTheShortestForm) {
    // The root spans [0, 2] on x in 254 top-level cells of 2/254 m: a plane at 1 m is cell 127.
    struct Case {
        const char* name;
        hkReal rightStart, leftEnd;
        int fillerBetween, fillerAfter;
        std::vector<hkUint8> start;
    };
    // The short forms carry one distance byte, to the right child, and let the left child follow
    // directly. The 0x23 form has a 16-bit distance for each: with 300 filler bytes the right one
    // is 301, or 0x01, 0x2D; with 4 bytes behind the left child they are 4 and 5.
    const Case cases[] = {
        {"one plane", 1.0f, 1.0f, 0, 0, {0x20, 127, 1}},
        {"two planes", 1.0f, 1.5f, 0, 0, {0x10, 191, 127, 1}},
        {"right child far", 1.0f, 1.5f, 300, 0, {0x23, 191, 127, 0x00, 0x00, 0x01, 0x2D}},
        {"right child at 248", 1.0f, 1.5f, 247, 0, {0x10, 191, 127, 248}},
        {"left child not next", 1.0f, 1.0f, 0, 4, {0x23, 128, 127, 0x00, 0x04, 0x00, 0x05}},
        // Beyond 16-bit distances the right child is reached through a jump behind the left one's.
        {"right child beyond 16 bits", 1.0f, 1.0f, 0x10000, 0, {0x20, 127, 2, 0x05, 0x04, 0x07, 0x01, 0x00, 0x01}},
    };
    for (const Case& c : cases) {
        const std::vector<hkUint8> code = writeSplit(c.rightStart, c.leftEnd, c.fillerBetween, c.fillerAfter);
        // Stops the test when the code is shorter than expected, since the range built next would
        // run past its end.
        ASSERT_GE(code.size(), c.start.size()) << c.name;
        EXPECT_EQ(std::vector<hkUint8>(code.begin(), code.begin() + std::ptrdiff_t(c.start.size())), c.start) << c.name;
    }
}

TEST_F(MoppAssemblerTest, SplitDirectionsMapOntoInstructionCodes) {
    // The splitter's order (axes, face diagonals by cost, body diagonals) against the instructions' order.
    const int codes[hkpMoppDefaultAssembler::NUM_DIRECTIONS] = {0, 1, 2, 3, 5, 7, 4, 6, 8, 9, 10, 11, 12};
    hkpMoppDefaultAssembler assembler(hkpMoppAssemblerParams(), nullptr, nullptr);
    for (int i = 0; i < hkpMoppDefaultAssembler::NUM_DIRECTIONS; i++) {
        const hkpMoppSplitDirection& d = assembler.getSplitDirections()[i];
        EXPECT_EQ(d.index, i);
        // The splitter's directions are unit vectors, up to float rounding, so projections onto
        // them are lengths in world units.
        EXPECT_NEAR(d.direction.length3(), 1.0f, 1e-6f);
        EXPECT_EQ(hkpMoppDefaultAssembler::getDirectionCode(d.direction), codes[i]) << i;
    }
}

} // namespace
