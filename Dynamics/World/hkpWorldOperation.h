#pragma once
// A world operation asked for while the world's critical operations were locked, kept until the lock is gone and
// then performed as asked. Vector arguments are their x, y, z words; two-vector operations point to a 32-byte
// block from thread memory, freed after the operation ran.
#include "Common/Base/Types/hkBaseTypes.h"

class hkpEntity;
class hkpShape;

namespace hkpWorldOperation {

enum Type : hkUint8 {
    OPERATION_ID_INVALID = 0,
    WORLD_OP_SET_MOTION_TYPE,
    WORLD_OP_SET_SHAPE,
    WORLD_OP_BODY_MOVED,
    WORLD_OP_SET_POSITION_AND_ROTATION,
    WORLD_OP_SET_LINEAR_VELOCITY,
    WORLD_OP_SET_ANGULAR_VELOCITY,
    WORLD_OP_APPLY_LINEAR_IMPULSE,
    WORLD_OP_APPLY_POINT_IMPULSE,
    WORLD_OP_APPLY_ANGULAR_IMPULSE,
    WORLD_OP_ACTIVATE_ENTITY,
    WORLD_OP_DEACTIVATE_ENTITY,
};

// The size of a two-vector block.
inline constexpr int VECTOR_BLOCK_BYTES = 32;

// One record for every kind; 64-bit: the entity pointer and the widest argument (three floats or a pointer).
struct BaseOperation {
    Type type = OPERATION_ID_INVALID;
    hkpEntity* entity = nullptr;
    union {
        hkReal vector[3];
        hkReal* block;
        const hkpShape* shape;
        hkUint8 bytes[3];
    } args = {};
};

} // namespace hkpWorldOperation
