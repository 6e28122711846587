#pragma once
// Test helper: one ordered log of the calls the XACT3 adapter makes into the audio library and of the frees
// of watched memory blocks, to show what happens before what.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Game::Testing {

class AudioCallLog {
public:
    AudioCallLog();  // starts recording the adapter's calls
    ~AudioCallLog(); // stops recording, and stops watching blocks

    // The next array allocation of exactly this many bytes is watched; its free is logged as "free <name>".
    void watchBlockOfSize(std::size_t bytes, std::string name);
    // Whether the watched block has been allocated since.
    bool watchedBlockAllocated() const;

    const std::vector<std::string>& entries() const;
    void clear();
    bool contains(std::string_view entry) const;
    // Where the entry first appears, or the log's size when it does not.
    std::size_t indexOf(std::string_view entry) const;
};

} // namespace Game::Testing
