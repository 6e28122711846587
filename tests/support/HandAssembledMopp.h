#pragma once
// MOPP codes written byte by byte for the machine and tree-shape tests, and a container that records which
// children a machine asks for.
#include "Collide/Mopp/Machine/hkpMoppVirtualMachine.h"
#include "Collide/Shape/Compound/Collection/hkpShapeCollection.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

// The code info under which a point's coordinates are its local coordinates at the top level: offset 0, scale
// 65536, so the tree spans [0, 256) on each axis.
inline hkVector4 unitMoppCodeInfo() {
    return hkVector4(0.0f, 0.0f, 0.0f, 65536.0f);
}

// Bytes in an allocation of exactly their size, so the sanitizer sees every read past the end.
class ExactMoppBytes {
public:
    explicit ExactMoppBytes(const std::vector<hkUint8>& bytes, const hkVector4& info = unitMoppCodeInfo())
        : m_bytes(new hkUint8[bytes.empty() ? 1 : bytes.size()]), m_size(int(bytes.size())), m_info(info) {
        if (!bytes.empty())
            std::memcpy(m_bytes.get(), bytes.data(), bytes.size());
    }
    hkpMoppCodeRecord record() const { return hkpMoppCodeRecord(m_info, m_bytes.get(), m_size); }
    // A code object over these bytes (not owned: they stay here).
    hkpMoppCode* makeCode() const {
        auto* code = new hkpMoppCode;
        hkArray<hkUint8> view(m_bytes.get(), m_size, m_size);
        code->data.swap(view);
        code->codeInfo = m_info;
        return code;
    }

private:
    std::unique_ptr<hkUint8[]> m_bytes;
    int m_size;
    hkVector4 m_info;
};

// A chunked code: a chunk header, then a jump to chunk 2 (byte 1024), where a terminal of value 3 stands.
inline std::vector<hkUint8> chunkedMoppBytes() {
    std::vector<hkUint8> bytes(1025, 0xCD);
    const hkUint8 head[] = {0x0D, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x02};
    std::copy(std::begin(head), std::end(head), bytes.begin());
    bytes[1024] = 0x33;
    return bytes;
}

// Records the keys of the children asked for; every child is a sphere far outside the tree, so no cast hits it and
// no hit shortens a ray.
class RecordingMoppContainer : public hkpShapeCollection {
public:
    RecordingMoppContainer() : hkpShapeCollection(HK_SHAPE_COLLECTION, COLLECTION_USER) {}
    hkpShapeKey getFirstKey() const override { return HK_INVALID_SHAPE_KEY; }
    hkpShapeKey getNextKey(hkpShapeKey) const override { return HK_INVALID_SHAPE_KEY; }
    const hkpShape* getChildShape(hkpShapeKey key, hkpShapeBuffer&) const override {
        keys.push_back(key);
        return &m_far;
    }
    // The keys asked for, sorted; emptied.
    std::vector<hkpShapeKey> takeSortedKeys() const {
        std::vector<hkpShapeKey> sorted;
        sorted.swap(keys);
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
    mutable std::vector<hkpShapeKey> keys;

private:
    hkpSphereShape m_sphere{1.0f};
    hkpConvexTranslateShape m_far{&m_sphere, hkVector4(1.0e4f, 1.0e4f, 1.0e4f)};
};
