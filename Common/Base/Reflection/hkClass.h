#pragma once
// The reflection record of a class: name, parent, size, declared enumerations and members, default values and
// attributes. Records are built before the engine starts and live for the whole process. Class-wide queries walk
// the parent chain; a global index numbers the root class's members first and this class's own last.
#include "Common/Base/Reflection/hkClassEnum.h"
#include "Common/Base/Reflection/hkClassMember.h"

class hkCustomAttributes;
class hkStreamWriter;
class hkTypedUnion;
struct hkVariant;

class hkClass {
public:
    enum SignatureFlags { SIGNATURE_LOCAL = 1 };
    enum FlagValues { FLAGS_NONE = 0, FLAGS_NOT_SERIALIZABLE = 1 };

    // The interface records are accepted and not kept: only their number is. Generated sources give the first ten.
    constexpr hkClass(const char* name, const hkClass* parent, int objectSize, const hkClass** implementedInterfaces,
                      int numImplementedInterfaces, const hkClassEnum* declaredEnums, int numDeclaredEnums,
                      const hkClassMember* declaredMembers, int numDeclaredMembers, const void* defaults,
                      const hkCustomAttributes* attributes = nullptr, hkUint32 flags = 0, int describedVersion = 0)
        : m_name(name), m_parent(parent), m_objectSize(objectSize),
          m_numImplementedInterfaces(numImplementedInterfaces), m_declaredEnums(declaredEnums),
          m_numDeclaredEnums(numDeclaredEnums), m_declaredMembers(declaredMembers),
          m_numDeclaredMembers(numDeclaredMembers), m_defaults(defaults), m_attributes(attributes), m_flags(flags),
          m_describedVersion(describedVersion) {
        (void)implementedInterfaces;
    }

    const char* getName() const { return m_name; }
    const hkClass* getParent() const { return m_parent; }
    int getObjectSize() const { return m_objectSize; }
    void setObjectSize(int size) { m_objectSize = size; }
    int getDescribedVersion() const { return m_describedVersion; }
    hkUint32& getFlags() { return m_flags; }
    const hkUint32& getFlags() const { return m_flags; }

    int getNumDeclaredMembers() const { return m_numDeclaredMembers; }
    const hkClassMember& getDeclaredMember(int i) const { return m_declaredMembers[i]; }
    int getNumMembers() const;
    // Global index; a negative index gives this class's first declared record.
    const hkClassMember& getMember(int i) const;
    const hkClassMember* getDeclaredMemberByName(const char* name) const;
    const hkClassMember* getMemberByName(const char* name) const;
    int getDeclaredMemberIndexByName(const char* name) const;
    int getMemberIndexByName(const char* name) const;

    int getNumDeclaredEnums() const { return m_numDeclaredEnums; }
    const hkClassEnum& getDeclaredEnum(int i) const { return m_declaredEnums[i]; }
    const hkClassEnum* getDeclaredEnumByName(const char* name) const;
    int getNumEnums() const;
    const hkClassEnum& getEnum(int i) const;
    const hkClassEnum* getEnumByName(const char* name) const;

    int getNumDeclaredInterfaces() const { return m_numImplementedInterfaces; }
    int getNumInterfaces() const;
    // No interface records are kept: null for every index.
    const hkClass* getDeclaredInterface(int i) const;
    const hkClass* getInterface(int i) const;

    int getInheritanceDepth() const;
    // True when a class on other's chain (other included) has this class's name.
    bool isSuperClass(const hkClass& other) const;
    // True when the root of the chain introduces a virtual table.
    bool hasVtable() const;

    const hkVariant* getAttribute(const char* name) const;

    bool hasDeclaredDefault(int declaredIndex) const;
    bool hasDefault(int globalIndex) const;
    // The default's bytes (getSizeInBytes of the member) into the writer; HK_FAILURE when there is none.
    hkResult getDeclaredDefault(int declaredIndex, hkStreamWriter* writer) const;
    hkResult getDefault(int globalIndex, hkStreamWriter* writer) const;
    // HK_FAILURE as well when the value does not fit the union (types of no fixed size, over 64 bytes).
    hkResult getDeclaredDefault(int declaredIndex, hkTypedUnion& value) const;
    hkResult getDefault(int globalIndex, hkTypedUnion& value) const;

    // The layout's canonical bytes without offsets, sizes, names of the class, defaults or attributes.
    void writeSignature(hkStreamWriter* writer) const;
    // CRC-32 of this class's stream and, unless SIGNATURE_LOCAL is given, of each ancestor's after it.
    hkUint32 getSignature(int signatureFlags = 0) const;

    const char* m_name;
    const hkClass* m_parent;
    int m_objectSize;
    int m_numImplementedInterfaces;
    // Simple arrays: data pointer and count.
    const hkClassEnum* m_declaredEnums;
    int m_numDeclaredEnums;
    const hkClassMember* m_declaredMembers;
    int m_numDeclaredMembers;
    // One int32 offset per declared member (-1: no default), then the values as an instance stores them.
    const void* m_defaults;
    const hkCustomAttributes* m_attributes;
    hkUint32 m_flags;
    int m_describedVersion;
};
