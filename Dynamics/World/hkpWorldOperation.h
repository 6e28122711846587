#pragma once
// A world operation asked for while the world's critical operations were locked, stored by value in the world's
// operation queue until the lock is gone and then carried out as asked. The queue holds references on the objects
// a record names, so a record may outlive its caller's own references.
#include "Common/Base/Types/hkBaseTypes.h"

class hkReferencedObject;
class hkpEntity;
class hkpPhantom;

namespace hkpWorldOperation {

enum Type : hkUint8 {
    OPERATION_ID_INVALID = 0,
    WORLD_OP_ADD_ENTITY = 1,
    WORLD_OP_REMOVE_ENTITY = 2,
    WORLD_OP_UPDATE_ENTITY_BROAD_PHASE = 3,
    WORLD_OP_SET_MOTION_TYPE = 4,
    WORLD_OP_SET_SHAPE = 5,
    WORLD_OP_ADD_ENTITY_BATCH = 6,
    WORLD_OP_REMOVE_ENTITY_BATCH = 7,
    WORLD_OP_ADD_CONSTRAINT = 8,
    WORLD_OP_REMOVE_CONSTRAINT = 9,
    WORLD_OP_ADD_ACTION = 10,
    WORLD_OP_REMOVE_ACTION = 11,
    WORLD_OP_MERGE_ISLANDS = 12,
    WORLD_OP_ADD_PHANTOM = 13,
    WORLD_OP_REMOVE_PHANTOM = 14,
    WORLD_OP_ADD_PHANTOM_BATCH = 15,
    WORLD_OP_REMOVE_PHANTOM_BATCH = 16,
    WORLD_OP_UPDATE_PHANTOM_BROAD_PHASE = 17,
    WORLD_OP_UPDATE_FILTER_ON_ENTITY = 18,
    WORLD_OP_UPDATE_FILTER_ON_ENTITY_PAIR = 19,
    WORLD_OP_UPDATE_FILTER_ON_PHANTOM = 20,
    WORLD_OP_UPDATE_FILTER_ON_WORLD = 21,
    WORLD_OP_BODY_MOVED = 22,
    WORLD_OP_REINTEGRATE_AND_RECOLLIDE = 23,
    WORLD_OP_SET_POSITION_AND_ROTATION = 24,
    WORLD_OP_SET_LINEAR_VELOCITY = 25,
    WORLD_OP_SET_ANGULAR_VELOCITY = 26,
    WORLD_OP_APPLY_LINEAR_IMPULSE = 27,
    WORLD_OP_APPLY_POINT_IMPULSE = 28,
    WORLD_OP_APPLY_ANGULAR_IMPULSE = 29,
    WORLD_OP_ADD_REFERENCE = 30,
    WORLD_OP_REMOVE_REFERENCE = 31,
    WORLD_OP_ACTIVATE_REGION = 32,
    WORLD_OP_ACTIVATE_ENTITY = 33,
    WORLD_OP_DEACTIVATE_ENTITY = 34,
    WORLD_OP_CONSTRAINT_FILTER_CALLBACK = 35,
    WORLD_OP_OBJECT_CALL = 36,
};

// The block of types 24 (position, then rotation) and 28 (point, then impulse): two vectors from thread memory.
inline constexpr int VECTOR_BLOCK_BYTES = 32;
// Byte 0 of a merge record (type 12) asked for by a pair's first contact met while the islands were walked: it runs
// at the walk's end even while the world holds its queue back.
inline constexpr hkUint8 MERGE_FOR_CONTACT = 1;

// The block of types 17 and 32: one box (min, then max).
inline constexpr int AABB_BLOCK_BYTES = 32;

// 64-bit: 32 bytes, the type and the 8-bit fields in the first word, then two pointers, a pointer and a vector,
// or a batch (array, full 32-bit count, mode).
struct BaseOperation {
    hkUint8 type;
    // The type's 8-bit fields in the order of its record (motion type, activation, filter update; update mode
    // and shape-collection flag; which callback).
    hkUint8 bytes[7];
    union {
        // Every type whose first field is an object; the second object, or a thread-memory block, follows.
        struct {
            hkReferencedObject* object;
            union {
                hkReferencedObject* second;
                void* block;
                hkUint32 value; // activation state of type 1, argument of type 36
            };
        } objects;
        struct {
            hkReferencedObject* object;
            hkReal vector[3]; // taken with w = 0 when the record runs
        } vector;
        // Types 6, 7, 15, 16, 23: the queue replaces the caller's array with its own copy.
        struct {
            union {
                hkpEntity** entities;  // types 6, 7, 23
                hkpPhantom** phantoms; // types 15, 16
            };
            hkUint32 count;
            hkUint8 mode; // activation state of type 6, recollide mode of type 23
        } batch;
        // Type 32: the box block alone.
        void* block;
    };
};
static_assert(sizeof(BaseOperation) == 32, "a world operation is a type word and 24 bytes of payload");

// A record of the type with every other byte zero.
BaseOperation makeOperation(Type type);

} // namespace hkpWorldOperation
