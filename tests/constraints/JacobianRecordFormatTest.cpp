/*
 * Pins down the byte layout of solver stream records by writing them and reading the raw bytes
 * back at fixed offsets. Byte 0 of a record is its type, stored in the lowest byte of its first
 * float where it has one. Writing a header moves the cursor on by 16 bytes and normally appends an
 * entry to the constraint table, to which the header refers by index; dropping it undoes both, so
 * stream and table stay in step. The header tests share one input, which must be given a table
 * before the first write.
 */
#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Jacobian/hkpJacobianRecordWriters.h"
#include "constraints/Solver/hkpSolverConstraintTable.h"
#include "constraints/Solver/hkpSolverResult.h"
#include "support/BaseTestContext.h"
#include "support/JacobianStreamBuilder.h"

#include <bit>
#include <cmath>

namespace {

// Copying the bytes allows a read at any offset without alignment or aliasing trouble; T must be
// trivially copyable.
template <class T> T recordFormatRead(const hkUint8* p, int offset) {
    T value;
    std::memcpy(&value, p + offset, sizeof(T));
    return value;
}

// Distinct addresses with no object behind them, 0x1000 for 1 and 0x2000 for 2: good for
// comparing, never for dereferencing.
hkpConstraintInstance* recordFormatInstance(int n) {
    return reinterpret_cast<hkpConstraintInstance*>(0x1000 * n);
}

} // namespace

TEST(JacobianRecordFormatTest, TablesHoldTheFormatsSizesAndTemporaries) {
    // Indexed by type, in bytes. 255 marks a type without a fixed size: 4 and 28 to 31, of which
    // 29 to 31 are chains that carry their own size.
    const hkUint8 sizes[32] = {16, 16, 16, 16, 255, 48,  48,  64,  64, 64, 80, 64, 32,  48,  48,  64,
                               48, 48, 48, 48, 112, 112, 112, 144, 80, 32, 32, 96, 255, 255, 255, 255};
    // 0 and 255 differ: the modifier types 25 to 27 take no temporaries, while 255 means that the
    // type has no count at all, as for the control records 0 to 3.
    const hkUint8 temps[32] = {255, 255, 255, 255, 255, 1, 1, 1, 1, 2, 3, 1, 1,   1,   2,   3,
                               1,   1,   1,   1,   2,   2, 3, 4, 4, 0, 0, 0, 255, 255, 255, 255};
    EXPECT_EQ(0, std::memcmp(sizes, hkpJacobianRecord::s_sizes, 32));
    EXPECT_EQ(0, std::memcmp(temps, hkpJacobianRecord::s_numSolverTemps, 32));

    // The type byte is read as signed: 0x80 and above have no count.
    for (const hkUint8 type : {hkUint8(9), hkUint8(23), hkUint8(0x80), hkUint8(0xFF), hkUint8(40)}) {
        hkUint8 record[16] = {type};
        // Type 40 lies past the 32 entries and must give 255 as well, without a read beyond the
        // table.
        const int expected = type < 32 ? temps[type] : 255;
        EXPECT_EQ(expected, hkpJacobianRecord::getNumSolverTemps(record)) << int(type);
        hkUint8 out = 0;
        EXPECT_EQ(&out, hkpJacobianRecord::getType(&out, record));
        EXPECT_EQ(type, out);
    }
}

TEST(JacobianRecordFormatTest, TaggingAddsTheEpsilonThenStoresTheType) {
    JacobianStreamBuilder stream;
    // The first float is the direction's x, 0 here, so the value read back is purely what tagging
    // put there. Without the epsilon, a type stored into 0.0 would leave a denormal.
    stream.add(hkpJacobianRecord::JACOBIAN_LINEAR,
               makeTestLinearRow(hkVector4(0, 1, 0), 0, hkVector4(0, 0, 0), 1, hkVector4(0, 0, 0)));
    // 2^-23 with its lowest mantissa byte replaced by 5: 2^-23 + 5 x 2^-46.
    EXPECT_EQ(std::ldexp(1.0f, -23) + 5.0f * std::ldexp(1.0f, -46), recordFormatRead<hkReal>(stream.bytes(), 0));

    // A record with a payload float keeps it apart from its last byte.
    hkUint8 record[48];
    const hkReal first = 0.75f;
    std::memcpy(record, &first, 4);
    hkpTagJacobianRecord(record, hkpJacobianRecord::JACOBIAN_CONTACT_POINT);
    // 0.75 is 0x3F400000 and the epsilon adds two units in the last place, giving 0x3F400002.
    // Clearing the low byte and storing type 16 leaves 0x3F400010, less than 1e-6 away from 0.75.
    EXPECT_EQ((std::bit_cast<hkUint32>(0.75f + 1.1920928955078125e-07f) & ~0xFFu) | 16u,
              recordFormatRead<hkUint32>(record, 0));
}

class JacobianHeaderWriterTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        input = {};
        input.accumulatorIndexA = 3;
        input.accumulatorIndexB = 0;
        input.constraintInstance = recordFormatInstance(1);
    }

    hkpSolverStepInput input;
    JacobianStreamBuilder stream;
};

TEST_F(JacobianHeaderWriterTest, HeaderNamesItsTableEntry) {
    hkpSolverConstraintTable::Entry room[4];
    hkpSolverConstraintTable table(room, 4);
    input.constraintTable = &table;
    hkpSolverResult results[2] = {};
    hkUint8* cursor = stream.bytes();

    hkpWriteHeaderRecord(input, cursor, nullptr, 8);
    input.constraintInstance = recordFormatInstance(2);
    // An index wider than one byte shows that the body fields at offsets 4 and 6 are 16 bits each.
    input.accumulatorIndexA = 0x1234;
    input.accumulatorIndexB = 7;
    hkpWriteHeaderRecord(input, cursor, results, 24);
    ASSERT_EQ(stream.bytes() + 32, cursor);

    struct Expected {
        int stride;
        int bodyA, bodyB;
        hkUint32 resultsHandle; // 0: no results location; else 1 + the entry index
        hkpSolverResult* results;
    };
    // The second header has entry index 1 and a results location, hence handle 2. The offset of
    // one lets entry 0 have a handle, 1, that differs from the 0 for no results.
    const Expected expected[2] = {{8, 3, 0, 0, nullptr}, {24, 0x1234, 7, 2, results}};
    for (int i = 0; i < 2; ++i) {
        const hkUint8* header = stream.bytes() + 16 * i;
        EXPECT_EQ(1, header[0]);
        EXPECT_EQ(expected[i].stride, header[1]);
        EXPECT_EQ(expected[i].bodyA, recordFormatRead<hkUint16>(header, 4));
        EXPECT_EQ(expected[i].bodyB, recordFormatRead<hkUint16>(header, 6));
        EXPECT_EQ(expected[i].resultsHandle, recordFormatRead<hkUint32>(header, 8));
        EXPECT_EQ(hkUint32(i), recordFormatRead<hkUint32>(header, 12));
        EXPECT_EQ(recordFormatInstance(i + 1), table[i].constraintInstance) << "the entry names the instance";
        EXPECT_EQ(expected[i].results, table[i].results);
    }
    EXPECT_EQ(&table[1], table.fromHandle(2));
    EXPECT_EQ(nullptr, table.fromHandle(0));
}

TEST_F(JacobianHeaderWriterTest, DropTakesBackTheLastHeaderAndItsEntry) {
    hkpSolverConstraintTable::Entry room[2];
    hkpSolverConstraintTable table(room, 2);
    input.constraintTable = &table;
    hkUint8* cursor = stream.bytes();
    hkpWriteHeaderRecord(input, cursor, nullptr, 8);
    input.constraintInstance = recordFormatInstance(2);
    hkpWriteHeaderRecord(input, cursor, nullptr, 8);

    // The cursor stands right behind the header to be dropped and steps back 16 bytes, from 32 to
    // 16.
    hkpDropHeaderRecord(input, cursor);
    EXPECT_EQ(stream.bytes() + 16, cursor);
    ASSERT_EQ(1, table.getSize());
    EXPECT_EQ(recordFormatInstance(1), table[0].constraintInstance);

    // The next header takes the dropped one's place and index.
    input.constraintInstance = recordFormatInstance(3);
    hkpWriteHeaderRecord(input, cursor, nullptr, 8);
    EXPECT_EQ(1u, recordFormatRead<hkUint32>(stream.bytes() + 16, 12));
    EXPECT_EQ(recordFormatInstance(3), table[1].constraintInstance);
}

TEST_F(JacobianHeaderWriterTest, TableGrowsPastItsFirstRoomKeepingOrder) {
    hkpSolverConstraintTable::Entry room[2];
    // Measured before the table exists. The inner block ends the table's life before the second
    // reading, so its grown storage must have been returned by then.
    const int bytesBefore = poolBytesInUse();
    {
        hkpSolverConstraintTable table(room, 2);
        input.constraintTable = &table;
        hkUint8* cursor = stream.bytes();
        // Five entries overflow the room of two, so the first ones must survive the move to larger
        // storage with their indices unchanged, as headers already written refer to them.
        for (int i = 1; i <= 5; ++i) {
            input.constraintInstance = recordFormatInstance(i);
            hkpWriteHeaderRecord(input, cursor, nullptr, 8);
        }
        ASSERT_EQ(5, table.getSize());
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(recordFormatInstance(i + 1), table[i].constraintInstance);
            EXPECT_EQ(hkUint32(i), recordFormatRead<hkUint32>(stream.bytes() + 16 * i, 12));
        }
    }
    // The grown storage goes back with the table.
    hkThreadMemory::getInstance().releaseCachedMemory();
    EXPECT_EQ(bytesBefore, poolBytesInUse());
}

// Without memory to grow the table, a header still goes into the stream, so the constraint is solved, but with no
// entry and no results location: the export leaves its results as they were. The Error says so.
TEST_F(JacobianHeaderWriterTest, HeaderWithoutRoomForItsEntryIsSolvedButNotExported) {
    hkpSolverConstraintTable::Entry room[1];
    hkpSolverConstraintTable table(room, 1);
    input.constraintTable = &table;
    hkpSolverResult results[1] = {};
    hkUint8* cursor = stream.bytes();
    hkpWriteHeaderRecord(input, cursor, results, 8);

    // A high count, so that the allocation still fails if it is tried more than once.
    RecordingSystemAllocator::failures = 1000;
    input.constraintInstance = recordFormatInstance(2);
    input.accumulatorIndexA = 5;
    hkpWriteHeaderRecord(input, cursor, results, 8);
    // Reset ahead of the assertions: a failing ASSERT leaves the test at once, and this static
    // count would then starve the tests that follow.
    RecordingSystemAllocator::failures = 0;
    ASSERT_EQ(stream.bytes() + 32, cursor);
    const hkUint8* header = stream.bytes() + 16;
    EXPECT_EQ(hkpJacobianRecord::JACOBIAN_HEADER, header[0]);
    EXPECT_EQ(5, recordFormatRead<hkUint16>(header, 4));
    EXPECT_EQ(0u, recordFormatRead<hkUint32>(header, 8)) << "no results location";
    // The marker in place of an index tells a later drop that this header owns no entry.
    EXPECT_EQ(hkpSolverConstraintTable::NO_ENTRY, recordFormatRead<hkUint32>(header, 12));
    ASSERT_EQ(1, table.getSize());
    ASSERT_EQ(1u, reports().size());
    EXPECT_EQ(hkError::MESSAGE_ERROR, reports()[0].kind);

    // Dropping that header leaves the entry of the one before it.
    hkpDropHeaderRecord(input, cursor);
    // Only the stream steps back. Removing the last entry regardless would take away the one that
    // belongs to instance 1.
    EXPECT_EQ(stream.bytes() + 16, cursor);
    ASSERT_EQ(1, table.getSize());
    EXPECT_EQ(recordFormatInstance(1), table[0].constraintInstance);

    // With memory back the table grows again.
    hkpWriteHeaderRecord(input, cursor, results, 8);
    // The new header lies at the same offset as the dropped one, so the header pointer now reads
    // index 1 and handle 2.
    EXPECT_EQ(1u, recordFormatRead<hkUint32>(header, 12));
    EXPECT_EQ(2u, recordFormatRead<hkUint32>(header, 8));
    EXPECT_EQ(recordFormatInstance(2), table[1].constraintInstance);
}

TEST(JacobianRecordFormatTest, SkipRecordCarriesItsCount) {
    JacobianStreamBuilder stream;
    hkUint8* cursor = stream.bytes();
    hkpWriteSkipRecord(cursor, 3);
    EXPECT_EQ(stream.bytes() + 16, cursor);
    EXPECT_EQ(hkpJacobianRecord::JACOBIAN_CONTINUE, stream.bytes()[0]);
    // The count and the type happen to be the same number here: byte 4 holds the count, byte 0 the
    // type.
    EXPECT_EQ(3, stream.bytes()[4]);
    // Written from 0.0, so bytes 1 to 3 are those of 2^-23.
    EXPECT_EQ(0x34000003u, recordFormatRead<hkUint32>(stream.bytes(), 0));
}
