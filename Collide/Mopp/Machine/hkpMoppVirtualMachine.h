#pragma once
// What the four MOPP machines share: the code as they read it, one checked decoder for the instruction set, the
// terminal key rule and the report of corrupt code.
//
// Every byte a machine reads goes through hkpMoppDecode (or hkpMoppFetchBytes), which checks the address and every
// operand against the code's byte count, so corrupt or hostile code can make a query answer wrongly but never read
// outside the code. A machine also executes at most as many instructions per query as the code has bytes: a tree visits
// each of its nodes at most once, so a code that needs more loops through its own jumps.
#include "Collide/Mopp/hkpMoppCode.h"
#include "Collide/Shape/hkpShapeContainer.h"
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
        END,        // the path ends
        GOTO,       // continue at next (jumps and the chunk header)
        CHUNK_JUMP, // chunk offset = value, continue at next
        RESCALE,    // by value bits (1 to 4) with origin steps a, b, c
        OFFSET_ADD, // primitive offset += value
        OFFSET_SET, // primitive offset = value
        PROPERTY,   // property index a = value
        SPLIT,      // two children; hi and lo in projection units of the direction
        BOUND,      // [lo, hi] on axis direction in the node's local space
        BOUND_FULL, // [lo, hi] on axis direction in the 24-bit space
        TERMINAL,   // child value
        INVALID,    // not an instruction, or bytes outside the code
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
// Operand bytes after the opcode, by opcode; -1 for bytes that are not instructions.
constexpr int hkpMoppOperandBytesOf(int op) {
    if (op == 0x00)
        return 0;
    if (op <= 0x04)
        return 3;
    if (op <= 0x07)
        return op - 0x04;
    if (op == 0x09)
        return 1;
    if (op == 0x0A)
        return 2;
    if (op == 0x0B)
        return 4;
    if (op == 0x0C)
        return 2;
    if (op == 0x0D)
        return 4;
    if (op >= 0x10 && op <= 0x1C)
        return 3;
    if (op >= 0x20 && op <= 0x22)
        return 2;
    if (op >= 0x23 && op <= 0x25)
        return 6;
    if (op >= 0x26 && op <= 0x28)
        return 2;
    if (op >= 0x29 && op <= 0x2B)
        return 6;
    if (op >= 0x30 && op <= 0x4F)
        return 0;
    if (op >= 0x50 && op <= 0x53)
        return op - 0x4F;
    if (op >= 0x60 && op <= 0x6B)
        return op < 0x64 ? 1 : op < 0x68 ? 2 : 4;
    if (op == 0x70)
        return 4;
    return -1;
}

// Big-endian unsigned value of n bytes at p.
[[gnu::always_inline]] inline hkUint32 hkpMoppReadBigEndian(const hkUint8* p, int n) {
    hkUint32 v = 0;
    for (int i = 0; i < n; i++)
        v = (v << 8) | p[i];
    return v;
}

struct hkpMoppOperandTable {
    constexpr hkpMoppOperandTable() : bytes() {
        for (int op = 0; op < 256; op++)
            bytes[op] = hkpMoppOperandBytesOf(op);
    }
    int bytes[256];
};
inline constexpr hkpMoppOperandTable hkpMoppOperandBytes;

// The projection value of a diagonal split operand: k b - 255 m for k non-zero and m negative components.
[[gnu::always_inline]] inline int hkpMoppDiagonalValue(int direction, int operand) {
    // k and m by direction
    constexpr int nonZero[13] = {1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3};
    constexpr int negative[13] = {0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1, 2};
    return nonZero[direction] * operand - 255 * negative[direction];
}

[[gnu::always_inline]] inline void hkpMoppDecode(const hkpMoppCodeRecord& code, int address, hkpMoppInstruction& out) {
    out.kind = hkpMoppInstruction::INVALID;
    if (address < 0 || address >= code.size)
        return;
    const int op = code.data[address];
    const int n = hkpMoppOperandBytes.bytes[op];
    // 0x08 (a 32-bit jump) is never read: no code small enough to query needs it.
    if (n < 0 || n > code.size - address - 1)
        return;
    const hkUint8* p = code.data + address + 1;
    const int end = address + 1 + n;
    out.next = end;
    if (op == 0x00) {
        out.kind = hkpMoppInstruction::END;
    } else if (op <= 0x04) {
        out.kind = hkpMoppInstruction::RESCALE;
        out.value = hkUint32(op);
        out.a = p[0];
        out.b = p[1];
        out.c = p[2];
    } else if (op <= 0x07) {
        out.kind = hkpMoppInstruction::GOTO;
        out.next = end + int(hkpMoppReadBigEndian(p, n));
    } else if (op == 0x09 || op == 0x0A) {
        out.kind = hkpMoppInstruction::OFFSET_ADD;
        out.value = hkpMoppReadBigEndian(p, n);
    } else if (op == 0x0B) {
        out.kind = hkpMoppInstruction::OFFSET_SET;
        out.value = hkpMoppReadBigEndian(p, 4);
    } else if (op == 0x0C || op == 0x70) {
        const hkUint32 offset = op == 0x0C ? hkpMoppReadBigEndian(p, 2) * 512u : hkpMoppReadBigEndian(p, 4);
        // A target outside the code fails at the next fetch; one beyond an int must not wrap into it.
        out.kind = hkpMoppInstruction::CHUNK_JUMP;
        out.value = offset;
        out.next = offset < hkUint32(code.size) ? int(offset) : code.size;
    } else if (op == 0x0D) {
        out.kind = hkpMoppInstruction::GOTO;
    } else if (op <= 0x1C) {
        out.kind = hkpMoppInstruction::SPLIT;
        out.direction = op - 0x10;
        out.hi = out.direction < 3 ? p[0] : hkpMoppDiagonalValue(out.direction, p[0]);
        out.lo = out.direction < 3 ? p[1] : hkpMoppDiagonalValue(out.direction, p[1]);
        out.first = end;
        out.second = end + p[2];
    } else if (op <= 0x22) {
        out.kind = hkpMoppInstruction::SPLIT;
        out.direction = op - 0x20;
        out.hi = p[0] + 1;
        out.lo = p[0];
        out.first = end;
        out.second = end + p[1];
    } else if (op <= 0x25) {
        out.kind = hkpMoppInstruction::SPLIT;
        out.direction = op - 0x23;
        out.hi = p[0];
        out.lo = p[1];
        out.first = end + int(hkpMoppReadBigEndian(p + 2, 2));
        out.second = end + int(hkpMoppReadBigEndian(p + 4, 2));
    } else if (op <= 0x28) {
        out.kind = hkpMoppInstruction::BOUND;
        out.direction = op - 0x26;
        out.lo = p[0];
        out.hi = p[1];
    } else if (op <= 0x2B) {
        out.kind = hkpMoppInstruction::BOUND_FULL;
        out.direction = op - 0x29;
        out.lo = int(hkpMoppReadBigEndian(p, 3));
        out.hi = int(hkpMoppReadBigEndian(p + 3, 3));
    } else if (op <= 0x4F) {
        out.kind = hkpMoppInstruction::TERMINAL;
        out.value = hkUint32(op - 0x30);
    } else if (op <= 0x53) {
        out.kind = hkpMoppInstruction::TERMINAL;
        out.value = hkpMoppReadBigEndian(p, n);
    } else {
        out.kind = hkpMoppInstruction::PROPERTY;
        out.a = op & 3;
        out.value = hkpMoppReadBigEndian(p, n);
    }
}

// For walkers that decode their own instructions: the bytes of the instruction at address, its operand count in
// operandBytes, checked as hkpMoppDecode checks them and counted against steps (the walk's budget, the code's byte
// count at its start); null for corrupt code or a spent budget.
[[gnu::always_inline]] inline const hkUint8* hkpMoppFetchBytes(const hkpMoppCodeRecord& code, int address, int& steps,
                                                               int& operandBytes) {
    if (--steps >= 0 && unsigned(address) < unsigned(code.size)) {
        const hkUint8* p = code.data + address;
        operandBytes = hkpMoppOperandBytes.bytes[*p];
        // 0x08 (a 32-bit jump) has no operand count either: no code small enough to query needs it.
        if (operandBytes >= 0 && operandBytes <= code.size - address - 1)
            return p;
    }
    return nullptr;
}

// The deepest rescale: 16 bits below the top level's resolution reach the full 24-bit space.
inline constexpr int HK_MOPP_MAX_SHIFT = 16;

// The deepest nesting of splits a machine follows into both children. Compiled trees stay far shallower (a few
// dozen levels for a million primitives); a hostile code nested as deep as its size allows overflows the stack.
inline constexpr int HK_MOPP_MAX_NESTING = 256;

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
    [[gnu::always_inline]] bool fetch(int address, hkpMoppInstruction& out) {
        if (stopped)
            return false;
        if (--stepsLeft >= 0) {
            hkpMoppDecode(*code, address, out);
            if (out.kind != hkpMoppInstruction::INVALID)
                return true;
        }
        stop();
        return false;
    }
    // Reads instructions from address on, applying those every machine treats alike (jumps, chunk jumps, chunk
    // headers, primitive offsets, properties), up to one the machine handles itself: a rescale (shift already
    // raised), split, bound or terminal, with address after it. False when the path ends there (end instruction,
    // corrupt code, or a rescale below the 24-bit resolution).
    [[gnu::always_inline]] bool nextInstruction(int& address, hkpMoppInstruction& ins, hkUint32& primitiveOffset,
                                                hkUint32& chunkOffset, int& shift) {
        for (;;) {
            if (!fetch(address, ins))
                return false;
            address = ins.next;
            switch (ins.kind) {
            case hkpMoppInstruction::END:
                return false;
            case hkpMoppInstruction::CHUNK_JUMP:
                chunkOffset = ins.value;
                break;
            case hkpMoppInstruction::OFFSET_ADD:
                primitiveOffset += ins.value;
                break;
            case hkpMoppInstruction::OFFSET_SET:
                primitiveOffset = ins.value;
                break;
            case hkpMoppInstruction::GOTO:
            case hkpMoppInstruction::PROPERTY:
                break;
            case hkpMoppInstruction::RESCALE:
                if (shift + int(ins.value) > HK_MOPP_MAX_SHIFT) {
                    stop();
                    return false;
                }
                shift += int(ins.value);
                return true;
            default:
                return true;
            }
        }
    }
    // Reports corrupt code once and stops the machine; what it gathered so far is kept.
    void stop();

    // Around the recursive walk of one child of a split: false (the machine stopped, as for corrupt code) past
    // the deepest nesting.
    bool enterChild() {
        if (nesting >= HK_MOPP_MAX_NESTING) {
            stop();
            return false;
        }
        nesting++;
        return true;
    }
    void leaveChild() { nesting--; }

    // The child of a terminal's key, built in buffer; null without a container or when it gives none.
    static const hkpShape* getChild(const hkpShapeContainer* container, hkpShapeKey key, hkpShapeBuffer& buffer) {
        return container ? container->getChildShape(key, buffer) : nullptr;
    }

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
    int nesting = 0;
    const char* reportFile;
    int reportLine;
};
