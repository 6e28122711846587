#pragma once
// What getPhantomType answers; the shape phantoms are the types from 1 on.
enum hkpPhantomType {
    HK_PHANTOM_AABB = 0,
    HK_PHANTOM_SIMPLE_SHAPE = 1,
    HK_PHANTOM_CACHING_SHAPE = 2,
};
