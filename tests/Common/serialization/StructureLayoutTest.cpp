// Offsets and sizes computed in place for other platforms' rules, and for this build's rules against what the
// compiler gives.
#include "Common/Base/Object/hkReferencedObject.h"
#include "Common/Base/Reflection/hkClass.h"
#include "Common/serialization/Util/hkStructureLayout.h"
#include "support/BaseTestContext.h"

#include <vector>

namespace {

using M = hkClassMember;

// The first number is the pointer size, the third turns on reuse of a base's tail padding and the
// fourth lets an empty base take no room. The cases below vary these one at a time.
constexpr hkStructureLayout::LayoutRules RULES_32 = {4, 1, 0, 1};
constexpr hkStructureLayout::LayoutRules RULES_64_NO_REUSE = {8, 1, 0, 1};

// Writable copies of a class's member rows, since the layout rewrites them.
struct LayoutFixtureClass {
    // The rows are taken by value, so several fixtures can start from one list without seeing each
    // other's offsets. The class size is passed as 0 and stays so until a layout is computed.
    LayoutFixtureClass(const char* name, const hkClass* parent, int interfaces, std::vector<hkClassMember> rows)
        : members(std::move(rows)), klass(name, parent, 0, nullptr, interfaces, nullptr, 0, members.data(),
                                          static_cast<int>(members.size()), nullptr, nullptr, 0, 0) {}
    int offset(int i) const { return members[static_cast<std::size_t>(i)].getOffset(); }
    // Must stay declared before klass: members are initialised in this order, and klass is built
    // from the address and the count of these rows.
    std::vector<hkClassMember> members;
    hkClass klass;
};

// A class derived from a polymorphic base, as g++ lays it into the base's tail padding.
struct LayoutTailPadded : public hkReferencedObject {
    hkInt32 value;
    hkUint8 flag;
};

// Offsets in an instance: offsetof is not defined for classes with a virtual table.
template <typename T, typename F> int layoutOffsetIn(const T& object, const F& field) {
    // Both arguments are references, so the addresses are those of the real object; the field must
    // belong to that same object for the difference to mean anything.
    return static_cast<int>(reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&object));
}

} // namespace

TEST(StructureLayoutTest, PlacesMembersByTheRules) {
    // A byte then a vector: the vector aligns to 16 and the size rounds to 32.
    LayoutFixtureClass byteThenVector("ByteThenVector", nullptr, 0,
                                      {{"b", nullptr, nullptr, M::TYPE_UINT8, M::TYPE_VOID, 0, 0, 0},
                                       {"v", nullptr, nullptr, M::TYPE_VECTOR4, M::TYPE_VOID, 0, 0, 0}});
    // Offsets and class size all start at 0, so the 16 and 32 checked next can only come from this
    // call.
    hkStructureLayout(RULES_32).computeMemberOffsetsInplace(byteThenVector.klass);
    EXPECT_EQ(byteThenVector.offset(1), 16);
    EXPECT_EQ(byteThenVector.klass.getObjectSize(), 32);

    // With 8-byte pointers a pointer after an int32 lands at 8; with 4-byte ones at 4.
    const std::vector<hkClassMember> intThenPointer = {{"i", nullptr, nullptr, M::TYPE_INT32, M::TYPE_VOID, 0, 0, 0},
                                                       {"p", nullptr, nullptr, M::TYPE_POINTER, M::TYPE_VOID, 0, 0, 0}};
    LayoutFixtureClass wide("Wide", nullptr, 0, intThenPointer);
    hkStructureLayout(RULES_64_NO_REUSE).computeMemberOffsetsInplace(wide.klass);
    EXPECT_EQ(wide.offset(1), 8);
    // The pointer ends at 8 + 8 = 16, already a multiple of its alignment, so the four bytes of
    // the gap after the int are the only padding.
    EXPECT_EQ(wide.klass.getObjectSize(), 16);
    LayoutFixtureClass narrow("Narrow", nullptr, 0, intThenPointer);
    hkStructureLayout(RULES_32).computeMemberOffsetsInplace(narrow.klass);
    EXPECT_EQ(narrow.offset(1), 4);
    EXPECT_EQ(narrow.klass.getObjectSize(), 8);
}

TEST(StructureLayoutTest, EmptyBaseAndTailPaddingFollowTheirBytes) {
    const hkClass emptyBase("EmptyBase", nullptr, 1, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0);
    // Only the last rule differs between the two cases. Without it the base keeps its one byte and
    // the char follows at 1; with it the char shares offset 0 with the base.
    const struct {
        hkStructureLayout::LayoutRules rules;
        int firstOffset;
    } emptyCases[] = {{{4, 1, 1, 0}, 1}, {{4, 1, 1, 1}, 0}};
    for (const auto& c : emptyCases) {
        // A fresh copy for each case, since a layout may rewrite the class it is given and both
        // cases must start from a base of size 1.
        hkClass base = emptyBase;
        LayoutFixtureClass derived("OnEmpty", &base, 0, {{"c", nullptr, nullptr, M::TYPE_CHAR, M::TYPE_VOID, 0, 0, 0}});
        hkStructureLayout(c.rules).computeMemberOffsetsInplace(derived.klass);
        EXPECT_EQ(derived.offset(0), c.firstOffset);
    }

    // A base of 5 bytes padded to 8: the derived byte goes to 5 when padding is reused, else to 8.
    const struct {
        hkStructureLayout::LayoutRules rules;
        int offset;
        int size;
    } paddingCases[] = {{{4, 1, 0, 1}, 8, 12}, {{4, 1, 1, 1}, 5, 8}};
    for (const auto& c : paddingCases) {
        // Built anew in each pass so that the second set of rules does not start from offsets and
        // sizes left by the first.
        LayoutFixtureClass base("Padded", nullptr, 0,
                                {{"i", nullptr, nullptr, M::TYPE_INT32, M::TYPE_VOID, 0, 0, 0},
                                 {"b", nullptr, nullptr, M::TYPE_UINT8, M::TYPE_VOID, 0, 0, 0}});
        LayoutFixtureClass derived("OnPadded", &base.klass, 0,
                                   {{"c", nullptr, nullptr, M::TYPE_UINT8, M::TYPE_VOID, 0, 0, 0}});
        hkStructureLayout(c.rules).computeMemberOffsetsInplace(derived.klass);
        EXPECT_EQ(derived.offset(0), c.offset);
        // Without reuse the byte ends at 8 + 1 = 9, which rounds up to 12 by the int's alignment
        // of 4. With reuse it ends at 5 + 1 = 6, which rounds up to 8.
        EXPECT_EQ(derived.klass.getObjectSize(), c.size);
        // Only the derived class was handed to the layout, so this also shows that the parent is
        // laid out along with it. Its own size stays 8 under both rules; reuse changes only where
        // the derived members begin.
        EXPECT_EQ(base.klass.getObjectSize(), 8);
    }
}

TEST(StructureLayoutTest, HostRulesMatchTheCompiler) {
    // The interface count of 1 stands for the virtual table pointer, which comes before both rows.
    // The rows are marked as not serialized but still take room, or every offset after them would
    // be wrong.
    LayoutFixtureClass referenced(
        "hkReferencedObject", nullptr, 1,
        {{"memSizeAndFlags", nullptr, nullptr, M::TYPE_UINT16, M::TYPE_VOID, 0, M::SERIALIZE_IGNORED, 0},
         {"referenceCount", nullptr, nullptr, M::TYPE_INT16, M::TYPE_VOID, 0, M::SERIALIZE_IGNORED, 0}});
    LayoutFixtureClass derived("LayoutTailPadded", &referenced.klass, 0,
                               {{"value", nullptr, nullptr, M::TYPE_INT32, M::TYPE_VOID, 0, 0, 0},
                                {"flag", nullptr, nullptr, M::TYPE_UINT8, M::TYPE_VOID, 0, 0, 0}});
    hkStructureLayout().computeMemberOffsetsInplace(derived.klass);
    // A real instance is needed because the expected offsets are measured between addresses.
    const LayoutTailPadded object{};
    EXPECT_EQ(referenced.offset(0), layoutOffsetIn(object, object.memSizeAndFlags));
    EXPECT_EQ(referenced.offset(1), layoutOffsetIn(object, object.referenceCount));
    EXPECT_EQ(referenced.klass.getObjectSize(), static_cast<int>(sizeof(hkReferencedObject)));
    // With 8-byte pointers the two 16-bit fields sit at 8 and 10 and the base rounds up to 16, yet
    // value starts at 12, inside that padding. The flag then follows at 16 and the whole class
    // rounds up to 24.
    EXPECT_EQ(derived.offset(0), layoutOffsetIn(object, object.value));
    EXPECT_EQ(derived.offset(1), layoutOffsetIn(object, object.flag));
    EXPECT_EQ(derived.klass.getObjectSize(), static_cast<int>(sizeof(LayoutTailPadded)));
}

TEST(StructureLayoutTest, EmbeddedClassesAreLaidOutFirst) {
    LayoutFixtureClass inner("Inner", nullptr, 0,
                             {{"c", nullptr, nullptr, M::TYPE_CHAR, M::TYPE_VOID, 0, 0, 0},
                              {"p", nullptr, nullptr, M::TYPE_POINTER, M::TYPE_VOID, 0, 0, 0}});
    LayoutFixtureClass outer("Outer", nullptr, 0,
                             {{"c", nullptr, nullptr, M::TYPE_CHAR, M::TYPE_VOID, 0, 0, 0},
                              {"inner", &inner.klass, nullptr, M::TYPE_STRUCT, M::TYPE_VOID, 2, 0, 0},
                              {"tail", nullptr, nullptr, M::TYPE_INT32, M::TYPE_VOID, 0, 0, 0}});
    // Inner's size is still 0 here, so it has to be laid out before Outer can place what follows
    // it. Inner becomes 16 bytes with an alignment of 8, so the array of two starts at 8 and ends
    // at 8 + 2 * 16 = 40. The tail ends at 44, and the size rounds up to 48.
    hkStructureLayout(RULES_64_NO_REUSE).computeMemberOffsetsInplace(outer.klass);
    EXPECT_EQ(inner.klass.getObjectSize(), 16);
    EXPECT_EQ(outer.offset(1), 8);
    EXPECT_EQ(outer.offset(2), 40);
    EXPECT_EQ(outer.klass.getObjectSize(), 48);
}

// The layout tests above need no fixture; this one does, to read the recorded error reports.
class StructureLayoutErrorTest : public BaseTestContext {};

TEST_F(StructureLayoutErrorTest, UnknownTypeCodeIsReportedAndTakesNoRoom) {
    // The cast forces in a code that the size lookup does not know, as damaged or foreign class
    // data might.
    const hkClassMember unknown("odd", nullptr, nullptr, static_cast<M::Type>(40), M::TYPE_VOID, 0, 0, 0);
    EXPECT_EQ(hkStructureLayout(RULES_32).getMemberSize(unknown), 0);
    // Stops the test when nothing was reported, since the next lines index the first report.
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].id, 0x50A18B58u);
    EXPECT_EQ(reports()[0].text, "Unknown class member type in structureLayout::getMemberSize().");
    // An unknown type answers -1 here but 0 for its size, so a caller must not use the alignment
    // for rounding unchecked. The call comes after the report count, so the test does not settle
    // whether it reports as well.
    EXPECT_EQ(hkStructureLayout(RULES_32).getMemberAlignment(unknown), -1);
}
