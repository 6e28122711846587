#include "Collide/Mopp/Machine/hkpMoppVirtualMachine.h"
#include "Common/Base/System/Error/hkErrStream.h"

namespace {

constexpr int UNKNOWN_COMMAND_ID = 0x1298FEDD;

// Operand bytes after the opcode, by opcode; -1 for bytes that are not instructions.
constexpr int operandBytes(int op) {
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
hkUint32 readBigEndian(const hkUint8* p, int n) {
    hkUint32 v = 0;
    for (int i = 0; i < n; i++)
        v = (v << 8) | p[i];
    return v;
}

// The projection value of a diagonal split operand: k b - 255 m for k non-zero and m negative components.
int diagonalValue(int direction, int operand) {
    int k = 0, m = 0;
    for (int c : hkpMoppSplitDirections[direction]) {
        k += c != 0;
        m += c < 0;
    }
    return k * operand - 255 * m;
}

} // namespace

void hkpMoppDecode(const hkpMoppCodeRecord& code, int address, hkpMoppInstruction& out) {
    out.kind = hkpMoppInstruction::INVALID;
    if (address < 0 || address >= code.size)
        return;
    const int op = code.data[address];
    const int n = operandBytes(op);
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
        out.next = end + int(readBigEndian(p, n));
    } else if (op == 0x09 || op == 0x0A) {
        out.kind = hkpMoppInstruction::OFFSET_ADD;
        out.value = readBigEndian(p, n);
    } else if (op == 0x0B) {
        out.kind = hkpMoppInstruction::OFFSET_SET;
        out.value = readBigEndian(p, 4);
    } else if (op == 0x0C || op == 0x70) {
        const hkUint32 offset = op == 0x0C ? readBigEndian(p, 2) * 512u : readBigEndian(p, 4);
        // A target outside the code fails at the next fetch; one beyond an int must not wrap into it.
        out.kind = hkpMoppInstruction::CHUNK_JUMP;
        out.value = offset;
        out.next = offset < hkUint32(code.size) ? int(offset) : code.size;
    } else if (op == 0x0D) {
        out.kind = hkpMoppInstruction::GOTO;
    } else if (op <= 0x1C) {
        out.kind = hkpMoppInstruction::SPLIT;
        out.direction = op - 0x10;
        out.hi = out.direction < 3 ? p[0] : diagonalValue(out.direction, p[0]);
        out.lo = out.direction < 3 ? p[1] : diagonalValue(out.direction, p[1]);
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
        out.first = end + int(readBigEndian(p + 2, 2));
        out.second = end + int(readBigEndian(p + 4, 2));
    } else if (op <= 0x28) {
        out.kind = hkpMoppInstruction::BOUND;
        out.direction = op - 0x26;
        out.lo = p[0];
        out.hi = p[1];
    } else if (op <= 0x2B) {
        out.kind = hkpMoppInstruction::BOUND_FULL;
        out.direction = op - 0x29;
        out.lo = int(readBigEndian(p, 3));
        out.hi = int(readBigEndian(p + 3, 3));
    } else if (op <= 0x4F) {
        out.kind = hkpMoppInstruction::TERMINAL;
        out.value = hkUint32(op - 0x30);
    } else if (op <= 0x53) {
        out.kind = hkpMoppInstruction::TERMINAL;
        out.value = readBigEndian(p, n);
    } else {
        out.kind = hkpMoppInstruction::PROPERTY;
        out.a = op & 3;
        out.value = readBigEndian(p, n);
    }
}

void hkpMoppVirtualMachine::startQuery(const hkpMoppCodeRecord& codeRecord) {
    code = &codeRecord;
    keyMask = codeRecord.size > 0 && codeRecord.data[0] == 0x0D ? 0xFFFFFFFFu : 0u;
    stopped = false;
    stepsLeft = codeRecord.size;
}

bool hkpMoppVirtualMachine::fetch(int address, hkpMoppInstruction& out) {
    if (stopped)
        return false;
    if (--stepsLeft < 0) {
        stop();
        return false;
    }
    hkpMoppDecode(*code, address, out);
    if (out.kind != hkpMoppInstruction::INVALID)
        return true;
    stop();
    return false;
}

void hkpMoppVirtualMachine::stop() {
    if (stopped)
        return;
    stopped = true;
    char buffer[hkErrStream::REPORT_BUFFER_SIZE];
    hkErrStream text(buffer, sizeof(buffer));
    text << "Unknown command - This mopp data has been corrupted (check for memory trashing), or an "
            "hkpMoppBvTreeShape has been pointed at invalid mopp data.\n";
    if (hkErrorMessage(hkError::MESSAGE_ERROR, UNKNOWN_COMMAND_ID, buffer, reportFile, reportLine))
        HK_BREAKPOINT();
}
