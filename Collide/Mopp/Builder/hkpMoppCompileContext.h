#pragma once
// One compile of a MOPP code: the parameter records of the splitter, the cost function and the assembler, the
// work buffer that holds every primitive record and node of the build, and the joining of a chunked build's
// chunks into one code. Lives on the caller's stack for one build.
#include "Collide/Mopp/Builder/hkpMoppChunkInfo.h"
#include "Collide/Mopp/Builder/hkpMoppCompilerParams.h"
#include "Collide/Mopp/Builder/hkpMoppMediator.h"
#include "Collide/Mopp/hkpMoppCode.h"

struct hkpMoppTreeNode;

// Reported when a code would need a jump longer than the query machines read; the compile yields a code that
// answers nothing instead.
inline constexpr int HK_MOPP_CODE_TOO_LARGE_ID = 0x4D0C0DE8;

class hkpMoppCompileContext {
public:
    // The mode tunes the split parameters (0, 1 or any other value); the other records take their defaults.
    explicit hkpMoppCompileContext(int mode);

    // Bytes of the work buffer: the two node records per pool slot and a 20-byte record per primitive slot.
    int estimateBufferSize(hkpMoppMediator* mediator) const;
    // A new code; the work buffer is allocated when none is given or it is too small.
    hkpMoppCode* compile(hkpMoppMediator* mediator, void* buffer = nullptr, int bufferSize = 0);

    void setSplitParams(const hkpMoppSplitParams& p) { splitParams = p; }
    void setCostParams(const hkpMoppCostParams& p) { costParams = p; }
    void setAssemblerParams(const hkpMoppAssemblerParams& p) { assemblerParams = p; }
    void setInterleavedAssembly(hkBool flag) {
        splitParams.interleavedAssembly = flag;
        assemblerParams.interleavedAssembly = flag;
    }

    // Written by compile.
    hkpMoppTreeNode* root = nullptr;
    // Set for a chunked build, which never interleaves assembly with splitting.
    hkpMoppChunkInfo* chunkInfo = nullptr;
    hkpMoppSplitParams splitParams;
    hkpMoppCostParams costParams;
    hkpMoppAssemblerParams assemblerParams;

private:
    // The chunks laid out one after another, each chunk jump's operand replaced by its chunk's offset.
    hkpMoppCode* joinChunks() const;
};
