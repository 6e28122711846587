#pragma once
// What the four MOPP machines share: the code as they read it, one checked decoder for the instruction set, the
// terminal key rule and the report of corrupt code.
//
// Every byte a machine reads goes through hkpMoppDecode, which checks the address and every operand against the
// code's byte count, so corrupt or hostile code can make a query answer wrongly but never read outside the code.
// A machine also executes at most as many instructions per query as the code has bytes: a tree visits each of its
// nodes at most once, so a code that needs more loops through its own jumps.
#include "Collide/Mopp/hkpMoppCode.h"
#include "Collide/Shape/hkpShapeKey.h"

// The code as the machines read it: the code info and the byte array's data and size. Shapes keep this copy so
// that a query touches no code object.
struct hkpMoppCodeRecord {
    hkpMoppCodeRecord() = default;
    hkpMoppCodeRecord(const hkVector4& info, const hkUint8* bytes, int byteCount)
        : codeInfo(info), data(bytes), size(byteCount) {}
    explicit hkpMoppCodeRecord(const hkpMoppCode& code)
        : codeInfo(code.codeInfo), data(code.data.begin()), size(code.data.getSize()) {}

    // x, y, z: offset; w: scale
    hkVector4 codeInfo{0.0f, 0.0f, 0.0f, 0.0f};
    const hkUint8* data = nullptr;
    int size = 0;
};

// One decoded instruction.
struct hkpMoppInstruction {
    enum Kind {
        END,          // the path ends
        GOTO,         // continue at next (jumps and the chunk header)
        CHUNK_JUMP,   // chunk offset = value, continue at next
        RESCALE,      // by value bits (1 to 4) with origin steps a, b, c
        OFFSET_ADD,   // primitive offset += value
        OFFSET_SET,   // primitive offset = value
        PROPERTY,     // property index a = value
        SPLIT,        // two children; hi and lo in projection units of the direction
        BOUND,        // [lo, hi] on axis direction in the node's local space
        BOUND_FULL,   // [lo, hi] on axis direction in the 24-bit space
        TERMINAL,     // child value
        INVALID,      // not an instruction, or bytes outside the code
    };
    Kind kind;
    // The address after the instruction, or the jump's target.
    int next;
    // SPLIT: the children's addresses.
    int first;
    int second;
    // SPLIT: 0 to 12 (0 to 2 are the axes); bounds: the axis.
    int direction;
    // SPLIT: the first child covers projections up to hi, the second from lo. Bounds: the slab.
    int hi;
    int lo;
    hkUint32 value;
    int a, b, c;
};

// The 13 split directions; the first three are the axes.
inline constexpr int hkpMoppSplitDirections[13][3] = {{1, 0, 0},  {0, 1, 0},  {0, 0, 1},  {0, 1, 1},  {0, 1, -1},
                                                      {1, 0, 1},  {1, 0, -1}, {1, 1, 0},  {1, -1, 0}, {1, 1, 1},
                                                      {1, 1, -1}, {1, -1, 1}, {1, -1, -1}};

// Decodes the instruction at address. Addresses outside the code and operands that run past its end give INVALID.
void hkpMoppDecode(const hkpMoppCodeRecord& code, int address, hkpMoppInstruction& out);

// The state every machine keeps for one query: the code, the key mask and the instruction budget.
class hkpMoppVirtualMachine {
public:
    hkBool wasStopped() const { return stopped; }

protected:
    // file and line name the machine in its report of corrupt code.
    hkpMoppVirtualMachine(const char* file, int line) : reportFile(file), reportLine(line) {}

    // Starts a query: the key mask from the first byte, a fresh budget.
    void startQuery(const hkpMoppCodeRecord& code);
    // Decodes the instruction at address; false (with the report made and the machine stopped) for corrupt code.
    bool fetch(int address, hkpMoppInstruction& out);
    // Reports corrupt code once and stops the machine; what it gathered so far is kept.
    void stop();

    // The child key of a terminal.
    hkpShapeKey terminalKey(hkUint32 value, hkUint32 primitiveOffset, hkUint32 chunkOffset) const {
        return (((chunkOffset >> 9) << 8) & keyMask) | (value + primitiveOffset);
    }

    const hkpMoppCodeRecord* code = nullptr;
    // All ones for a chunked code (first byte 0x0D), else 0.
    hkUint32 keyMask = 0;
    bool stopped = false;

private:
    int stepsLeft = 0;
    const char* reportFile;
    int reportLine;
};

// The deepest rescale: 16 bits below the top level's resolution reach the full 24-bit space.
inline constexpr int HK_MOPP_MAX_SHIFT = 16;
