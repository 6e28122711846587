// Every concrete class of the static class list, filled through its record with random values, arrays, strings,
// variants and pointers, goes through the copier, the checked relocation and the image check, is finished in place
// through the type-info registry, and must then equal the original member by member.
#include "Common/Base/Reflection/Catalogue/hkBaseClasses.h"
#include "Common/Base/Reflection/hkClass.h"
#include "Common/Base/Reflection/hkTypeInfo.h"
#include "Common/Base/System/Io/Writer/Array/hkArrayStreamWriter.h"
#include "Common/serialization/Copier/hkObjectCopier.h"
#include "Common/serialization/Copier/hkObjectImage.h"
#include "Common/serialization/Copier/hkRelocationInfo.h"
#include "Common/serialization/Registry/hkBuiltinTypeRegistry.h"
#include "Common/serialization/Catalogue/hkSerializationClasses.h"
#include "Common/serialization/Registry/hkTypeInfoRegistry.h"
#include "Common/serialization/ResourceDatabase/hkResourceHandle.h"
#include "support/BaseTestContext.h"

#include <cstring>
#include <deque>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using M = hkClassMember;
// Width of a pointer on the machine that runs the test. Positions inside arrays and variants are
// worked out from it, which holds because the copier in the test is given the host layout for both
// source and target.
constexpr int ROUND_TRIP_POINTER = sizeof(void*);

// Memory of the original objects: element blocks, strings and the objects that pointers lead to.
class RoundTripFiller {
public:
    // The target buffers get their full size here and are not resized later, so addresses handed
    // out by target() stay valid for the life of the filler.
    explicit RoundTripFiller(unsigned seed) : m_random(seed) {
        for (auto& target : m_targets)
            target.assign(1024, 0);
    }
    // The containers were created with new and are held by raw pointer, so the filler has to drop
    // its reference to each. An object filled here must not be used afterwards, since its arrays,
    // texts and targets go too.
    ~RoundTripFiller() {
        for (hkMemoryResourceContainer* container : m_containers)
            container->removeReference();
    }

    // Takes one chunk more than the whole chunks in the request: 20 bytes give 2 chunks, and 0
    // bytes still give 1, so the result is not null. Chunks start zeroed, so whatever the fill
    // methods skip reads as zero.
    char* newBlock(int bytes) {
        m_blocks.emplace_back(static_cast<std::size_t>(bytes) / 16 + 1);
        return reinterpret_cast<char*>(m_blocks.back().data());
    }

    // Offsets count from the start of the object, so the same walk serves a top-level object, an
    // embedded struct and an array element.
    void fillObject(char* at, const hkClass& klass, int depth) {
        for (int i = 0; i < klass.getNumMembers(); ++i)
            fillMember(at + klass.getMember(i).getOffset(), klass.getMember(i), depth);
    }

private:
    struct alignas(16) Chunk {
        char bytes[16];
    };

    // Gives 0 to below - 1. The bound must be positive because it is the divisor; enumValue
    // therefore tests for an empty enumeration before it draws.
    int random(int below) { return static_cast<int>(m_random() % static_cast<unsigned>(below)); }
    // Random bits in a real member may form a NaN, which is unequal to itself. The comparer looks
    // at bytes instead of values, so such members still compare equal.
    void randomBytes(char* at, int n) {
        for (int i = 0; i < n; ++i)
            at[i] = static_cast<char>(m_random());
    }
    // Finishing a container writes into its children, so those must be real containers.
    void* target(const hkClass* klass) {
        // Other classes, and a null class, share three zeroed buffers, so the same address can
        // turn up in several members. The comparer expects the identical address in the loaded
        // object.
        if (klass != &hkMemoryResourceContainerClass)
            return m_targets[random(3)].data();
        m_containers.push_back(new hkMemoryResourceContainer());
        return m_containers.back();
    }
    // A deque does not move its existing strings when one is added at the end, so pointers already
    // stored in objects stay valid.
    const char* text() {
        m_texts.push_back("round trip text number " + std::to_string(m_random()));
        return m_texts.back().c_str();
    }
    // Writes exactly sizeof(T) bytes, so T has to match the width of the field. Calls that store
    // counts or a bool therefore name the type explicitly.
    template <typename T> static void put(char* at, T value) { std::memcpy(at, &value, sizeof(T)); }

    // A plain enumeration gets one of its declared values. Flags get a random union: items 1, 2
    // and 4 with draws 1, 0, 1 give 5, and no hits give 0. Without a usable enumeration the value
    // is 0 to 3.
    int enumValue(const hkClassMember& member, bool flags) {
        const hkClassEnum* e = member.getEnumClass();
        if (!e || e->getNumItems() == 0)
            return random(4);
        if (!flags)
            return e->getItem(random(e->getNumItems())).getValue();
        int value = 0;
        for (int i = 0; i < e->getNumItems(); ++i)
            if (random(2))
                value |= e->getItem(i).getValue();
        return value;
    }

    // Distance between array elements of the member's subtype. The result -1 marks a subtype the
    // filler cannot produce, or a struct without a class, and makes fillMember leave that array
    // empty.
    static int elementSize(const hkClassMember& member) {
        switch (member.getSubType()) {
        case M::TYPE_POINTER:
        case M::TYPE_CSTRING:
        case M::TYPE_STRINGPTR:
        case M::TYPE_ULONG:
            return ROUND_TRIP_POINTER;
        case M::TYPE_VARIANT:
            return 2 * ROUND_TRIP_POINTER;
        case M::TYPE_STRUCT:
            return member.getClass() ? member.getClass()->getObjectSize() : -1;
        default:
            if ((member.getSubType() >= M::TYPE_BOOL && member.getSubType() <= M::TYPE_TRANSFORM) ||
                member.getSubType() == M::TYPE_HALF)
                return M::getClassMemberTypeProperties(member.getSubType()).m_size;
            return -1;
        }
    }

    void fillElement(char* at, int subtype, const hkClass* klass, int depth) {
        switch (subtype) {
        case M::TYPE_BOOL:
            // Limited to 0 and 1, because other byte patterns are not valid values of a C++ bool.
            put<hkUint8>(at, static_cast<hkUint8>(random(2)));
            return;
        case M::TYPE_POINTER:
            put(at, target(klass));
            return;
        case M::TYPE_CSTRING:
        case M::TYPE_STRINGPTR:
            put(at, text());
            return;
        // A variant is two pointers, the object and then its class. The class is the same for all
        // variants, while the object is one of the zeroed buffers.
        case M::TYPE_VARIANT:
            put(at, target(nullptr));
            put(at + ROUND_TRIP_POINTER, &hkAabbClass);
            return;
        case M::TYPE_ULONG:
            randomBytes(at, ROUND_TRIP_POINTER);
            return;
        case M::TYPE_STRUCT:
            // Going one level deeper here is what lets the array case stop recursion through
            // structs that contain arrays of structs.
            fillObject(at, *klass, depth + 1);
            return;
        default:
            randomBytes(at, M::getClassMemberTypeProperties(subtype).m_size);
        }
    }

    void fillMember(char* at, const hkClassMember& member, int depth) {
        // A C-style array size of 0 means a single member, so it is handled as one element.
        const int n = member.getCstyleArraySize() ? member.getCstyleArraySize() : 1;
        const int type = member.getType();
        if ((type >= M::TYPE_BOOL && type <= M::TYPE_TRANSFORM) || type == M::TYPE_HALF || type == M::TYPE_ULONG ||
            type == M::TYPE_POINTER || type == M::TYPE_CSTRING || type == M::TYPE_STRINGPTR ||
            type == M::TYPE_VARIANT || type == M::TYPE_STRUCT) {
            const int size = type == M::TYPE_STRUCT ? member.getClass()->getObjectSize()
                             : type == M::TYPE_VARIANT ? 2 * ROUND_TRIP_POINTER
                             : type == M::TYPE_ULONG || type == M::TYPE_POINTER || type == M::TYPE_CSTRING ||
                                     type == M::TYPE_STRINGPTR
                                 ? ROUND_TRIP_POINTER
                                 : M::getClassMemberTypeProperties(type).m_size;
            for (int e = 0; e < n; ++e)
                fillElement(at + e * size, type, member.getClass(), depth);
            return;
        }
        switch (type) {
        case M::TYPE_ENUM:
        case M::TYPE_FLAGS: {
            // The subtype of an enumeration names its storage integer. The copy takes the leading
            // bytes of an int, which on a little-endian host are the low ones, so the storage may
            // not be wider than int.
            const int storage = M::getClassMemberTypeProperties(member.getSubType()).m_size;
            for (int e = 0; e < n; ++e) {
                const int value = enumValue(member, type == M::TYPE_FLAGS);
                std::memcpy(at + e * storage, &value, static_cast<std::size_t>(storage));
            }
            return;
        }
        case M::TYPE_ARRAY:
        case M::TYPE_SIMPLEARRAY: {
            const int size = elementSize(member);
            // Yields 0 to 3 elements, and 0 for an unknown size or from depth 3 on. Structs in a
            // top-level array are filled at depth 1, those in their arrays at depth 2, and at
            // depth 3 arrays are empty, so self-containing classes end.
            const int count = size > 0 && depth < 3 ? random(4) : 0;
            char* data = count ? newBlock(count * size) : nullptr;
            for (int e = 0; e < count; ++e)
                fillElement(data + e * size, member.getSubType(), member.getClass(), depth);
            put(at, data);
            put<hkInt32>(at + ROUND_TRIP_POINTER, count);
            // A full array has a third field after pointer and count: the capacity with the top
            // bit as a flag, so 3 elements give 0x80000003. The comparer requires that flag in the
            // loaded array. A simple array ends after the count.
            if (type == M::TYPE_ARRAY)
                put<hkUint32>(at + ROUND_TRIP_POINTER + 4, static_cast<hkUint32>(count) | 0x80000000u);
            return;
        }
        // Laid out as class pointer, data pointer and count, at 0, 8 and 16 with 8-byte pointers.
        // With a count of 0 the data pointer is still set, and the comparer then does not look at
        // it.
        case M::TYPE_HOMOGENEOUSARRAY: {
            const int count = random(3);
            char* data = newBlock(count * hkAabbClass.getObjectSize());
            for (int e = 0; e < count; ++e)
                fillObject(data + e * hkAabbClass.getObjectSize(), hkAabbClass, depth + 1);
            put(at, &hkAabbClass);
            put(at + ROUND_TRIP_POINTER, data);
            put<hkInt32>(at + 2 * ROUND_TRIP_POINTER, count);
            return;
        }
        default:
            return;
        }
    }

    // The generator gives the same sequence for the same seed, so a failing class and seed can be
    // reproduced. Adding or reordering draws changes the objects that follow.
    std::mt19937 m_random;
    std::deque<std::vector<Chunk>> m_blocks;
    std::deque<std::string> m_texts;
    std::vector<char> m_targets[3];
    std::vector<hkMemoryResourceContainer*> m_containers;
};

// Compares a finished object with its original; finishing leaves loaded names and link texts not owned.
class RoundTripComparer {
public:
    // The resource classes' finish constructors mark loaded texts as not owned; other classes keep every value.
    explicit RoundTripComparer(const hkClass& top)
        : m_resetsOwnership(std::string(top.getName()) == "hkMemoryResourceHandle" ||
                            std::string(top.getName()) == "hkMemoryResourceContainer") {}

    // Applies one set of offsets to both sides, so both must be in host layout. The path grows
    // with each member, as in "Class::items::x", but carries no array index.
    void object(const char* original, const char* loaded, const hkClass& klass, const std::string& path) {
        for (int i = 0; i < klass.getNumMembers(); ++i) {
            const hkClassMember& m = klass.getMember(i);
            member(original + m.getOffset(), loaded + m.getOffset(), m, path + "::" + m.getName());
        }
    }

private:
    template <typename T> static T get(const char* at) {
        T value;
        std::memcpy(&value, at, sizeof(T));
        return value;
    }
    // Matches names that end in the 11 letters "IsAllocated" and have something before them. The
    // decision rests on the top-level class, so it also covers structs embedded in it.
    bool resetByFinish(const hkClassMember& m) const {
        const std::string name = m.getName();
        if (!m_resetsOwnership)
            return false;
        return name.size() > 11 && name.compare(name.size() - 11, 11, "IsAllocated") == 0;
    }

    void string(const char* original, const char* loaded, const std::string& path) {
        // The low bit of a string pointer can serve as an ownership mark, so it is cleared before
        // reading: 0x1001 becomes 0x1000. The loaded pointer is taken as it is.
        const char* a = reinterpret_cast<const char*>(get<hkUlong>(original) & ~hkUlong(1));
        const char* b = get<const char*>(loaded);
        // If either side is null, the pointer comparison passes only when both are. Otherwise the
        // texts are compared, not their addresses.
        if (!a || !b) {
            EXPECT_EQ(a, b) << path;
        } else {
            EXPECT_STREQ(a, b) << path;
        }
    }

    void element(const char* original, const char* loaded, int subtype, const hkClass* klass, int size,
                 const std::string& path) {
        switch (subtype) {
        case M::TYPE_CSTRING:
        case M::TYPE_STRINGPTR:
            string(original, loaded, path);
            return;
        case M::TYPE_STRUCT:
            object(original, loaded, *klass, path);
            return;
        // Pointers, variants and plain values are compared bytewise over one element, so a pointer
        // must come back with the same address.
        default:
            EXPECT_EQ(std::memcmp(original, loaded, static_cast<std::size_t>(size)), 0) << path;
        }
    }

    void member(const char* original, const char* loaded, const hkClassMember& m, const std::string& path) {
        const int n = m.getCstyleArraySize() ? m.getCstyleArraySize() : 1;
        switch (m.getType()) {
        case M::TYPE_CSTRING:
        case M::TYPE_STRINGPTR:
            for (int e = 0; e < n; ++e)
                string(original + e * ROUND_TRIP_POINTER, loaded + e * ROUND_TRIP_POINTER, path);
            return;
        case M::TYPE_STRUCT:
            for (int e = 0; e < n; ++e)
                object(original + e * m.getClass()->getObjectSize(), loaded + e * m.getClass()->getObjectSize(),
                       *m.getClass(), path);
            return;
        case M::TYPE_ARRAY:
        case M::TYPE_SIMPLEARRAY: {
            const int count = get<hkInt32>(original + ROUND_TRIP_POINTER);
            // Leaves this call on a mismatch, so the loop below cannot run past a shorter loaded
            // array. The caller goes on with the next member.
            ASSERT_EQ(get<hkInt32>(loaded + ROUND_TRIP_POINTER), count) << path;
            if (m.getType() == M::TYPE_ARRAY) {
                EXPECT_NE(get<hkUint32>(loaded + ROUND_TRIP_POINTER + 4) & 0x80000000u, 0u) << path << " owned";
            }
            // Must agree with the element sizes the filler used. Subtypes the filler cannot
            // produce have a count of 0, so their size goes unused.
            const int size = m.getSubType() == M::TYPE_STRUCT ? m.getClass()->getObjectSize()
                             : m.getSubType() == M::TYPE_VARIANT
                                 ? 2 * ROUND_TRIP_POINTER
                             : m.getSubType() == M::TYPE_POINTER || m.getSubType() == M::TYPE_CSTRING ||
                                     m.getSubType() == M::TYPE_STRINGPTR || m.getSubType() == M::TYPE_ULONG
                                 ? ROUND_TRIP_POINTER
                                 : M::getClassMemberTypeProperties(m.getSubType()).m_size;
            const char* a = get<const char*>(original);
            const char* b = get<const char*>(loaded);
            for (int e = 0; e < count; ++e)
                element(a + e * size, b + e * size, m.getSubType(), m.getClass(), size, path);
            return;
        }
        case M::TYPE_HOMOGENEOUSARRAY: {
            EXPECT_EQ(get<const hkClass*>(original), get<const hkClass*>(loaded)) << path;
            const int count = get<hkInt32>(original + 2 * ROUND_TRIP_POINTER);
            ASSERT_EQ(get<hkInt32>(loaded + 2 * ROUND_TRIP_POINTER), count) << path;
            const hkClass& klass = *get<const hkClass*>(original);
            for (int e = 0; e < count; ++e)
                object(get<const char*>(original + ROUND_TRIP_POINTER) + e * klass.getObjectSize(),
                       get<const char*>(loaded + ROUND_TRIP_POINTER) + e * klass.getObjectSize(), klass, path);
            return;
        }
        case M::TYPE_BOOL:
            // The original holds a random 0 or 1 here, so the loaded value is checked against 0
            // instead. Other bools fall through to the byte comparison.
            if (resetByFinish(m)) {
                EXPECT_EQ(*loaded, 0) << path;
                return;
            }
            [[fallthrough]];
        default: {
            const int size = m.getType() == M::TYPE_POINTER || m.getType() == M::TYPE_ULONG ||
                                     m.getType() == M::TYPE_FUNCTIONPOINTER
                                 ? ROUND_TRIP_POINTER * n
                             : m.getType() == M::TYPE_VARIANT ? 2 * ROUND_TRIP_POINTER * n
                                                              : m.getSizeInBytes();
            // A negative size would become a huge length in the cast, so nothing is compared then.
            // Padding between members is never looked at.
            if (size > 0) {
                EXPECT_EQ(std::memcmp(original, loaded, static_cast<std::size_t>(size)), 0) << path;
            }
        }
        }
    }

    bool m_resetsOwnership;
};

// Matched by exact class name. A class listed here is not counted, so changing this set also
// changes the total expected at the end of the test.
const std::set<std::string> roundTripAbstract = {"hkBaseObject",  "hkLocalFrame",       "hkResourceBase",
                                                  "hkResourceContainer", "hkResourceHandle", "hkMeshMaterial",
                                                  "hkMeshShape",   "hkMeshVertexBuffer"};

} // namespace

class ObjectRoundTripTest : public BaseTestContext {};

TEST_F(ObjectRoundTripTest, EveryStaticClassComesBackEqual) {
    hkTypeInfoRegistry* registry = new hkTypeInfoRegistry();
    // Both static lists end with a null entry. The type infos have to be registered before the
    // first image is finished, because finishing looks them up.
    for (const hkTypeInfo* const* t = hkBuiltinTypeRegistry::StaticLinkedTypeInfos; *t; ++t)
        registry->registerTypeInfo(*t);
    hkObjectCopier* copier =
        new hkObjectCopier(hkStructureLayout::HostLayoutRules, hkStructureLayout::HostLayoutRules);

    int copied = 0;
    for (const hkClass* const* c = hkBuiltinTypeRegistry::StaticLinkedClasses; *c; ++c) {
        const hkClass& klass = **c;
        if (roundTripAbstract.count(klass.getName()))
            continue;
        SCOPED_TRACE(klass.getName());
        for (unsigned seed = 0; seed < 4; ++seed) {
            // Keeps seeds apart between classes and rounds: the class at count 5 in round 2 gets 2
            // * 7919 + 5 = 15843. The filler must outlive the comparison, which follows pointers
            // into its memory.
            RoundTripFiller filler(seed * 7919u + static_cast<unsigned>(copied));
            char* original = filler.newBlock(klass.getObjectSize());
            filler.fillObject(original, klass, 0);

            hkArray<char> image;
            hkRelocationInfo relocations;
            {
                // The writer borrows the image array, and its reference is released before the
                // array is read.
                hkArrayStreamWriter* writer = new hkArrayStreamWriter(&image, hkArrayStreamWriter::ARRAY_BORROW);
                ASSERT_EQ(copier->copyObject(original, klass, writer, klass, relocations), HK_SUCCESS);
                writer->removeReference();
            }
            ASSERT_EQ(image.getSize() % 16, 0);
            // Works on the image in place with the relocations recorded by this copy. The array
            // must not grow afterwards, since moving its buffer would leave pointers into it
            // stale.
            ASSERT_EQ(hkObjectImage::finish(image.begin(), image.getSize(), 0, klass, relocations, *registry),
                      HK_SUCCESS);
            RoundTripComparer(klass).object(original, image.begin(), klass, klass.getName());
        }
        ++copied;
    }
    // Counts classes, not seeds, so a class dropped from the static list is noticed. Adding a
    // concrete class means raising this number.
    EXPECT_EQ(copied, 107);
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(reports().empty()) << reports().front().text;
    copier->removeReference();
    registry->removeReference();
}
