#pragma once
// A fixed-size scratch block; its owners take and give back space by moving top.
#include <cstddef>
#include <cstdint>

namespace Game {

class MemoryStack {
public:
    // Allocates size + 4 bytes; failing that is fatal ("Out of memory. Unable to create requested stack.").
    explicit MemoryStack(std::size_t size);
    ~MemoryStack();
    MemoryStack(const MemoryStack&) = delete;
    MemoryStack& operator=(const MemoryStack&) = delete;

    // The address rounded up to a multiple of 4.
    static std::uintptr_t roundUpTo4(std::uintptr_t address) { return (address + 3) & ~std::uintptr_t{3}; }

    unsigned char* rawBlock; // the allocation, size + 4 bytes
    unsigned char* base;     // rawBlock rounded up to a multiple of 4
    unsigned char* top;      // first free byte
    unsigned char* end;      // base + size
};

} // namespace Game
