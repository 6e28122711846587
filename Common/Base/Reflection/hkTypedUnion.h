#pragma once
// A value of any reflected type, as the default-value queries hand it out: a type code and a 64-byte value area.
// A pointer keeps the pointed-to class beside it, an enumeration value its enumeration.
#include "Common/Base/Types/hkBaseTypes.h"

#include <cstring>

class hkClass;
class hkClassEnum;

class hkTypedUnion {
public:
    static constexpr int VALUE_SIZE = 64;

    hkTypedUnion() : m_type(0) { std::memset(m_storage, 0, sizeof(m_storage)); }

    // The member type code (hkClassMember::Type).
    int getType() const { return m_type; }
    const void* getStorage() const { return m_storage; }
    void* getStorage() { return m_storage; }

    void setPointer(int type, void* object, const hkClass* klass) {
        m_type = type;
        std::memcpy(m_storage, &object, sizeof(object));
        std::memcpy(m_storage + sizeof(void*), &klass, sizeof(klass));
    }
    void setEnum(int type, int value, const hkClassEnum* enumClass) {
        m_type = type;
        std::memcpy(m_storage, &value, sizeof(value));
        std::memcpy(m_storage + sizeof(void*), &enumClass, sizeof(enumClass));
    }
    // Returns false (and changes nothing) when the value does not fit the area.
    bool setBytes(int type, const void* bytes, int nbytes) {
        if (nbytes < 0 || nbytes > VALUE_SIZE)
            return false;
        m_type = type;
        std::memcpy(m_storage, bytes, static_cast<std::size_t>(nbytes));
        return true;
    }

    void* getPointer() const { return load<void*>(0); }
    const hkClass* getPointerClass() const { return load<const hkClass*>(sizeof(void*)); }
    int getEnumValue() const { return load<int>(0); }
    const hkClassEnum* getEnumClass() const { return load<const hkClassEnum*>(sizeof(void*)); }

private:
    template <typename T> T load(std::size_t at) const {
        T value;
        std::memcpy(&value, m_storage + at, sizeof(T));
        return value;
    }

    hkInt32 m_type;
    alignas(16) hkUint8 m_storage[VALUE_SIZE];
};
