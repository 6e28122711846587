// The object copier's images for this build and for other platforms, the relocation record's checked application,
// and the check that an image from outside is sound before anything in it is finished.
#include "Common/Base/Reflection/Catalogue/hkBaseClasses.h"
#include "Common/Base/Reflection/hkClass.h"
#include "Common/Base/Reflection/hkTypeInfo.h"
#include "Common/Base/System/Io/Writer/Array/hkArrayStreamWriter.h"
#include "Common/Base/Types/Geometry/LocalFrame/hkLocalFrame.h"
#include "Common/serialization/Copier/hkObjectCopier.h"
#include "Common/serialization/Copier/hkObjectImage.h"
#include "Common/serialization/Copier/hkRelocationInfo.h"
#include "Common/serialization/Registry/hkBuiltinTypeRegistry.h"
#include "Common/serialization/Registry/hkTypeInfoRegistry.h"
#include "support/BaseTestContext.h"
#include "support/ClassGraphCopy.h"

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace {

using M = hkClassMember;
// Drives the object copier with class descriptions and compares the bytes it writes with values
// worked out beforehand. copy() leaves an image in imageStore and its pointer records in
// relocationStore, and the tests then read fields back at offsets taken from the target class. The
// last test goes one step further and passes image and record to hkObjectImage::finish, first in
// spoiled versions and then unspoiled. Both stores live from SetUp to TearDown and are shared by
// the copies within a test. The first number of the layout rules is the pointer size in bytes.
constexpr hkStructureLayout::LayoutRules COPIER_RULES_32 = {4, 1, 0, 1};
constexpr hkStructureLayout::LayoutRules COPIER_RULES_BIG = {8, 0, 1, 1};

// A class of writable rows laid out for this build.
struct CopierFixtureClass {
    // The rows give no offsets; computeMemberOffsetsInplace fills them in afterwards. klass holds
    // the address of the member vector's storage, so a copied fixture would still point into the
    // original.
    CopierFixtureClass(const char* name, std::vector<hkClassMember> rows, const void* defaults = nullptr)
        : members(std::move(rows)), klass(name, nullptr, 0, nullptr, 0, nullptr, 0, members.data(),
                                          static_cast<int>(members.size()), defaults, nullptr, 0, 0) {
        hkStructureLayout().computeMemberOffsetsInplace(klass);
    }
    int offset(const char* name) const { return klass.getMemberByName(name)->getOffset(); }
    // Has to stay ahead of klass: fields are initialised in order of declaration, and klass takes
    // members.data() in its initialiser.
    std::vector<hkClassMember> members;
    hkClass klass;
};

} // namespace

class ObjectCopierTest : public BaseTestContext {
public:
    // Copies source into a fresh stream; the image and its relocations stay with the test.
    int copy(const void* source, const hkClass& sourceClass, const hkClass& targetClass,
             const hkStructureLayout::LayoutRules& targetRules, int flags = 0) {
        // Only the image is emptied. Relocation entries from an earlier copy are not cleared here,
        // so a test that copies repeatedly must see to them itself.
        imageStore->clear();
        // The writer borrows the array, so the bytes are still there for the test after the writer
        // is released.
        hkArrayStreamWriter* writer = new hkArrayStreamWriter(&*imageStore, hkArrayStreamWriter::ARRAY_BORROW);
        hkObjectCopier* copier = new hkObjectCopier(hkStructureLayout::HostLayoutRules, targetRules, flags);
        EXPECT_EQ(copier->copyObject(source, sourceClass, writer, targetClass, *relocationStore), HK_SUCCESS);
        copier->removeReference();
        writer->removeReference();
        return imageStore->getSize();
    }
    template <typename T> T at(int offset) const {
        T value;
        // Copies bytes out because a field in a foreign layout need not be aligned for this build.
        // The offset is not checked against the image size.
        std::memcpy(&value, imageStore->begin() + offset, sizeof(T));
        return value;
    }
    std::vector<hkUint32> errorIds() const {
        std::vector<hkUint32> ids;
        for (const RecordingError::Report& report : reports())
            if (report.kind == hkError::MESSAGE_ERROR)
                ids.push_back(report.id);
        return ids;
    }

    // Both take thread memory, which exists between SetUp and TearDown only.
    void SetUp() override {
        BaseTestContext::SetUp();
        imageStore.emplace();
        relocationStore.emplace();
    }
    void TearDown() override {
        // Frees both stores while the thread memory they came from still exists; the base class
        // call therefore comes last.
        imageStore.reset();
        relocationStore.reset();
        BaseTestContext::TearDown();
    }

    std::optional<hkArray<char>> imageStore;
    std::optional<hkRelocationInfo> relocationStore;
};

TEST_F(ObjectCopierTest, OtherByteOrderReversesEachValue) {
    CopierFixtureClass swapped("Swapped", {{"a", nullptr, nullptr, M::TYPE_INT16, M::TYPE_VOID, 0, 0, 0},
                                           {"b", nullptr, nullptr, M::TYPE_INT32, M::TYPE_VOID, 0, 0, 0},
                                           {"c", nullptr, nullptr, M::TYPE_REAL, M::TYPE_VOID, 0, 0, 0},
                                           {"d", nullptr, nullptr, M::TYPE_UINT64, M::TYPE_VOID, 0, 0, 0},
                                           {"v", nullptr, nullptr, M::TYPE_VECTOR4, M::TYPE_VOID, 0, 0, 0}});
    // a sits at 0, b at 4, c at 8, d at 16 and v at 32; the 16-byte alignment of v rounds the
    // layout to 48.
    ASSERT_EQ(swapped.klass.getObjectSize(), 48);
    alignas(16) unsigned char source[48] = {};
    const hkInt16 a = 0x0102;
    const hkInt32 b = 0x03040506;
    const float c = 1.0f; // 0x3F800000
    const hkUint64 d = 0x0708090A0B0C0D0Eull;
    const float v[4] = {2.0f, -2.0f, 0.5f, 0.0f};
    std::memcpy(source + 0, &a, 2);
    std::memcpy(source + 4, &b, 4);
    std::memcpy(source + 8, &c, 4);
    std::memcpy(source + 16, &d, 8);
    std::memcpy(source + 32, v, 16);

    ASSERT_EQ(copy(source, swapped.klass, swapped.klass, COPIER_RULES_BIG), 48);
    // Reversal goes value by value: the vector is four floats turned round in their own places, so
    // 2.0f (0x40000000) gives 40 00 00 00 at byte 32. The gaps at 2, 12 and 24 are zero.
    const unsigned char expected[48] = {0x01, 0x02, 0, 0, 0x03, 0x04, 0x05, 0x06, 0x3F, 0x80, 0, 0, 0, 0, 0, 0,
                                        0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0x40, 0, 0, 0, 0xC0, 0, 0, 0, 0x3F, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(imageStore->begin(), expected, 48), 0);
}

TEST_F(ObjectCopierTest, LocalFrameForFourBytePointers) {
    // Lays the class out afresh for 4-byte pointers; offsets must be taken from this copy, since
    // those of hkSimpleLocalFrameClass belong to the host.
    ClassGraphCopy narrow(hkSimpleLocalFrameClass, COPIER_RULES_32);
    const hkClass& target = narrow.root();
    ASSERT_EQ(target.getObjectSize(), 112);
    const int children = target.getMemberByName("children")->getOffset();
    EXPECT_EQ(children, 80);

    hkSimpleLocalFrame frame, first, second;
    frame.name = "frame";
    frame.children.pushBack(&first);
    frame.children.pushBack(&second);
    const int length = copy(&frame, hkSimpleLocalFrameClass, target, COPIER_RULES_32);
    // The children belong to the stack here: the frame must not release them.
    frame.children.clear();

    EXPECT_EQ(length % 16, 0);
    // With 4-byte pointers the array is a pointer, a count and a capacity word at +0, +4 and +8.
    // The pointer is written as null, and the last word joins the capacity 2 with flags in its two
    // highest bits.
    EXPECT_EQ(at<hkUint32>(children), 0u);
    EXPECT_EQ(at<hkInt32>(children + 4), 2);
    EXPECT_EQ(at<hkUint32>(children + 8), 2u | 0xC0000000u);
    // The elements follow the body as 4-byte nulls, each fixed up to its frame; the name is a local string.
    ASSERT_EQ(relocationStore->m_global.getSize(), 2);
    EXPECT_EQ(relocationStore->m_global[0].m_toAddress, &first);
    EXPECT_EQ(relocationStore->m_global[1].m_fromOffset - relocationStore->m_global[0].m_fromOffset, 4);
    // The local record ties the offset of the field to the offset of the text, both counted from
    // the start of the image.
    const hkRelocationInfo::Local* name = relocationStore->findLocal(target.getMemberByName("name")->getOffset());
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(imageStore->begin() + name->m_toOffset, "frame");
}

namespace {

// Names shared by both versions have different numbers, so copying the number would show: FAST is
// 2 here and 5 in the target, and SLOW has no counterpart.
const hkClassEnumItem copierSourceModeItems[] = {{0, "OFF"}, {1, "SLOW"}, {2, "FAST"}};
const hkClassEnumItem copierTargetModeItems[] = {{5, "FAST"}, {7, "OFF"}};
const hkClassEnum copierSourceMode("Mode", copierSourceModeItems, 3);
const hkClassEnum copierTargetMode("Mode", copierTargetModeItems, 2);
// The bits move as well: B goes from 2 to 1 and C from 4 to 8, A has no match, and HIGH needs the
// target's 16-bit storage.
const hkClassEnumItem copierSourceBitsItems[] = {{1, "A"}, {2, "B"}, {4, "C"}};
const hkClassEnumItem copierTargetBitsItems[] = {{1, "B"}, {8, "C"}, {0x100, "HIGH"}};
const hkClassEnum copierSourceBits("Bits", copierSourceBitsItems, 3);
const hkClassEnum copierTargetBits("Bits", copierTargetBitsItems, 3);

// Mirrors the source rows in memory. The homogeneous array is one row but takes the last fields
// together: class, data and count.
struct CopierSource {
    hkInt8 mode[2];
    hkUint8 bits;
    hkInt32 retyped;
    hkArray<hkInt32> ignoredArray;
    hkReal ignoredReal;
    hkUlong word;
    hkClass* homogeneousClass;
    void* homogeneousData;
    hkInt32 homogeneousCount;
};

// The offsets come first, one per target member in row order, and the values they point at follow.
// Eight 4-byte offsets take 32 bytes, so missing lies at 32, retyped at 36 and ignoredReal at 40;
// -1 marks a member without a default.
struct CopierTargetDefaults {
    hkInt32 offsets[8];
    hkReal missing;
    hkReal retyped;
    hkReal ignoredReal;
};

} // namespace

// Members matched by name between two differing classes, each rule of the body pass in one row.
TEST_F(ObjectCopierTest, BodyPassTranslatesByName) {
    CopierFixtureClass source(
        "Copied", {{"mode", nullptr, &copierSourceMode, M::TYPE_ENUM, M::TYPE_INT8, 2, 0, 0},
                   {"bits", nullptr, &copierSourceBits, M::TYPE_FLAGS, M::TYPE_UINT8, 0, 0, 0},
                   {"retyped", nullptr, nullptr, M::TYPE_INT32, M::TYPE_VOID, 0, 0, 0},
                   {"ignoredArray", nullptr, nullptr, M::TYPE_ARRAY, M::TYPE_INT32, 0, 0, 0},
                   {"ignoredReal", nullptr, nullptr, M::TYPE_REAL, M::TYPE_VOID, 0, 0, 0},
                   {"word", nullptr, nullptr, M::TYPE_ULONG, M::TYPE_VOID, 0, 0, 0},
                   {"homogeneous", nullptr, nullptr, M::TYPE_HOMOGENEOUSARRAY, M::TYPE_VOID, 0, 0, 0}});
    // Guards the match between the rows and CopierSource; a row added to one side alone would
    // shift the fields after it.
    ASSERT_EQ(source.offset("homogeneous"), static_cast<int>(offsetof(CopierSource, homogeneousClass)));
    CopierTargetDefaults defaults = {{-1, -1, 32, 36, -1, 40, -1, -1}, 2.5f, 3.5f, 4.5f};
    CopierFixtureClass target(
        "Copied", {{"mode", nullptr, &copierTargetMode, M::TYPE_ENUM, M::TYPE_INT32, 2, 0, 0},
                   {"bits", nullptr, &copierTargetBits, M::TYPE_FLAGS, M::TYPE_UINT16, 0, 0, 0},
                   {"missing", nullptr, nullptr, M::TYPE_REAL, M::TYPE_VOID, 0, 0, 0},
                   {"retyped", nullptr, nullptr, M::TYPE_REAL, M::TYPE_VOID, 0, 0, 0},
                   {"ignoredArray", nullptr, nullptr, M::TYPE_ARRAY, M::TYPE_INT32, 0, M::SERIALIZE_IGNORED, 0},
                   {"ignoredReal", nullptr, nullptr, M::TYPE_REAL, M::TYPE_VOID, 0, M::SERIALIZE_IGNORED, 0},
                   {"word", nullptr, nullptr, M::TYPE_ULONG, M::TYPE_VOID, 0, 0, 0},
                   {"homogeneous", nullptr, nullptr, M::TYPE_HOMOGENEOUSARRAY, M::TYPE_VOID, 0, 0, 0}},
        &defaults);
    ClassGraphCopy narrow(target.klass, COPIER_RULES_32);
    const hkClass& narrowTarget = narrow.root();

    CopierSource object{};
    object.mode[0] = 2;                // FAST: 5 in the target
    object.mode[1] = 1;                // SLOW: unknown there, 0
    object.bits = 1 | 2 | 4;           // A dropped, B to 1, C to 8
    object.retyped = 99;               // a real in the target: its default
    for (hkInt32 v : {7, 8, 9})
        object.ignoredArray.pushBack(v);
    object.ignoredReal = 6.0f;
    object.word = 0x1122334455667788ull;
    object.homogeneousCount = 4;       // no class: warned and written as empty

    struct Row {
        const char* what;
        int flags;
        std::function<void(ObjectCopierTest&, const hkClass&)> check;
    };
    auto offsetOf = [](const hkClass& k, const char* n) { return k.getMemberByName(n)->getOffset(); };
    const Row rows[] = {
        {"enum by name, absent name 0, stored in the target's size", 0,
         [&](ObjectCopierTest& t, const hkClass& k) {
             EXPECT_EQ(t.at<hkInt32>(offsetOf(k, "mode")), 5);
             // The second element lies 4 bytes on, since the target stores the enum as 32 bits;
             // the result is plain 0, not OFF, which is 7 there.
             EXPECT_EQ(t.at<hkInt32>(offsetOf(k, "mode") + 4), 0);
         }},
        {"flags by name, unknown items dropped", 0,
         [&](ObjectCopierTest& t, const hkClass& k) { EXPECT_EQ(t.at<hkUint16>(offsetOf(k, "bits")), 1 | 8); }},
        {"missing or retyped member gets the default", 0,
         [&](ObjectCopierTest& t, const hkClass& k) {
             EXPECT_EQ(t.at<hkReal>(offsetOf(k, "missing")), 2.5f);
             EXPECT_EQ(t.at<hkReal>(offsetOf(k, "retyped")), 3.5f);
         }},
        {"ignored members copied without a flag", 0,
         [&](ObjectCopierTest& t, const hkClass& k) {
             EXPECT_EQ(t.at<hkInt32>(offsetOf(k, "ignoredArray") + 4), 3);
             EXPECT_EQ(t.at<hkReal>(offsetOf(k, "ignoredReal")), 6.0f);
         }},
        {"flag 2 writes zeros, an array as null, 0, 0x80000000", hkObjectCopier::FLAG_RESPECT_SERIALIZE_IGNORED,
         [&](ObjectCopierTest& t, const hkClass& k) {
             const int array = offsetOf(k, "ignoredArray");
             EXPECT_EQ(t.at<hkUint32>(array), 0u);
             EXPECT_EQ(t.at<hkInt32>(array + 4), 0);
             EXPECT_EQ(t.at<hkUint32>(array + 8), 0x80000000u);
             EXPECT_EQ(t.at<hkReal>(offsetOf(k, "ignoredReal")), 0.0f);
         }},
        {"flag 1 writes the default", hkObjectCopier::FLAG_APPLY_DEFAULT_IF_SERIALIZE_IGNORED,
         [&](ObjectCopierTest& t, const hkClass& k) { EXPECT_EQ(t.at<hkReal>(offsetOf(k, "ignoredReal")), 4.5f); }},
        {"unsigned long truncated to four bytes", 0,
         [&](ObjectCopierTest& t, const hkClass& k) { EXPECT_EQ(t.at<hkUint32>(offsetOf(k, "word")), 0x55667788u); }},
        {"homogeneous array without class is empty", 0,
         [&](ObjectCopierTest& t, const hkClass& k) { EXPECT_EQ(t.at<hkInt32>(offsetOf(k, "homogeneous") + 8), 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Reports and local relocations are left over from the previous row; uncleared reports
        // would break the count of one below.
        m_error.reports.clear();
        relocationStore->m_local.clear();
        const int length = copy(&object, source.klass, narrowTarget, COPIER_RULES_32, row.flags);
        EXPECT_EQ(length % 16, 0);
        row.check(*this, narrowTarget);
        ASSERT_EQ(reports().size(), 1u);
        EXPECT_EQ(reports()[0].id, 0xABBA5A55u);
        EXPECT_EQ(reports()[0].text, "Can't copy homogeneous array. No hkClass for Copied::homogeneous.");
    }
}

namespace {

// An object with a string and an array, copied for this build: the image the hostile cases corrupt.
struct CopierImageObject {
    // Fields must match the rows of klass in the next test: with 8-byte pointers name is at 0,
    // values at 8 and other at 24, 32 bytes in all.
    const char* name;
    hkArray<hkInt32> values;
    void* other;
};

} // namespace

TEST_F(ObjectCopierTest, HostileRecordsAndImagesAreRefused) {
    CopierFixtureClass klass("Imaged", {{"name", nullptr, nullptr, M::TYPE_CSTRING, M::TYPE_VOID, 0, 0, 0},
                                        {"values", nullptr, nullptr, M::TYPE_ARRAY, M::TYPE_INT32, 0, 0, 0},
                                        {"other", nullptr, nullptr, M::TYPE_POINTER, M::TYPE_VOID, 0, 0, 0}});
    static int otherObject;
    CopierImageObject object{"imaged", {}, &otherObject};
    object.values.pushBack(4);
    object.values.pushBack(5);
    const int length = copy(&object, klass.klass, klass.klass, hkStructureLayout::HostLayoutRules);
    const int nameField = klass.offset("name");
    const int valuesField = klass.offset("values");
    const hkRelocationInfo::Local* stringFixup = relocationStore->findLocal(nameField);
    ASSERT_NE(stringFixup, nullptr);

    hkTypeInfoRegistry* registry = new hkTypeInfoRegistry();
    // Static because the finish function below is a lambda turned into a plain function pointer
    // and cannot capture. The separate reset matters when the test runs again in one process.
    static int finishedCount;
    finishedCount = 0;
    static const hkTypeInfo imagedInfo("Imaged", [](void*, int) { ++finishedCount; }, nullptr, nullptr);
    registry->registerTypeInfo(&imagedInfo);

    struct Case {
        const char* what;
        // Receives the buffer, the size that finish will be told and the record; lowering the size
        // makes the image look cut short while the memory stays whole.
        std::function<void(hkArray<char>&, int&, hkRelocationInfo&)> spoil;
    };
    // Offsets are picked to sit just past a limit: n - 4 leaves 4 bytes for an 8-byte pointer, 4
    // misses the alignment, -8 lies before the start, n as a target is one past the last byte, and
    // a size of 16 is half of the 32-byte body.
    const Case cases[] = {
        {"relocation field at the buffer end", [](hkArray<char>&, int& n, hkRelocationInfo& r) { r.addLocal(n - 4, 0); }},
        {"relocation field beyond it", [](hkArray<char>&, int& n, hkRelocationInfo& r) { r.addGlobal(n + 64, nullptr, nullptr); }},
        {"misaligned relocation field", [](hkArray<char>&, int&, hkRelocationInfo& r) { r.addLocal(4, 0); }},
        {"negative relocation field", [](hkArray<char>&, int&, hkRelocationInfo& r) { r.addLocal(-8, 0); }},
        {"local target beyond the buffer", [](hkArray<char>&, int& n, hkRelocationInfo& r) { r.addLocal(0, n); }},
        {"unknown global kind", [](hkArray<char>&, int&, hkRelocationInfo& r) { r.m_global[0].m_kind = 7; }},
        {"image shorter than its class", [](hkArray<char>&, int& n, hkRelocationInfo&) { n = 16; }},
        {"array of 10^9 elements",
         [valuesField](hkArray<char>& b, int&, hkRelocationInfo&) {
             // Count and capacity agree, so the sheer size is what is left to object to. 10^9 is
             // below 2^30 and leaves the two flag bits at the top untouched.
             const hkInt32 huge[2] = {1000000000, static_cast<hkInt32>(1000000000u | 0x80000000u)};
             std::memcpy(b.begin() + valuesField + 8, huge, 8);
         }},
        {"array storage marked owned",
         [valuesField](hkArray<char>& b, int&, hkRelocationInfo&) { b[valuesField + 15] = 0; }},
        {"unterminated string",
         [stringFixup](hkArray<char>& b, int& n, hkRelocationInfo&) {
             n = stringFixup->m_toOffset + 3;
             std::memset(b.begin() + stringFixup->m_toOffset, 'x', 3);
         }},
        {"misaligned array storage",
         [valuesField](hkArray<char>&, int&, hkRelocationInfo& r) {
             for (hkRelocationInfo::Local& local : r.m_local)
                 if (local.m_fromOffset == valuesField)
                     local.m_toOffset += 2;
         }},
        {"fix-up onto an array's count",
         [valuesField](hkArray<char>&, int&, hkRelocationInfo& r) { r.addLocal(valuesField + 8, 0); }},
        {"two fix-ups for one field",
         [nameField](hkArray<char>&, int&, hkRelocationInfo& r) { r.addGlobal(nameField, nullptr, nullptr); }},
        {"pointer without fix-up", [nameField](hkArray<char>& b, int&, hkRelocationInfo& r) {
             // Without its record the name field has nothing to relocate it, and a non-zero byte
             // makes it a pointer that is not null either.
             r.m_local.clear();
             b[nameField] = 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hkArray<char> buffer;
        buffer.setSize(imageStore->getSize());
        std::memcpy(buffer.begin(), imageStore->begin(), imageStore->getSize());
        hkRelocationInfo record;
        for (const hkRelocationInfo::Local& local : relocationStore->m_local)
            record.addLocal(local.m_fromOffset, local.m_toOffset);
        for (const hkRelocationInfo::Global& global : relocationStore->m_global)
            record.addGlobal(global.m_fromOffset, global.m_toAddress, global.m_toClass, global.m_kind);
        int size = length;
        c.spoil(buffer, size, record);
        // Taken after the spoiling and before finish, so the comparison below shows bytes that
        // finish itself changed.
        std::vector<char> before(buffer.begin(), buffer.begin() + buffer.getSize());
        m_error.reports.clear();
        EXPECT_EQ(hkObjectImage::finish(buffer.begin(), size, 0, klass.klass, record, *registry), HK_FAILURE);
        EXPECT_EQ(errorIds().size(), 1u);
        EXPECT_EQ(std::memcmp(before.data(), buffer.begin(), before.size()), 0);
        EXPECT_EQ(finishedCount, 0);
    }

    // The sound image finishes, with every pointer in place.
    m_error.reports.clear();
    // Comes last because finish works on imageStore itself, which the cases copy from.
    ASSERT_EQ(hkObjectImage::finish(imageStore->begin(), length, 0, klass.klass, *relocationStore, *registry), HK_SUCCESS);
    EXPECT_EQ(finishedCount, 1);
    // Host layout rules were used for the copy, so the bytes can be read directly as the struct
    // once the pointers are set.
    const CopierImageObject* loaded = reinterpret_cast<const CopierImageObject*>(imageStore->begin());
    EXPECT_STREQ(loaded->name, "imaged");
    ASSERT_EQ(loaded->values.getSize(), 2);
    EXPECT_EQ(loaded->values[1], 5);
    EXPECT_EQ(loaded->other, &otherObject);
    EXPECT_TRUE(reports().empty());
    registry->removeReference();
}
