// Environment texts from outside: every text parses or is refused with a Warning; a parsed environment printed and
// parsed again gives the same variables; the parser's copies all go back to the memory manager.
#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Error/hkError.h"
#include "Common/Base/Types/SceneData/Environment/hkxEnvironment.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class EnvironmentFuzzErrors : public hkError {
public:
    // Sorts reports into the one expected warning and everything else. The id is compared as
    // unsigned because 0xABBA7881 does not fit a positive int. The count of others is never reset,
    // so a single unexpected report ends the run.
    int message(Message kind, int id, const char*, const char*, int) override {
        if (kind == MESSAGE_WARNING && static_cast<hkUint32>(id) == 0xABBA7881u)
            ++warnings;
        else
            ++others;
        return 0;
    }
    void setEnabled(int, bool) override {}
    bool isEnabled(int) override { return true; }
    void enableAll() override {}
    void sectionBegin(int, const char*) override {}
    void sectionEnd() override {}
    int warnings = 0;
    int others = 0;
};

// Installs the pool first, then the thread memory built on it, then the error handler. The handler
// is a member, so this object must live as long as anything can report; the fuzz entry keeps it
// static.
struct EnvironmentFuzzEngine {
    EnvironmentFuzzEngine() {
        pool = new hkPoolMemory(16);
        hkMemory::replaceInstance(pool);
        threadMemory = new hkThreadMemory(pool);
        hkThreadMemory::replaceInstance(threadMemory);
        hkError::replaceInstance(&errors);
    }
    int bytesInUse() {
        // Blocks held in the thread's cache would blur the figure, so they go back to the pool
        // before it is asked what is in use.
        threadMemory->releaseCachedMemory();
        hkMemoryInfo info;
        pool->calcMemoryInfo(info);
        return info.m_inUse;
    }
    hkPoolMemory* pool;
    hkThreadMemory* threadMemory;
    EnvironmentFuzzErrors errors;
};

// Compares by index, so the same variables in another order count as different: printing has to
// keep the order as well.
bool environmentFuzzSame(const hkxEnvironment& a, const hkxEnvironment& b) {
    if (a.getNumVariables() != b.getNumVariables())
        return false;
    for (int i = 0; i < a.getNumVariables(); ++i)
        if (std::strcmp(a.getVariableName(i), b.getVariableName(i)) != 0 ||
            std::strcmp(a.getVariableValue(i), b.getVariableValue(i)) != 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static EnvironmentFuzzEngine engine;
    // The parser reads zero-terminated texts: the input up to its first zero.
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Taken before the block below, whose end destroys both environments and the texts. The second
    // measurement therefore sees only what was really left behind.
    const int before = engine.bytesInUse();
    {
        hkxEnvironment parsed;
        const hkGrowableString text(input.c_str());
        // The engine outlives each input, so the count starts again here.
        engine.errors.warnings = 0;
        const int result = parsed.interpretString(text);
        // A refusal must give its warning exactly once: silence and repeated warnings both fail.
        if (result != 0 && engine.errors.warnings != 1)
            std::abort();
        if (result == 0) {
            if (engine.errors.warnings != 0)
                std::abort();
            // Printing must yield text the parser takes back, whatever characters the names and
            // values hold.
            hkGrowableString printed;
            parsed.convertToString(printed);
            hkxEnvironment again;
            if (again.interpretString(printed) != 0 || !environmentFuzzSame(parsed, again))
                std::abort();
        }
    }
    if (engine.errors.others != 0 || engine.bytesInUse() != before)
        std::abort();
    return 0;
}
