#pragma once
// The reflection record of one data member: name, type code and element type, fixed array length, flags and
// byte offset in the instance. Records are plain constants built before the engine starts; only the layout
// computation rewrites offsets afterwards.
#include "Common/Base/Types/hkBaseTypes.h"

class hkClass;
class hkClassEnum;
class hkCustomAttributes;
struct hkVariant;

class hkClassMember {
public:
    // Member type codes. The codes are stored in files and signatures: never renumber them.
    enum Type {
        TYPE_VOID = 0,
        TYPE_BOOL,
        TYPE_CHAR,
        TYPE_INT8,
        TYPE_UINT8,
        TYPE_INT16,
        TYPE_UINT16,
        TYPE_INT32,
        TYPE_UINT32,
        TYPE_INT64,
        TYPE_UINT64,
        TYPE_REAL,
        TYPE_VECTOR4,
        TYPE_QUATERNION,
        TYPE_MATRIX3,
        TYPE_ROTATION,
        TYPE_QSTRANSFORM,
        TYPE_MATRIX4,
        TYPE_TRANSFORM,
        TYPE_ZERO,
        TYPE_POINTER,
        TYPE_FUNCTIONPOINTER,
        TYPE_ARRAY,
        TYPE_INPLACEARRAY,
        TYPE_ENUM,
        TYPE_STRUCT,
        TYPE_SIMPLEARRAY,
        TYPE_HOMOGENEOUSARRAY,
        TYPE_VARIANT,
        TYPE_CSTRING,
        TYPE_ULONG,
        TYPE_FLAGS,
        TYPE_HALF,
        TYPE_STRINGPTR,
        TYPE_MAX
    };

    enum FlagValues { FLAGS_NONE = 0, ALIGN_8 = 128, ALIGN_16 = 256, NOT_OWNED = 512, SERIALIZE_IGNORED = 1024 };

    // The storage size of an enum member as older records and the signature stream encode it.
    enum DeprecatedFlagValues {
        DEPRECATED_SIZE_8 = 8,
        DEPRECATED_ENUM_8 = 8,
        DEPRECATED_SIZE_16 = 16,
        DEPRECATED_ENUM_16 = 16,
        DEPRECATED_SIZE_32 = 32,
        DEPRECATED_ENUM_32 = 32
    };

    // One entry of the built-in type table; -1 means "not fixed".
    struct TypeProperties {
        hkInt32 m_type;
        const char* m_name;
        hkInt16 m_size;
        hkInt16 m_align;
    };

    constexpr hkClassMember(const char* name, const hkClass* klass, const hkClassEnum* enumClass, Type type,
                            Type subtype, int cArraySize, int flags, int offset,
                            const hkCustomAttributes* attributes = nullptr)
        : m_name(name), m_class(klass), m_enum(enumClass), m_type(static_cast<hkUint8>(type)),
          m_subtype(static_cast<hkUint8>(subtype)), m_cArraySize(static_cast<hkInt16>(cArraySize)),
          m_flags(static_cast<hkUint16>(flags)), m_offset(static_cast<hkUint16>(offset)), m_attributes(attributes) {}

    // The table entry of a code; codes from TYPE_MAX up give the TYPE_MAX entry.
    static const TypeProperties& getClassMemberTypeProperties(int type);
    // The 35 entries, indexed by code.
    static const TypeProperties* getTypeTable();

    const char* getName() const { return m_name; }
    const hkClass* getClass() const { return m_class; }
    const hkClassEnum* getEnumClass() const { return m_enum; }
    const hkClassEnum& getEnumType() const { return *m_enum; }
    Type getType() const { return static_cast<Type>(m_type); }
    Type getSubType() const { return static_cast<Type>(m_subtype); }
    int getCstyleArraySize() const { return m_cArraySize; }
    int getOffset() const { return m_offset; }
    void setOffset(int offset) { m_offset = static_cast<hkUint16>(offset); }
    int getFlags() const { return m_flags; }
    bool isNotOwner() const { return (m_flags & NOT_OWNED) != 0; }
    const hkCustomAttributes* getAttributes() const { return m_attributes; }
    const hkVariant* getAttribute(const char* name) const;

    // The member's size on this platform, counting every element of a fixed array; -1 when not fixed.
    int getSizeInBytes() const;
    int getAlignment() const;
    // The size of one element of an array member; -1 for enum and flags elements.
    int getArrayMemberSize() const;

    // Reads and writes an enum or flags value of 1, 2 or 4 bytes (signed); other sizes read 0 and write nothing.
    int getEnumValue(const void* memberAddress) const;
    void setEnumValue(void* memberAddress, int value) const;

    // The declared type as text (angle brackets as "&lt;" and "&gt;"), cut to the buffer; returns the full length.
    int getTypeName(char* buffer, int bufferSize) const;

    static Type getTypeOfName(const char* name);
    // The element type of an "hkArray<...>" or "hkSimpleArray<...>" text, else the length between '[' and ']'.
    static int getSubTypeOrArraySizeOfName(const char* name);

    const char* m_name;
    const hkClass* m_class;
    // Written during static construction for the rows whose enumeration is completed late.
    const hkClassEnum* m_enum;
    hkUint8 m_type;
    hkUint8 m_subtype;
    hkInt16 m_cArraySize;
    hkUint16 m_flags;
    hkUint16 m_offset;
    const hkCustomAttributes* m_attributes;
};
