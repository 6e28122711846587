// The memory mesh shape and the primitive index utilities: counts, the triangle-list form of lists and strips
// against a plain reference decoder, the shape's copies of its sections' indices and its references.
#include "Common/Base/Types/Geometry/Mesh/hkMemoryMeshShape.h"
#include "Common/Base/Types/Geometry/Mesh/hkMeshPrimitiveUtil.h"
#include "support/BaseTestContext.h"
#include "support/RecordingStatisticsCollector.h"
#include "support/RefusedScratchFrames.h"

#include <array>
#include <optional>
#include <random>
#include <vector>

namespace {

using Section = hkMeshSection;

// Runs mesh sections through two steps and compares the results as plain vectors. A record of
// primitive type, count and index pointer goes into a hkMemoryMeshShape, lockSection turns it into
// a hkMeshSection, and the append functions expand that into a triangle list in an hkArray. Some
// tests fill a hkMeshSection by hand or pass bare indices, so the append functions are also
// checked without a shape. The fixture lends the thread memory a stack area for temporaries, which
// one test inspects afterwards.
class MemoryMeshShapeTest : public BaseTestContext {
protected:
    void SetUp() override {
        // The base set-up has to run first, because the next line dereferences the inherited
        // m_threadMemory.
        BaseTestContext::SetUp();
        m_threadMemory->setStackArea(m_stackArea.data(), static_cast<int>(m_stackArea.size()));
    }
    // The thread memory receives only a pointer and a size, so this array has to stay alive while
    // the stack is in use. Its start is also the mark that shows an empty stack.
    alignas(16) std::array<char, 64 * 1024> m_stackArea{};
};

// The triangles of entries e as a reader of the section would draw them: lists in threes, strips with every odd
// triangle turned round.
std::vector<hkUint32> meshReferenceTriangles(Section::PrimitiveType type, const std::vector<hkUint32>& e) {
    std::vector<hkUint32> out;
    const int n = static_cast<int>(e.size());
    if (type == Section::PRIMITIVE_TYPE_TRIANGLE_LIST) {
        // The entries are taken over whole, so the caller must pass a multiple of three; an
        // incomplete last triangle would not be cut off here.
        out = e;
    } else if (type == Section::PRIMITIVE_TYPE_TRIANGLE_STRIP) {
        // Each entry from the third on closes one triangle, so n entries give n - 2 triangles, and
        // fewer than three give none. The signed n keeps the comparison with k plain.
        for (int k = 2; k < n; ++k) {
            // Swapping the last two corners of odd triangles keeps the facing the same along the
            // strip. For {4, 3, 2, 1, 0} the result is 4 3 2, then 3 1 2 (k is 3), then 2 1 0.
            if (k % 2 == 0)
                out.insert(out.end(), {e[k - 2], e[k - 1], e[k]});
            else
                out.insert(out.end(), {e[k - 2], e[k], e[k - 1]});
        }
    }
    // Points, lines and unknown types fall through both branches and give an empty list.
    return out;
}

TEST_F(MemoryMeshShapeTest, CountsOfEveryPrimitiveType) {
    // The one n is read in two ways: as a number of primitives for indexCount and as a number of
    // indices for primitiveCount. A triangle list with n 4 therefore expects 12 indices for four
    // triangles, but only one whole triangle from four indices.
    struct Row {
        Section::PrimitiveType type;
        int n;
        int vertexCount, indexCount, primitiveCount;
    };
    // The large rows sit on both sides of the int limit 2147483647. 715827882 * 3 is 2147483646
    // and fits, while one triangle more needs 2147483649 and gives 0. A strip needs n + 2 indices,
    // so 2147483645 is the last count that fits. The primitive counts only divide or subtract, so
    // they stay exact in the same rows.
    const Row rows[] = {
        {Section::PRIMITIVE_TYPE_POINT_LIST, 5, 1, 5, 5},
        {Section::PRIMITIVE_TYPE_LINE_LIST, 5, 2, 10, 2},
        {Section::PRIMITIVE_TYPE_TRIANGLE_LIST, 4, 3, 12, 1},
        {Section::PRIMITIVE_TYPE_TRIANGLE_STRIP, 4, 3, 6, 2},
        {Section::PRIMITIVE_TYPE_TRIANGLE_STRIP, 6, 3, 8, 4},
        // A strip of no triangles has no indices, and fewer than three indices make no triangle.
        {Section::PRIMITIVE_TYPE_TRIANGLE_STRIP, 0, 3, 0, 0},
        {Section::PRIMITIVE_TYPE_TRIANGLE_STRIP, 2, 3, 4, 0},
        {Section::PRIMITIVE_TYPE_TRIANGLE_STRIP, 1, 3, 3, 0},
        {Section::PRIMITIVE_TYPE_TRIANGLE_STRIP, -3, 3, 0, 0},
        // Index counts that do not fit an int are 0, as for any count that cannot be.
        {Section::PRIMITIVE_TYPE_LINE_LIST, 1 << 30, 2, 0, 1 << 29},
        {Section::PRIMITIVE_TYPE_TRIANGLE_LIST, 715827882, 3, 2147483646, 238609294},
        {Section::PRIMITIVE_TYPE_TRIANGLE_LIST, 715827883, 3, 0, 238609294},
        {Section::PRIMITIVE_TYPE_TRIANGLE_STRIP, 2147483645, 3, 2147483647, 2147483643},
        {Section::PRIMITIVE_TYPE_TRIANGLE_STRIP, 2147483646, 3, 0, 2147483644},
        {Section::PRIMITIVE_TYPE_UNKNOWN, 5, 0, 0, 0},
        {static_cast<Section::PrimitiveType>(9), 5, 0, 0, 0},
    };
    for (const Row& row : rows) {
        // The type is printed as an int so that the value 9, which no named type in the table
        // stands for, can still be told apart in a failure message.
        SCOPED_TRACE(testing::Message() << int(row.type) << " n " << row.n);
        EXPECT_EQ(hkPrimitiveVertexCount(row.type), row.vertexCount);
        EXPECT_EQ(hkPrimitiveIndexCount(row.type, row.n), row.indexCount);
        EXPECT_EQ(hkPrimitiveCount(row.type, row.n), row.primitiveCount);
    }
}

// A strip whose triangle list would hold more entries than an int counts appends nothing and reads nothing (the
// entries used to wrap to a negative size); the destination keeps what it had.
TEST_F(MemoryMeshShapeTest, StripsTooLongForATriangleListAppendNothing) {
    // Three entries are far fewer than the counts passed below, so any loop that trusted the count
    // would run off the end of these arrays.
    const hkUint16 source16[3] = {7, 8, 9};
    const hkUint32 source32[3] = {7, 8, 9};
    // 715827885 is the smallest count that fails: 3 * (715827885 - 2) is 2147483649, just above
    // the int limit, whereas one index less gives 2147483646.
    for (const int count : {715827885, 1000000000, 2147483647}) {
        SCOPED_TRACE(count);
        hkArray<hkUint16> out16;
        hkArray<hkUint32> out32;
        // The 99 is a marker: the checks at the end of the loop body see both an added entry and a
        // lost or overwritten one.
        out16.pushBack(99);
        out32.pushBack(99);
        hkAppendImplicitTriangleIndices16(Section::PRIMITIVE_TYPE_TRIANGLE_STRIP, count, 0, out16);
        hkAppendImplicitTriangleIndices32(Section::PRIMITIVE_TYPE_TRIANGLE_STRIP, count, 0, out32);
        hkAppendTriangleIndices16(Section::PRIMITIVE_TYPE_TRIANGLE_STRIP, source16, count, 0, out16);
        hkAppendTriangleIndices32(Section::PRIMITIVE_TYPE_TRIANGLE_STRIP, source32, count, 0, out32);
        // Value initialisation clears the fields not set below, so the append works from a section
        // with no shape behind it.
        Section section{};
        section.primitiveType = Section::PRIMITIVE_TYPE_TRIANGLE_STRIP;
        section.indexType = Section::INDEX_TYPE_UINT16;
        section.indices = source16;
        section.numIndices = count;
        hkAppendSectionTriangleIndices32(section, out32);
        // The braces make a vector holding the single value 99; parentheses would make 99 zeros.
        EXPECT_EQ(std::vector<hkUint16>(out16.begin(), out16.end()), std::vector<hkUint16>{99});
        EXPECT_EQ(std::vector<hkUint32>(out32.begin(), out32.end()), std::vector<hkUint32>{99});
    }
}

TEST_F(MemoryMeshShapeTest, ImplicitIndicesKeepWindingAndWidth) {
    hkArray<hkUint32> strip;
    // The 5 counts strip entries, not triangles: entries 10 to 14 give three triangles, and the
    // middle one is turned round to 11 13 12.
    hkAppendImplicitTriangleIndices32(Section::PRIMITIVE_TYPE_TRIANGLE_STRIP, 5, 10, strip);
    EXPECT_EQ(std::vector<hkUint32>(strip.begin(), strip.end()),
              (std::vector<hkUint32>{10, 11, 12, 11, 13, 12, 12, 13, 14}));

    hkArray<hkUint32> wide;
    hkArray<hkUint16> narrow;
    // Starting at 65535 separates the widths: the 32-bit form goes on to 65536 and 65537, while
    // the 16-bit form keeps the low 16 bits and continues with 0 and 1.
    hkAppendImplicitTriangleIndices32(Section::PRIMITIVE_TYPE_TRIANGLE_LIST, 3, 65535, wide);
    hkAppendImplicitTriangleIndices16(Section::PRIMITIVE_TYPE_TRIANGLE_LIST, 3, 65535, narrow);
    EXPECT_EQ(std::vector<hkUint32>(wide.begin(), wide.end()), (std::vector<hkUint32>{65535, 65536, 65537}));
    EXPECT_EQ(std::vector<hkUint16>(narrow.begin(), narrow.end()), (std::vector<hkUint16>{65535, 0, 1}));

    hkArray<hkUint16> none;
    hkAppendImplicitTriangleIndices16(Section::PRIMITIVE_TYPE_POINT_LIST, 4, 0, none);
    hkAppendImplicitTriangleIndices16(Section::PRIMITIVE_TYPE_LINE_LIST, 4, 0, none);
    EXPECT_EQ(none.getSize(), 0);
}

// Short strips used to grow the destination by a negative amount; they append nothing and leave it untouched.
TEST_F(MemoryMeshShapeTest, ShortStripsAppendNothing) {
    const hkUint16 source16[2] = {7, 8};
    const hkUint32 source32[2] = {7, 8};
    // The size 3 * (count - 2) is -6, -3 and 0 for these counts, so a check for zero alone would
    // miss the first two.
    for (int count = 0; count < 3; ++count) {
        SCOPED_TRACE(count);
        hkArray<hkUint16> out16;
        hkArray<hkUint32> out32;
        out16.pushBack(99);
        out32.pushBack(99);
        hkAppendTriangleIndices16(Section::PRIMITIVE_TYPE_TRIANGLE_STRIP, source16, count, 0, out16);
        hkAppendTriangleIndices32(Section::PRIMITIVE_TYPE_TRIANGLE_STRIP, source32, count, 0, out32);
        hkAppendImplicitTriangleIndices16(Section::PRIMITIVE_TYPE_TRIANGLE_STRIP, count, 0, out16);
        hkAppendImplicitTriangleIndices32(Section::PRIMITIVE_TYPE_TRIANGLE_STRIP, count, 0, out32);
        EXPECT_EQ(out16.getSize(), 1);
        EXPECT_EQ(out32.getSize(), 1);
        EXPECT_EQ(out16[0], 99);
        EXPECT_EQ(out32[0], 99u);
    }
}

// Random sections of every index kind, decoded through a shape, against the reference decoder.
TEST_F(MemoryMeshShapeTest, RandomSectionsGiveTheReferenceTriangles) {
    // The fixed seed gives the same sections on every run, so the round number in a failure trace
    // is enough to find the case again.
    std::mt19937 random(17);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const auto type = random() % 2 ? Section::PRIMITIVE_TYPE_TRIANGLE_STRIP : Section::PRIMITIVE_TYPE_TRIANGLE_LIST;
        const auto indexType = static_cast<Section::MeshSectionIndexType>(random() % 3);
        const int numPrimitives = static_cast<int>(random() % 12);
        // With no primitives this is 0 for strips too, not 2, so empty sections are among the
        // cases.
        const int numIndices = hkPrimitiveIndexCount(type, numPrimitives);
        // Starts reach 199999, past the 16-bit range, so sections without stored indices also
        // exercise the cut to 16 bits.
        const int start = static_cast<int>(random() % 200000);
        std::vector<hkUint16> source16(static_cast<size_t>(numIndices));
        std::vector<hkUint32> source32(static_cast<size_t>(numIndices));
        std::vector<hkUint32> entries(static_cast<size_t>(numIndices));
        for (int j = 0; j < numIndices; ++j) {
            source16[j] = static_cast<hkUint16>(random());
            // Every 32-bit entry is at least 65536, so a copy that passed through 16 bits would
            // change the value and be noticed.
            source32[j] = 65536u + random() % 1000000u;
            // These are the indices the section stands for: the stored ones of the chosen width
            // or, for the remaining index type, a run counting up from start.
            entries[j] = indexType == Section::INDEX_TYPE_UINT16   ? source16[j]
                         : indexType == Section::INDEX_TYPE_UINT32 ? source32[j]
                                                                   : static_cast<hkUint32>(start + j);
        }
        // The record gives a number of primitives, while the locked section gives a number of
        // indices; the shape converts between them, so the source arrays must hold numIndices
        // entries.
        const hkMeshSectionCinfo info = {nullptr,
                                         nullptr,
                                         type,
                                         numPrimitives,
                                         indexType,
                                         indexType == Section::INDEX_TYPE_UINT16
                                             ? static_cast<const void*>(source16.data())
                                         : indexType == Section::INDEX_TYPE_UINT32 ? source32.data()
                                                                                   : nullptr,
                                         start,
                                         0};
        hkMemoryMeshShape shape(&info, 1);
        hkMeshSection section;
        shape.lockSection(0, hkMeshShape::ACCESS_INDICES, section);
        hkArray<hkUint32> out32;
        hkAppendSectionTriangleIndices32(section, out32);
        const std::vector<hkUint32> expected = meshReferenceTriangles(type, entries);
        EXPECT_EQ(std::vector<hkUint32>(out32.begin(), out32.end()), expected);

        hkArray<hkUint16> out16;
        hkAppendShapeSectionTriangleIndices16(shape, 0, out16);
        // 32-bit sections are refused as a whole by the 16-bit append rather than narrowed, so the
        // output stays empty.
        if (indexType == Section::INDEX_TYPE_UINT32) {
            EXPECT_EQ(out16.getSize(), 0);
        } else {
            // The sizes must match before the loop, because expected is indexed by positions of
            // out16.
            ASSERT_EQ(out16.getSize(), static_cast<int>(expected.size()));
            for (int j = 0; j < out16.getSize(); ++j)
                EXPECT_EQ(out16[j], static_cast<hkUint16>(expected[j]));
        }
    }
}

// With the stack area refused, the 16-bit indices gather on the heap: the same triangles, nothing given back.
TEST_F(MemoryMeshShapeTest, SixteenBitStripWidensToThirtyTwoWithOrWithoutScratch) {
    const hkUint16 strip[5] = {4, 3, 2, 1, 0};
    hkMeshSection section{};
    section.primitiveType = Section::PRIMITIVE_TYPE_TRIANGLE_STRIP;
    section.numIndices = 5;
    section.indexType = Section::INDEX_TYPE_UINT16;
    section.indices = strip;
    for (const bool scratchRefused : {false, true}) {
        SCOPED_TRACE(scratchRefused);
        hkArray<hkUint32> out;
        {
            // The optional allows the refusal to be switched on for the second pass only, and the
            // enclosing block ends it before the stack is checked.
            std::optional<RefusedScratchFrames> refused;
            if (scratchRefused)
                refused.emplace();
            hkAppendSectionTriangleIndices32(section, out);
        }
        EXPECT_EQ(std::vector<hkUint32>(out.begin(), out.end()), (std::vector<hkUint32>{4, 3, 2, 3, 1, 2, 2, 1, 0}));
        // The stack pointer is back at the start of the area only if each temporary taken from it
        // was released.
        EXPECT_EQ(m_threadMemory->getStack().m_current, m_stackArea.data()) << "the temporary goes back to the stack";
    }
}

// Nothing is overridden here or in the material class below, so the counts read in the test come
// from the inherited reference counting.
class CountedVertexBuffer : public hkMeshVertexBuffer {};
class CountedMaterial : public hkMeshMaterial {};

TEST_F(MemoryMeshShapeTest, ShapeCopiesIndicesAndCountsReferences) {
    auto* buffer = new CountedVertexBuffer;
    auto* material = new CountedMaterial;
    const hkUint16 first[3] = {0, 1, 2};
    const hkUint16 second[6] = {3, 4, 5, 6, 7, 8};
    const hkUint32 wide[3] = {70000, 70001, 70002};
    const hkMeshSectionCinfo infos[] = {
        {buffer, material, Section::PRIMITIVE_TYPE_TRIANGLE_LIST, 1, Section::INDEX_TYPE_UINT16, first, 0, 0},
        {buffer, nullptr, Section::PRIMITIVE_TYPE_TRIANGLE_LIST, 2, Section::INDEX_TYPE_UINT16, second, 0, 0},
        {buffer, material, Section::PRIMITIVE_TYPE_TRIANGLE_LIST, 1, Section::INDEX_TYPE_UINT32, wide, 0, 0},
        // No vertex buffer: kept without a reference, which once crashed construction.
        {nullptr, nullptr, Section::PRIMITIVE_TYPE_TRIANGLE_STRIP, 0, Section::INDEX_TYPE_UINT16, nullptr, 0, 0},
    };
    {
        hkMemoryMeshShape shape(infos, 4);
        EXPECT_EQ(shape.getNumSections(), 4);
        // The sections share one array for each width: 3 + 6 entries of 16 bits and 3 of 32 bits.
        // The second section therefore starts at entry 3 of indices16.
        EXPECT_EQ(shape.indices16.getSize(), 9);
        EXPECT_EQ(shape.indices32.getSize(), 3);
        EXPECT_EQ(shape.sections[1].indices, shape.indices16.begin() + 3);
        EXPECT_EQ(shape.sections[2].indices, shape.indices32.begin());
        // The two 16-bit sources run on from 0 to 8, so in the joined array each value equals its
        // position.
        EXPECT_EQ(shape.indices16[5], 5);
        // One reference belongs to the test and one to each section naming the object: 1 + 3 for
        // the buffer, 1 + 2 for the material.
        EXPECT_EQ(buffer->getReferenceCount(), 4);
        EXPECT_EQ(material->getReferenceCount(), 3);
        EXPECT_EQ(shape.getName(), nullptr);

        hkMeshSection section;
        shape.lockSection(1, hkMeshShape::ACCESS_VERTEX_BUFFER, section);
        EXPECT_EQ(section.indices, nullptr) << "indices are handed out only when asked for";
        EXPECT_EQ(section.vertexBuffer, buffer);
        EXPECT_EQ(section.numIndices, 6);
        EXPECT_EQ(section.sectionIndex, 1);
        // The same section variable is used again, so the null vertex buffer below shows that a
        // lock clears what was not asked for instead of leaving the earlier pointer. The material
        // comes without a flag of its own.
        shape.lockSection(2, hkMeshShape::ACCESS_INDICES, section);
        EXPECT_EQ(section.vertexBuffer, nullptr);
        EXPECT_EQ(section.indices, shape.indices32.begin());
        EXPECT_EQ(section.material, material);
        shape.lockSection(3, hkMeshShape::ACCESS_INDICES | hkMeshShape::ACCESS_VERTEX_BUFFER, section);
        EXPECT_EQ(section.numIndices, 0);

        RecordingStatisticsCollector collector;
        shape.calcContentStatistics(&collector, nullptr);
        // Each chunk line gives used bytes, then reserved bytes: nine 16-bit indices are 18 and
        // three 32-bit ones are 12. The references follow in section order, and null ones are left
        // out, so the last section adds no line.
        const std::vector<std::string> expected = {
            "chunk 3 indices16 18 " + std::to_string(shape.indices16.getCapacity() * 2),
            "chunk 3 indices32 12 " + std::to_string(shape.indices32.getCapacity() * 4),
            "chunk 3 sections " + std::to_string(4 * sizeof(hkMeshSectionCinfo)) + " " +
                std::to_string(shape.sections.getCapacity() * sizeof(hkMeshSectionCinfo)),
            "ref vertexBuffer",
            "ref material",
            "ref vertexBuffer",
            "ref vertexBuffer",
            "ref material"};
        EXPECT_EQ(collector.m_lines, expected);
    }
    // The shape's references went with it at the end of the block, leaving the test's own, which
    // the two calls below give up.
    EXPECT_EQ(buffer->getReferenceCount(), 1);
    EXPECT_EQ(material->getReferenceCount(), 1);
    buffer->removeReference();
    material->removeReference();
}

// A record that names an index type and primitives but no indices: nothing can be copied, and nothing is read from
// the null pointer, neither by the construction nor by the triangle appends of the locked section.
TEST_F(MemoryMeshShapeTest, AnIndexedSectionWithoutIndicesCopiesAndAppendsNothing) {
    // By their counts these sections would need 6 and 5 indices, so only the null pointer can stop
    // the copy.
    const hkMeshSectionCinfo infos[] = {
        {nullptr, nullptr, Section::PRIMITIVE_TYPE_TRIANGLE_LIST, 2, Section::INDEX_TYPE_UINT16, nullptr, 0, 0},
        {nullptr, nullptr, Section::PRIMITIVE_TYPE_TRIANGLE_STRIP, 3, Section::INDEX_TYPE_UINT32, nullptr, 0, 0},
    };
    hkMemoryMeshShape shape(infos, 2);
    EXPECT_EQ(shape.indices16.getSize(), 0);
    EXPECT_EQ(shape.indices32.getSize(), 0);
    for (int i = 0; i < 2; ++i) {
        hkMeshSection section;
        shape.lockSection(i, hkMeshShape::ACCESS_INDICES, section);
        EXPECT_EQ(section.indices, nullptr);
        hkArray<hkUint16> out16;
        hkArray<hkUint32> out32;
        hkAppendSectionTriangleIndices16(section, out16);
        hkAppendSectionTriangleIndices32(section, out32);
        EXPECT_EQ(out16.getSize(), 0) << i;
        EXPECT_EQ(out32.getSize(), 0) << i;
    }
}

// Many sections: every copy points into the final arrays (a reallocation during construction would leave them
// dangling, which the sanitizer build sees).
TEST_F(MemoryMeshShapeTest, ManySectionsKeepValidIndexPointers) {
    // The last section starts at entry 99 and has five triangles, so it reads seven entries, up to
    // 105, well within the 300.
    std::vector<hkUint16> source16(300);
    std::vector<hkUint32> source32(300);
    for (int i = 0; i < 300; ++i) {
        source16[i] = static_cast<hkUint16>(i);
        source32[i] = 100000u + i;
    }
    std::vector<hkMeshSectionCinfo> infos;
    for (int i = 0; i < 100; ++i) {
        const bool wide = i % 2 != 0;
        // Each section starts one entry later than the one before, so its first index identifies
        // it: i for the 16-bit sections, 100000 + i for the 32-bit ones.
        infos.push_back({nullptr, nullptr, Section::PRIMITIVE_TYPE_TRIANGLE_STRIP, 1 + i % 5,
                         wide ? Section::INDEX_TYPE_UINT32 : Section::INDEX_TYPE_UINT16,
                         wide ? static_cast<const void*>(source32.data() + i) : source16.data() + i, 0, 0});
    }
    hkMemoryMeshShape shape(infos.data(), 100);
    for (int i = 0; i < 100; ++i) {
        hkMeshSection section;
        shape.lockSection(i, hkMeshShape::ACCESS_INDICES, section);
        hkArray<hkUint32> out;
        hkAppendSectionTriangleIndices32(section, out);
        const hkUint32 first = i % 2 ? 100000u + i : static_cast<hkUint32>(i);
        // Section 7, for example, has 1 + 7 % 5 = 3 triangles, so nine entries, the first of them
        // 100007.
        ASSERT_EQ(out.getSize(), 3 * (1 + i % 5));
        EXPECT_EQ(out[0], first) << i;
    }
}

} // namespace
