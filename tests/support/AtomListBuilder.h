#pragma once
// A constraint's atom list written atom by atom into one 16-aligned block, as a data kind lays out its atoms: an
// atom with 16-byte members starts on the next boundary, a padding atom (type 0) filling the gap.
#include "constraints/Atom/hkpConstraintAtom.h"

#include <cstring>
#include <vector>

class AtomListBuilder {
public:
    explicit AtomListBuilder(int bytes = 1024) : m_storage(size_t(bytes + 15) / 16) {}

    template <class Atom> Atom& add(const Atom& atom) {
        if (alignof(Atom) >= 16 && m_size % 16 != 0)
            pad();
        std::memcpy(static_cast<void*>(bytes() + m_size), &atom, sizeof(Atom));
        Atom& placed = *reinterpret_cast<Atom*>(bytes() + m_size);
        m_size += int(sizeof(Atom));
        return placed;
    }
    // A padding atom up to the next 16-byte boundary (a whole 16 bytes when the list ends on one).
    void pad() {
        const hkUint16 invalid = hkpConstraintAtom::TYPE_INVALID;
        std::memcpy(bytes() + m_size, &invalid, sizeof(invalid));
        m_size = (m_size + 16) & ~15;
    }
    // A bare atom of the given type, `size` bytes of zeros after the type.
    void addRaw(hkUint16 type, int size) {
        std::memset(bytes() + m_size, 0, size_t(size));
        std::memcpy(bytes() + m_size, &type, sizeof(type));
        m_size += size;
    }

    const hkpConstraintAtom* atoms() const { return reinterpret_cast<const hkpConstraintAtom*>(m_storage.data()); }
    int size() const { return m_size; }

private:
    hkUint8* bytes() { return reinterpret_cast<hkUint8*>(m_storage.data()); }

    std::vector<hkVector4> m_storage;
    int m_size = 0;
};
