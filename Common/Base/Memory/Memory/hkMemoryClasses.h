#pragma once
// Tags carried by every allocation and free to name the kind of data; the memory managers never act on them.

enum HK_MEMORY_CLASS : int {
    HK_MEMORY_CLASS_ROOT = 0,
    HK_MEMORY_CLASS_REFERENCE_LOCK = 1,
    // Child-box caches of collidables.
    HK_MEMORY_CLASS_CHILD_AABB_CACHE = 2,
    // Referenced objects that declare no class of their own: singletons, the error handler, the file system.
    HK_MEMORY_CLASS_BASE = 22,
    HK_MEMORY_CLASS_STRING = 23,
    // Array storage and scratch data, stack-area heap frames among them.
    HK_MEMORY_CLASS_ARRAY = 24,
    HK_MEMORY_CLASS_STREAM = 27,
    // Monitor stream records and buffers, analyzer captures and timer trees.
    HK_MEMORY_CLASS_MONITOR = 28,
    HK_MEMORY_CLASS_COLLECTOR = 32,
    HK_MEMORY_CLASS_BROAD_PHASE = 34,
    HK_MEMORY_CLASS_MESH_SUBPARTS = 38,
    HK_MEMORY_CLASS_SHAPE = 40,
    HK_MEMORY_CLASS_MOPP = 41,
    HK_MEMORY_CLASS_CONSTRAINT = 44,
    HK_MEMORY_CLASS_RIGID_BODY = 45,
    HK_MEMORY_CLASS_WORLD = 47,
    HK_MEMORY_CLASS_PHANTOM = 49,
};
