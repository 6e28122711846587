#pragma once
// The byte buffer the assembler writes MOPP code into. Code grows towards the front: a node's children are
// written first and the node's own instructions in front of them, so that a reader walking forwards meets each
// node before its children. A position is the number of bytes written when a piece of code was started, i.e. its
// distance from the end; the distance from an instruction being written to an earlier piece is the current size
// minus that position. Growth keeps every written byte at its distance from the end, so positions stay valid.
#include "Collide/Mopp/hkpMoppCode.h"
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkReferencedObject.h"

class hkpMoppCodeGenerator : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_MOPP)

    // An absolute chunk jump whose operand still holds a chunk index: the jump's opcode lies this many bytes before
    // the end of the code.
    struct ChunkRelocation {
        int codePosition;
        int chunkIndex;
    };
    static_assert(sizeof(ChunkRelocation) == 8);

    // The longest jump the query machines read (the 24-bit form).
    static constexpr int MAX_JUMP = 0xFFFFFE;

    explicit hkpMoppCodeGenerator(int initialCapacity);
    ~hkpMoppCodeGenerator() override;

    void pushByte(hkUint8 b) {
        buffer[capacity - size - 1] = b;
        if (++size == capacity)
            grow();
    }
    // The instruction op followed by its operand of 1 to 4 bytes, most significant first.
    void pushOp8(hkUint8 op, hkUint32 v) { pushValue(op, v, 1); }
    void pushOp16(hkUint8 op, hkUint32 v) { pushValue(op, v, 2); }
    void pushOp24(hkUint8 op, hkUint32 v) { pushValue(op, v, 3); }
    void pushOp32(hkUint8 op, hkUint32 v) { pushValue(op, v, 4); }
    // A bare 24-bit value, most significant byte first.
    void push24(hkUint32 v);
    void pad(int n);
    // The shortest jump over d bytes; nothing for d <= 0. False (nothing written) beyond MAX_JUMP: no query
    // machine reads the 32-bit form, so the caller has to give up on the code.
    bool pushJump(int d);
    // Bytes of the jump pushJump writes for a distance of d.
    static int jumpSize(int d) { return d <= 0 ? 0 : d <= 254 ? 2 : d <= 0xFFFE ? 3 : 4; }

    // The code written so far, front first, as a new code object (code info zero, build type unset); the
    // generator is left empty.
    hkpMoppCode* extractCode();
    // The written bytes in reading order.
    const hkUint8* getCode() const { return buffer + capacity - size; }
    int getSize() const { return size; }
    // Forgets the bytes written after the given size; the scratch writes of the chunk measurement use it.
    void setSize(int newSize) { size = newSize; }

    int capacity;
    int size = 0;
    hkUint8* buffer;
    hkArray<ChunkRelocation> chunkRelocations;

private:
    void pushValue(hkUint8 op, hkUint32 v, int numBytes) {
        for (int i = 0; i < numBytes; i++)
            pushByte(hkUint8(v >> (8 * i)));
        pushByte(op);
    }
    // Twice the capacity; the new front half reads 0xCD.
    void grow();
};
