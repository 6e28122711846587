// Signatures against streams written out by hand from the class descriptions: what goes into the stream, in
// which order, and what leaves it unchanged.
#include "Common/Base/Reflection/hkClass.h"
#include "Common/Base/System/Io/Writer/Crc/hkCrc32StreamWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using M = hkClassMember;

// The little-endian stream the signature is the CRC of.
struct SignatureStream {
    // Used as a byte buffer: zero bytes are ordinary content, so its length must come from size()
    // and not from a terminator.
    std::string bytes;
    // Appends the characters without a terminator or a length, so "min" adds exactly three bytes.
    SignatureStream& text(const char* t) {
        bytes += t;
        return *this;
    }
    // Writes the low byte first and drops anything above 16 bits; 4 becomes the bytes 4 and 0.
    SignatureStream& i16(int v) {
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>((v >> 8) & 0xFF);
        return *this;
    }
    SignatureStream& i32(std::int32_t v) {
        // The cast to unsigned makes the shift well defined for negative values.
        for (int k = 0; k < 4; ++k)
            bytes += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * k)) & 0xFF);
        return *this;
    }
    // name, type, subtype, array size, flags
    SignatureStream& member(const char* name, int type, int subtype, int arraySize, int flags) {
        // The name is followed by four 16-bit fields, so "min" takes 3 + 8 = 11 bytes. The offset
        // has no place in the stream.
        return text(name).i16(type).i16(subtype).i16(arraySize).i16(flags);
    }
    // Starts from 0 and hashes the buffer in one write. Only the hand-written byte sequence is
    // checked against the class code; the CRC itself comes from the library's writer.
    hkUint32 crc() const {
        hkCrc32StreamWriter writer(0);
        writer.write(bytes.data(), static_cast<int>(bytes.size()));
        return writer.getCrc();
    }
};

const hkClassMember signatureAabbMembers[] = {{"min", nullptr, nullptr, M::TYPE_VECTOR4, M::TYPE_VOID, 0, 0, 0},
                                              {"max", nullptr, nullptr, M::TYPE_VECTOR4, M::TYPE_VOID, 0, 0, 16}};
const hkClass signatureAabb("hkAabb", nullptr, 32, nullptr, 0, nullptr, 0, signatureAabbMembers, 2, nullptr, nullptr, 0,
                            0);

const hkClassMember signatureSphereMembers[] = {{"pos", nullptr, nullptr, M::TYPE_VECTOR4, M::TYPE_VOID, 0, 0, 0}};
const hkClass signatureSphere("hkSphere", nullptr, 16, nullptr, 0, nullptr, 0, signatureSphereMembers, 1, nullptr,
                              nullptr, 0, 0);

const hkClassEnumItem signatureGizmoItems[] = {{0, "POINT"}, {1, "SPHERE"}, {2, "PLANE"}, {3, "ARROW"}};
const hkClassEnum signatureGizmoType("GizmoType", signatureGizmoItems, 4);
// "type" uses the same enumeration the class declares, so its description enters the class stream
// twice.
const hkClassMember signatureGizmoMembers[] = {
    {"visible", nullptr, nullptr, M::TYPE_BOOL, M::TYPE_VOID, 0, 0, 0},
    {"label", nullptr, nullptr, M::TYPE_CSTRING, M::TYPE_VOID, 0, 0, 8},
    {"type", nullptr, &signatureGizmoType, M::TYPE_ENUM, M::TYPE_INT8, 0, 0, 16}};
const hkClass signatureGizmo("hkGizmoAttribute", nullptr, 24, nullptr, 0, &signatureGizmoType, 1, signatureGizmoMembers,
                             3, nullptr, nullptr, 0, 0);

// The enumeration's name, then each item's name followed by its value, then the item count at the
// end. Appends to the given stream and returns it, so a caller can continue the chain.
SignatureStream& gizmoTypeStream(SignatureStream& s) {
    return s.text("GizmoType")
        .text("POINT")
        .i32(0)
        .text("SPHERE")
        .i32(1)
        .text("PLANE")
        .i32(2)
        .text("ARROW")
        .i32(3)
        .i32(4);
}

// A derived class with members left out of serialization and an embedded struct whose class has a parent.
const hkClassMember signatureBaseMembers[] = {
    {"memSizeAndFlags", nullptr, nullptr, M::TYPE_UINT16, M::TYPE_VOID, 0, M::SERIALIZE_IGNORED, 8},
    {"referenceCount", nullptr, nullptr, M::TYPE_INT16, M::TYPE_VOID, 0, M::SERIALIZE_IGNORED, 10}};
// Has an interface count of 1, which shows up as the leading 1 of its stream.
const hkClass signatureBase("Base", nullptr, 16, nullptr, 1, nullptr, 0, signatureBaseMembers, 2, nullptr, nullptr, 0,
                            0);
// Declares nothing itself and only adds a parent, so embedding it shows whether the parent's
// members are followed as well.
const hkClass signatureSphereChild("SphereChild", &signatureSphere, 16, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                   nullptr, 0, 0);
// One case for each rule: an ignored array, an ignored enum, an embedded struct array and a
// pointer to a class.
const hkClassMember signatureDerivedMembers[] = {
    {"listeners", nullptr, nullptr, M::TYPE_ARRAY, M::TYPE_POINTER, 0, M::SERIALIZE_IGNORED, 16},
    {"type", nullptr, nullptr, M::TYPE_ENUM, M::TYPE_UINT32, 0, M::SERIALIZE_IGNORED, 32},
    {"bounds", &signatureSphereChild, nullptr, M::TYPE_STRUCT, M::TYPE_VOID, 2, M::ALIGN_16, 48},
    {"owner", &signatureAabb, nullptr, M::TYPE_POINTER, M::TYPE_STRUCT, 0, 0, 80}};
const hkClass signatureDerived("Derived", &signatureBase, 96, nullptr, 0, nullptr, 0, signatureDerivedMembers, 4,
                               nullptr, nullptr, 0, 0);

} // namespace

TEST(ReflectionSignatureTest, EqualsTheCrcOfTheStreamWrittenByHand) {
    SignatureStream aabb;
    // A class stream holds the interface count, the declared enums and their count, then the
    // members and their count. Counts follow what they count, and here the two leading zeros mean
    // no interfaces and no enums.
    aabb.i32(0).i32(0).member("min", M::TYPE_VECTOR4, 0, 0, 0).member("max", M::TYPE_VECTOR4, 0, 0, 0).i32(2);
    EXPECT_EQ(signatureAabb.getSignature(), aabb.crc());

    SignatureStream sphere;
    sphere.i32(0).i32(0).member("pos", M::TYPE_VECTOR4, 0, 0, 0).i32(1);
    EXPECT_EQ(signatureSphere.getSignature(), sphere.crc());

    // A one-byte enum: its subtype becomes 0 and its size goes into the flags as DEPRECATED_ENUM_8; the
    // enumeration's stream comes before the member's own fields.
    SignatureStream gizmo;
    gizmo.i32(0);
    // The declared enumeration comes first and its count of 1 after it.
    gizmoTypeStream(gizmo).i32(1);
    gizmo.member("visible", M::TYPE_BOOL, 0, 0, 0).member("label", M::TYPE_CSTRING, 0, 0, 0);
    // The second copy of the enumeration belongs to the member that refers to it.
    gizmoTypeStream(gizmo).member("type", M::TYPE_ENUM, 0, 0, M::DEPRECATED_ENUM_8).i32(3);
    EXPECT_EQ(signatureGizmo.getSignature(), gizmo.crc());
    SignatureStream enumOnly;
    EXPECT_EQ(signatureGizmoType.getSignature(), gizmoTypeStream(enumOnly).crc());
}

TEST(ReflectionSignatureTest, IgnoredMembersAndEmbeddedClassesFollowTheirRules) {
    SignatureStream base;
    // One interface, no enums.
    base.i32(1).i32(0);
    // An ignored member is written with TYPE_ZERO as its type, and its real type moves to the
    // subtype field. The SERIALIZE_IGNORED flag itself is not written, so the flags are 0.
    base.member("memSizeAndFlags", M::TYPE_ZERO, M::TYPE_UINT16, 0, 0);
    base.member("referenceCount", M::TYPE_ZERO, M::TYPE_INT16, 0, 0).i32(2);

    SignatureStream derived;
    derived.i32(0).i32(0);
    // An ignored array of pointers keeps its real subtype as the extra field.
    derived.text("listeners").i16(M::TYPE_ZERO).i16(M::TYPE_ARRAY).i16(M::TYPE_POINTER).i16(0).i16(0);
    // An ignored 4-byte enum: subtype 0 from the enum rule, so no extra field.
    derived.member("type", M::TYPE_ZERO, M::TYPE_ENUM, 0, M::DEPRECATED_ENUM_32);
    // The embedded struct's class and its parent, then the member; pointed-to classes are not followed.
    derived.i32(0).i32(0).i32(0); // SphereChild: no interfaces, no enums, no members
    // The parent hkSphere follows its child, with its one member.
    derived.i32(0).i32(0).member("pos", M::TYPE_VECTOR4, 0, 0, 0).i32(1);
    // The embedded class is written once although the member is an array of two; the 2 appears
    // only as the array size. The ALIGN_16 flag is kept.
    derived.member("bounds", M::TYPE_STRUCT, 0, 2, M::ALIGN_16);
    // hkAabb adds nothing here, so a change to a class that is only pointed to leaves this
    // signature alone. The 4 counts the ignored members too.
    derived.member("owner", M::TYPE_POINTER, M::TYPE_STRUCT, 0, 0).i32(4);

    SignatureStream whole = derived;
    // The parent's stream goes after the whole of the derived one; SIGNATURE_LOCAL leaves this
    // part out.
    whole.bytes += base.bytes;
    EXPECT_EQ(signatureDerived.getSignature(hkClass::SIGNATURE_LOCAL), derived.crc());
    EXPECT_EQ(signatureDerived.getSignature(), whole.crc());
}

TEST(ReflectionSignatureTest, LocalFlagMattersExactlyWhenThereIsAParent) {
    EXPECT_NE(signatureDerived.getSignature(0), signatureDerived.getSignature(hkClass::SIGNATURE_LOCAL));
    // Without a parent there is nothing for the flag to leave out, so both streams are the same.
    EXPECT_EQ(signatureAabb.getSignature(0), signatureAabb.getSignature(hkClass::SIGNATURE_LOCAL));
}

// Each variant makes one edit to a copy of the gizmo class and states whether the signature must
// differ from the original's.
TEST(ReflectionSignatureTest, LayoutLeavesItAloneAndSchemaChangesChangeIt) {
    struct Variant {
        const char* what;
        bool changes;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*edit)(std::vector<hkClassMember>& members, hkClass& klass);
    };
    // The storage change shows only in the flags: an enum's subtype is written as 0, and its size
    // is carried by a DEPRECATED_ENUM flag.
    const Variant variants[] = {
        {"an offset", false, [](std::vector<hkClassMember>& m, hkClass&) { m[1].setOffset(40); }},
        {"the object size", false, [](std::vector<hkClassMember>&, hkClass& k) { k.setObjectSize(64); }},
        {"the class name", false, [](std::vector<hkClassMember>&, hkClass& k) { k.m_name = "Renamed"; }},
        {"a member name", true, [](std::vector<hkClassMember>& m, hkClass&) { m[0].m_name = "shown"; }},
        {"the member order", true, [](std::vector<hkClassMember>& m, hkClass&) { std::swap(m[0], m[1]); }},
        {"the enum storage from 1 to 4 bytes", true,
         [](std::vector<hkClassMember>& m, hkClass&) { m[2].m_subtype = M::TYPE_INT32; }},
    };
    for (const Variant& v : variants) {
        // Fresh copies for every variant, so one edit does not carry over into the next.
        std::vector<hkClassMember> members(std::begin(signatureGizmoMembers), std::end(signatureGizmoMembers));
        hkClass copy = signatureGizmo;
        // The copied class still points to the constant member array, so it must be redirected or
        // the member edits would have no effect. The edits must not resize the vector, since that
        // could leave this pointer dangling.
        copy.m_declaredMembers = members.data();
        v.edit(members, copy);
        EXPECT_EQ(copy.getSignature() != signatureGizmo.getSignature(), v.changes) << v.what;
    }
}
