#pragma once
#include "framework/Core/BufferedFile.h"

namespace Game {

// A buffered file read from the file system. Paths may use '\' and any letter case (see platform/win32/paths.h).
class DiskFile : public BufferedFile {
public:
    // Frees any earlier block first. An empty path, a missing or unreadable file, a block that cannot be
    // allocated or a file that cannot be read whole leaves the buffer empty.
    void load(std::string path) override;
};

} // namespace Game
