// The reflected member walk behind content statistics, one member kind per row, against a recording collector;
// the size texts; the own-object report.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Reflection/hkClass.h"
#include "Common/Base/Reflection/hkVariant.h"
#include "Common/serialization/Registry/hkVtableClassRegistry.h"
#include "support/BaseTestContext.h"
#include "support/RecordingStatisticsCollector.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using M = hkClassMember;

// Builds a class record from the parts these tests rely on; the other constructor arguments stay
// null or zero.
hkClass statisticsRecord(const char* name, const hkClass* parent, int size, int interfaces,
                         const hkClassMember* members, int numMembers) {
    return hkClass(name, parent, size, nullptr, interfaces, nullptr, 0, members, numMembers, nullptr, nullptr, 0, 0);
}

// Measures the offset on a live object, because offsetof is only conditionally supported for types
// that are not standard-layout, such as the holder below with its base class.
template <typename T, typename F> int statisticsOffsetIn(const T& object, const F& field) {
    return static_cast<int>(reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&object));
}

// The 8 bytes are the vtable pointer, which is why the members of the derived record start at
// offset 8.
const hkClass statisticsBaseObjectClass = statisticsRecord("hkBaseObject", nullptr, 8, 1, nullptr, 0);
const hkClassMember statisticsReferencedMembers[] = {
    {"memSizeAndFlags", nullptr, nullptr, M::TYPE_UINT16, M::TYPE_VOID, 0, M::SERIALIZE_IGNORED, 8},
    {"referenceCount", nullptr, nullptr, M::TYPE_INT16, M::TYPE_VOID, 0, M::SERIALIZE_IGNORED, 10}};
const hkClass statisticsReferencedClass =
    statisticsRecord("hkReferencedObject", &statisticsBaseObjectClass, 16, 0, statisticsReferencedMembers, 2);

struct StatisticsChild : public hkReferencedObject {
    const char* name = nullptr;
};
const hkClassMember statisticsChildMembers[] = {{"name", nullptr, nullptr, M::TYPE_CSTRING, M::TYPE_VOID, 0, 0, 16}};
// The name lies at 16, right behind the 16-byte base, and brings the size to 24. These numbers are
// written by hand for 8-byte pointers and have to follow any change to the struct.
const hkClass statisticsChildClass =
    statisticsRecord("StatisticsChild", &statisticsReferencedClass, 24, 0, statisticsChildMembers, 1);
// The same objects described without their name member.
const hkClass statisticsAnonymousChildClass =
    statisticsRecord("AnonymousChild", &statisticsReferencedClass, 24, 0, nullptr, 0);

// Without pointers it owns no further memory, so an array of these is reported as storage alone.
// StatisticsLabelled is the opposite case: its string makes each element a child of its own.
struct StatisticsPlain {
    hkInt32 a;
    float b;
};
const hkClassMember statisticsPlainMembers[] = {{"a", nullptr, nullptr, M::TYPE_INT32, M::TYPE_VOID, 0, 0, 0},
                                                {"b", nullptr, nullptr, M::TYPE_REAL, M::TYPE_VOID, 0, 0, 4}};
const hkClass statisticsPlainClass = statisticsRecord("StatisticsPlain", nullptr, 8, 0, statisticsPlainMembers, 2);

struct StatisticsLabelled {
    const char* label;
};
const hkClassMember statisticsLabelledMembers[] = {{"label", nullptr, nullptr, M::TYPE_CSTRING, M::TYPE_VOID, 0, 0, 0}};
const hkClass statisticsLabelledClass =
    statisticsRecord("StatisticsLabelled", nullptr, 8, 0, statisticsLabelledMembers, 1);

// Every member kind the walk knows, each reached by a one-member record below.
struct StatisticsHolder : public hkReferencedObject {
    hkArray<float> owned;
    float buffer[2] = {1, 2};
    // Wraps buffer with size and capacity 2 instead of allocating, which makes it the array that
    // is not owned.
    hkArray<float> unowned{buffer, 2, 2};
    hkArray<hkInt32> enums;
    hkArray<StatisticsChild*> children;
    hkArray<StatisticsPlain> plains;
    hkArray<StatisticsLabelled> labelled;
    hkArray<const char*> texts;
    const char* text = "hello";
    const char* texts2[2] = {nullptr, "ab"};
    // Holds a string address whose lowest bit serves as a flag; an integer, since the value is not
    // the string's address while the bit is set.
    hkUlong flaggedText = 0;
    StatisticsPlain plain = {1, 2};
    StatisticsChild* single = nullptr;
    StatisticsPlain* plainPointer = nullptr;
    hkInt32 simple[3] = {1, 2, 3};
    // Lays out pointer and count the way the walk reads a simple array. The homogeneous array
    // after it has the element class in front of them.
    struct {
        const hkInt32* data;
        int count;
    } simpleArray = {simple, 3};
    struct {
        const hkClass* klass;
        const void* data;
        int count;
    } homogeneous = {&statisticsPlainClass, nullptr, 2};
    hkVariant variant = {nullptr, &statisticsPlainClass};
};

struct StatisticsCase {
    const char* what;
    hkClassMember member;
    bool reportUnowned;
    std::vector<std::string> expected;
};

std::string allocatedOf(int nbytes) {
    // Asks the allocator what it reserves for a block of this size, so the expected texts follow
    // its rounding instead of repeating it.
    return std::to_string(hkMemory::getInstance().getAllocatedSize(nbytes));
}

} // namespace

class ContentStatisticsTest : public BaseTestContext {};

TEST_F(ContentStatisticsTest, WalkReportsEachMemberKindByItsRule) {
    StatisticsHolder h;
    // The holder receives bare addresses of these objects, and of pointed and elements further
    // down, so they have to live until the walks are done.
    StatisticsChild first, second, third;
    first.name = "first";
    // Brings out the fallback for a missing name: this child is expected as "ref unnamed".
    third.name = nullptr;
    h.owned.pushBack(1);
    h.owned.pushBack(2);
    // Three floats use 12 bytes, while the expected 16 allocated bytes are room for four, left by
    // growing one push at a time.
    h.owned.pushBack(3);
    h.enums.pushBack(1);
    h.children.pushBack(&first);
    // The null pointer must yield no line and must not end the loop, as third still has to be
    // reported after it.
    h.children.pushBack(nullptr);
    h.children.pushBack(&third);
    h.plains.pushBack({1, 2});
    h.labelled.pushBack({"x"});
    // An element is listed as embedded even if its string is null, so two obj lines are expected
    // for this array.
    h.labelled.pushBack({nullptr});
    h.texts.pushBack("abc");
    h.texts.pushBack(nullptr);
    static const char flagged[] = "flagged";
    // The expected 8 bytes are seven letters and the terminator. Reading with the flag bit still
    // set would start one letter late and count 7.
    h.flaggedText = reinterpret_cast<hkUlong>(flagged) | 1;
    h.single = &second;
    StatisticsPlain pointed = {3, 4};
    h.plainPointer = &pointed;
    StatisticsPlain elements[2] = {{1, 1}, {2, 2}};
    h.homogeneous.data = elements;
    h.variant.m_object = &pointed;

    // Describes a field of h as a member of any chosen kind. Since type and class are free, the
    // same storage can appear in several rows: children is described with a class that has a name
    // member, with one that has none, and with no class at all.
    auto row = [&](const char* name, const hkClass* klass, M::Type type, M::Type subtype, const auto& field,
                   int flags = 0, int arraySize = 0) {
        return hkClassMember(name, klass, nullptr, type, subtype, arraySize, flags, statisticsOffsetIn(h, field));
    };
    // A chunk line gives kind, name, used bytes and allocated bytes. For children that is 3
    // pointers of 8 bytes, 24 used, and a capacity of 4, 32 allocated. A ref line marks a
    // pointed-to object with a vtable, an obj line names the class of a plain or embedded one, and
    // push and pop enclose a group.
    const StatisticsCase cases[] = {
        {"an owned array: used and allocated bytes",
         row("owned", nullptr, M::TYPE_ARRAY, M::TYPE_REAL, h.owned),
         false,
         {"chunk 3 owned 12 16"}},
        {"an array not owned is skipped", row("unowned", nullptr, M::TYPE_ARRAY, M::TYPE_REAL, h.unowned), false, {}},
        {"unless the collector asks for it",
         row("unowned", nullptr, M::TYPE_ARRAY, M::TYPE_REAL, h.unowned),
         true,
         {"chunk 3 unowned 8 8"}},
        {"an enum array has no element size", row("enums", nullptr, M::TYPE_ARRAY, M::TYPE_ENUM, h.enums), true, {}},
        {"nor has a void array", row("enums", nullptr, M::TYPE_ARRAY, M::TYPE_VOID, h.enums), false, {}},
        {"pointers: a group, the storage as \"array\", children by their name member",
         row("children", &statisticsChildClass, M::TYPE_ARRAY, M::TYPE_POINTER, h.children),
         false,
         {"push children", "chunk 3 array 24 32", "ref first", "ref unnamed", "pop"}},
        {"pointers of a class without a name member take the array's name",
         row("children", &statisticsAnonymousChildClass, M::TYPE_ARRAY, M::TYPE_POINTER, h.children),
         false,
         {"push children", "chunk 3 array 24 32", "ref children", "ref children", "pop"}},
        {"pointers of no known class report no children",
         row("children", nullptr, M::TYPE_ARRAY, M::TYPE_POINTER, h.children),
         false,
         {"push children", "chunk 3 array 24 32", "pop"}},
        {"plain structs report only their storage",
         row("plains", &statisticsPlainClass, M::TYPE_ARRAY, M::TYPE_STRUCT, h.plains),
         false,
         {"chunk 3 plains 8 8"}},
        {"structs owning memory are embedded children",
         row("labelled", &statisticsLabelledClass, M::TYPE_ARRAY, M::TYPE_STRUCT, h.labelled),
         false,
         {"chunk 3 labelled 16 16", "obj StatisticsLabelled labelled embedded",
          "obj StatisticsLabelled labelled embedded"}},
        {"strings of an array",
         row("texts", nullptr, M::TYPE_ARRAY, M::TYPE_CSTRING, h.texts),
         false,
         {"chunk 3 texts 16 16", "chunk 1 texts 4 " + allocatedOf(4)}},
        {"a string: its length and terminator",
         row("text", nullptr, M::TYPE_CSTRING, M::TYPE_VOID, h.text),
         false,
         {"chunk 1 text 6 " + allocatedOf(6)}},
        {"a fixed array of strings skips the null ones",
         row("texts2", nullptr, M::TYPE_CSTRING, M::TYPE_VOID, h.texts2, 0, 2),
         false,
         {"chunk 1 texts2 3 " + allocatedOf(3)}},
        {"a string pointer's flag bit is no part of the address",
         row("flagged", nullptr, M::TYPE_STRINGPTR, M::TYPE_VOID, h.flaggedText),
         false,
         {"chunk 1 flagged 8 " + allocatedOf(8)}},
        {"a member not owned is skipped",
         row("text", nullptr, M::TYPE_CSTRING, M::TYPE_VOID, h.text, M::NOT_OWNED),
         false,
         {}},
        {"an embedded struct",
         row("plain", &statisticsPlainClass, M::TYPE_STRUCT, M::TYPE_VOID, h.plain),
         false,
         {"obj StatisticsPlain plain embedded"}},
        {"a pointer to an object with a vtable",
         row("single", &statisticsChildClass, M::TYPE_POINTER, M::TYPE_STRUCT, h.single),
         false,
         {"ref single"}},
        {"a pointer to a plain object",
         row("plainPointer", &statisticsPlainClass, M::TYPE_POINTER, M::TYPE_STRUCT, h.plainPointer),
         false,
         {"obj StatisticsPlain plainPointer"}},
        {"a simple array",
         row("simple", nullptr, M::TYPE_SIMPLEARRAY, M::TYPE_INT32, h.simpleArray),
         false,
         {"push simple", "chunk 3 simple 12 12", "pop"}},
        {"a homogeneous array: each element of its class",
         row("homogeneous", nullptr, M::TYPE_HOMOGENEOUSARRAY, M::TYPE_VOID, h.homogeneous),
         false,
         {"push homogeneous", "chunk 3 homogeneous 16 16", "obj StatisticsPlain homogeneous embedded",
          "obj StatisticsPlain homogeneous embedded", "pop"}},
        {"a variant",
         row("variant", nullptr, M::TYPE_VARIANT, M::TYPE_VOID, h.variant),
         false,
         {"obj StatisticsPlain variant"}},
        {"plain values report nothing", row("simple", nullptr, M::TYPE_INT32, M::TYPE_VOID, h.simple, 0, 3), true, {}},
    };
    for (const StatisticsCase& c : cases) {
        // A new collector for each case, so that neither the recorded lines nor the setting for
        // unowned arrays reach the next one.
        RecordingStatisticsCollector collector;
        collector.setReportUnownedArrays(c.reportUnowned);
        // With no parent and a single member, whatever is recorded can be put down to that member.
        const hkClass oneMember = statisticsRecord("Holder", nullptr, 0, 0, &c.member, 1);
        // Takes the whole holder as the object, because the member's offset was measured from its
        // start.
        collector.calcMemberStatistics(&h, oneMember);
        EXPECT_EQ(collector.m_lines, c.expected) << c.what;
    }
}

TEST_F(ContentStatisticsTest, ReferencedObjectWalksItsClassThenEachAncestor) {
    StatisticsChild child;
    child.name = "abc";
    RecordingStatisticsCollector collector;
    // These three calls have nothing to report: the members of the referenced object are marked as
    // ignored, a null class gives nothing to walk, and the anonymous record adds no members to
    // those of its ancestors.
    child.calcContentStatistics(&collector, &statisticsReferencedClass);
    child.calcContentStatistics(&collector, nullptr);
    child.calcContentStatistics(&collector, &statisticsAnonymousChildClass);
    EXPECT_TRUE(collector.m_lines.empty());
    // The collector is still empty here, so the one line expected comes from this call. It stems
    // from the child's own name member, 3 letters plus the terminator, and the ancestors add none.
    child.calcContentStatistics(&collector, &statisticsChildClass);
    EXPECT_EQ(collector.m_lines, std::vector<std::string>{"chunk 1 name 4 " + allocatedOf(4)});
}

TEST_F(ContentStatisticsTest, SizeTextsTakeTheirFourForms) {
    // The sizes sit at the borders between the forms: bytes below 1024, one decimal below 10 Kb,
    // whole Kb below 1 Mb, two decimals from there on. 10239 / 1024 = 9.999 is rounded to 10.0,
    // whereas 1048575 / 1024 = 1023.999 is cut to 1023, so the whole form truncates.
    const struct {
        int size;
        const char* text;
    } cases[] = {{1023, "1023 Bytes"}, {1024, "1.0 Kb"},     {10239, "10.0 Kb"}, {10240, "10 Kb"},
                 {1048575, "1023 Kb"}, {1048576, "1.00 Mb"}, {0, "0 Bytes"}};
    for (const auto& c : cases) {
        char text[32];
        const int length = hkStatisticsCollector::getSizeText(c.size, text, sizeof(text));
        EXPECT_STREQ(text, c.text) << c.size;
        // The returned length leaves out the terminator.
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.text)));
    }
    EXPECT_STREQ(hkStatisticsCollector::getChunkKindLabel(2), "Alloc'd");
    EXPECT_STREQ(hkStatisticsCollector::getChunkKindLabel(7), "Unknown");
}

TEST_F(ContentStatisticsTest, OwnObjectReportsItsAllocatedSize) {
    StatisticsChild onStack;
    auto* onHeap = new StatisticsChild();
    hkVtableClassRegistry registry;
    // Reads the vtable pointer from the start of the object, as the registry finds a class by it.
    // One entry serves both objects because they have the same type.
    registry.registerVtable(*reinterpret_cast<void* const*>(&onStack), &statisticsChildClass);
    RecordingStatisticsCollector collector(&registry);
    collector.addOwnObjectChunk("heap", onHeap, 0);
    // An object that was not allocated by new is expected with sizes 0 and 0. Once unowned memory
    // is asked for, the same call reports the 24 bytes of its class record instead.
    collector.addOwnObjectChunk("stack", &onStack, 0);
    collector.setReportUnownedArrays(true);
    collector.addOwnObjectChunk("stack", &onStack, 0);
    collector.addOwnObjectChunk("skipped", onHeap, hkStatisticsCollector::SKIP_OWN_OBJECT);
    // The class is passed directly, and the expected 8 bytes are its size; they do not depend on
    // the object at the address, which is the collector itself.
    collector.addOwnObjectChunk("plain", statisticsPlainClass, &collector, 0);
    // The size noted in the object when it was allocated. It has to be read before removeReference
    // gives the object up.
    const int heapSize = onHeap->memSizeAndFlags;
    EXPECT_EQ(collector.m_lines,
              (std::vector<std::string>{"chunk 0 heap " + std::to_string(heapSize) + " " + allocatedOf(heapSize),
                                        "chunk 0 stack 0 0", "chunk 0 stack 24 " + allocatedOf(24),
                                        "chunk 0 plain 8 " + allocatedOf(8)}));
    // Both the address and the registered vtable lead to the record, so the lookup must return
    // that same record and not an equal copy.
    EXPECT_EQ(collector.getClassOf(&onStack), &statisticsChildClass);
    onHeap->removeReference();
}
