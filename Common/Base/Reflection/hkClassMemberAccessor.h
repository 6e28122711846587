#pragma once
// One member of one object: its address and its record. A value made on the stack; a name that the class does
// not have leaves a null address (isOk false).
#include "Common/Base/Reflection/hkClassMember.h"
#include "Common/Base/Reflection/hkVariant.h"

class hkClassMemberAccessor {
public:
    hkClassMemberAccessor(void* object, const hkClassMember* member);
    hkClassMemberAccessor(void* object, const hkClass* klass, const char* memberName);
    hkClassMemberAccessor(const hkVariant& variant, const char* memberName);

    bool isOk() const { return m_address != nullptr; }
    void* getAddress() const { return m_address; }
    const hkClassMember& getClassMember() const { return *m_member; }
    const hkClassMember* getMember() const { return m_member; }
    // The accessor of a member of this embedded struct.
    hkClassMemberAccessor member(const char* name) const;
    hkVariant asVariant() const;

    // Element i of the member, for each element size of the type table.
    template <typename T> T& as(int i = 0) const { return static_cast<T*>(m_address)[i]; }
    hkBool& asBool(int i = 0) const { return as<hkBool>(i); }
    char& asChar(int i = 0) const { return as<char>(i); }
    hkInt8& asInt8(int i = 0) const { return as<hkInt8>(i); }
    hkUint8& asUint8(int i = 0) const { return as<hkUint8>(i); }
    hkInt16& asInt16(int i = 0) const { return as<hkInt16>(i); }
    hkUint16& asUint16(int i = 0) const { return as<hkUint16>(i); }
    hkInt32& asInt32(int i = 0) const { return as<hkInt32>(i); }
    hkUint32& asUint32(int i = 0) const { return as<hkUint32>(i); }
    hkInt64& asInt64(int i = 0) const { return as<hkInt64>(i); }
    hkUint64& asUint64(int i = 0) const { return as<hkUint64>(i); }
    hkReal& asReal(int i = 0) const { return as<hkReal>(i); }
    hkUlong& asUlong(int i = 0) const { return as<hkUlong>(i); }
    void*& asPointer(int i = 0) const { return as<void*>(i); }
    const char*& asCstring(int i = 0) const { return as<const char*>(i); }
    // Each of these elements is a block of the type table's size: address + i * that size.
    void* asElement(int i, int elementSize) const { return static_cast<char*>(m_address) + i * elementSize; }
    void* asVector4(int i = 0) const { return asElement(i, 16); }
    void* asQuaternion(int i = 0) const { return asElement(i, 16); }
    void* asMatrix3(int i = 0) const { return asElement(i, 48); }
    void* asRotation(int i = 0) const { return asElement(i, 48); }
    void* asQsTransform(int i = 0) const { return asElement(i, 48); }
    void* asMatrix4(int i = 0) const { return asElement(i, 64); }
    void* asTransform(int i = 0) const { return asElement(i, 64); }
    // An hkArray or simple-array header (data pointer first).
    void* asArrayHeader(int i = 0) const { return asElement(i, 16); }

private:
    void* m_address;
    const hkClassMember* m_member;
};
