// Writes the generated header and source of the plain-record classes that the generated-reflection test compiles
// and compares with the originals: generate <header> <source>.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Io/OStream/hkOStream.h"
#include "Common/serialization/Version/hkReflectionSourceGenerator.h"
#include "GeneratedReflection/GeneratedReflectionClasses.h"

#include <cstdio>

// Runs the reflection generator twice over one class list, first for the header and then for the
// source, and writes each text to the path given for it. The memory singletons are installed
// before any array or stream is made, since those allocate through them. It returns 2 for wrong
// arguments and 1 if either output failed.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <header> <source>\n", argv[0]);
        return 2;
    }
    hkPoolMemory* pool = new hkPoolMemory(16);
    hkMemory::replaceInstance(pool);
    hkThreadMemory* threadMemory = new hkThreadMemory(pool);
    hkThreadMemory::replaceInstance(threadMemory);
    int status = 0;
    for (int file = 0; file < 2; ++file) {
        // Into memory first: no file system is installed here.
        hkArray<char> text;
        hkOstream* stream = new hkOstream(text);
        const hkResult written =
            file == 0 ? hkReflectionSourceGenerator::writeHeader(*stream, "GENERATED_REFLECTION_CLASSES_H",
                                                                 generatedReflectionClasses, "Registry")
                      : hkReflectionSourceGenerator::writeSource(*stream, generatedReflectionClasses,
                                                                 "GeneratedReflectionClasses.gen.h", "Registry");
        // The stream is released before text is read, while the array it writes into is still
        // alive.
        stream->removeReference();
        FILE* out = std::fopen(argv[1 + file], "wb");
        // The null test precedes fwrite, and a failed header does not stop the source from being
        // tried.
        if (written != HK_SUCCESS || !out ||
            std::fwrite(text.begin(), 1, static_cast<size_t>(text.getSize()), out) != static_cast<size_t>(text.getSize()))
            status = 1;
        if (out)
            std::fclose(out);
    }
    return status;
}
