#pragma once
// Where each kind of vertex data sits in a vertex: one declaration per channel, with its byte offset, data type
// and usage.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkClassAllocator.h"

struct hkxVertexDescriptionElementDecl {
    hkUint32 byteOffset;
    hkUint16 type;  // hkxVertexDescription::DataType
    hkUint16 usage; // hkxVertexDescription::DataUsage
};
static_assert(sizeof(hkxVertexDescriptionElementDecl) == 8);

class hkxVertexDescription {
public:
    HK_DECLARE_PLAIN_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    enum DataType {
        HKX_DT_NONE = 0,
        HKX_DT_UINT8 = 1,
        HKX_DT_INT16 = 2,
        HKX_DT_UINT32 = 3,
        HKX_DT_FLOAT = 4,
        HKX_DT_FLOAT2 = 5,
        HKX_DT_FLOAT3 = 6,
        HKX_DT_FLOAT4 = 7,
    };
    // Bits: a set of usages is their union.
    enum DataUsage {
        HKX_DU_NONE = 0,
        HKX_DU_POSITION = 1,
        HKX_DU_COLOR = 2,
        HKX_DU_NORMAL = 4,
        HKX_DU_TANGENT = 8,
        HKX_DU_BINORMAL = 16,
        HKX_DU_TEXCOORD = 32,
        HKX_DU_BLENDWEIGHTS = 64,
        HKX_DU_BLENDINDICES = 128,
        HKX_DU_USERDATA = 256,
    };

    hkxVertexDescription() : stride(0) {}
    explicit hkxVertexDescription(hkFinishLoadedObjectFlag flag) : decls(flag) {}

    hkUint32 stride;
    hkArray<hkxVertexDescriptionElementDecl> decls;
};
