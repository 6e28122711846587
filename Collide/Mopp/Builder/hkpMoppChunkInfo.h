#pragma once
// How a chunked build cuts its code: the largest chunk, the chunks the assembler makes (each written by a
// generator of its own), and the key remapping a chunk-local numbering would produce. Lives for one build.
#include "Collide/Mopp/Builder/hkpMoppCodeGenerator.h"

struct hkpMoppChunkInfo {
    struct RemapEntry {
        hkUint32 oldKey;
        hkUint32 newKey;
    };
    static_assert(sizeof(RemapEntry) == 8, "remap entries are a stored format");

    struct ChunkEntry {
        hkpMoppCodeGenerator* generator;
        int size; // bytes
    };

    int maxChunkSize = 512;
    hkArray<RemapEntry> remapEntries;
    hkArray<ChunkEntry> chunks;
    // Set: every chunk takes exactly maxChunkSize bytes in the joined code.
    int fixedChunkSize = 0;
    // Bytes a chunk keeps free below maxChunkSize when the assembler decides where to cut.
    int chunkReserve = 20;
};
