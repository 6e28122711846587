#pragma once
// A whole file read into one memory block.
#include <cstddef>
#include <string>

namespace Game {

// Embedded by value in its owners or made on the stack; not reference counted and not copyable.
class BufferedFile {
public:
    BufferedFile() = default;
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;
    virtual ~BufferedFile();

    // Reads the whole file; any failure leaves the buffer empty and not valid.
    virtual void load(std::string path) = 0;

    // Frees the block; the buffer is empty again.
    void clear();
    unsigned char* getData() const { return dataBegin; }
    // In bytes; 64-bit, so files of 4 GiB and more are measured whole.
    std::size_t getSize() const { return static_cast<std::size_t>(dataEnd - block); }
    bool hasBlock() const { return block != nullptr; }
    // A load succeeded and gave at least one byte.
    bool isValid() const { return dataBegin < dataEnd && !empty && block != nullptr; }

protected:
    unsigned char* block = nullptr; // owned, freed as an array
    unsigned char* dataBegin = nullptr;
    unsigned char* dataEnd = nullptr;
    bool empty = true;
};

} // namespace Game
