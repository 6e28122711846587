#pragma once
#include "framework/Core/BufferedFile.h"

#include <cstdint>

namespace Game {

// A buffered file read from the file system. Paths may use '\' and any letter case (see platform/win32/paths.h).
class DiskFile : public BufferedFile {
public:
    // Each reader states the largest file it accepts (in bytes), so that a damaged or hostile file costs no
    // more memory than the reader's real data could.
    explicit DiskFile(std::uint64_t largestSize) : largestSize(largestSize) {}

    // Frees any earlier block first. An empty path, a missing or unreadable file, a file larger than the largest
    // size (refused before anything is allocated or read), a block that cannot be allocated or a file that
    // cannot be read whole leaves the buffer empty.
    void load(std::string path) override;

    std::uint64_t getLargestSize() const { return largestSize; }

private:
    std::uint64_t largestSize;
};

} // namespace Game
