/*
 * Allocates the scratch block and starts it empty, with top at the aligned base.
 */
#include "framework/Core/MemoryStack.h"

#include "framework/Shell/FatalError.h"

#include <new>

namespace Game {

MemoryStack::MemoryStack(std::size_t size)
    : rawBlock(size <= PTRDIFF_MAX - 4 ? new (std::nothrow) unsigned char[size + 4] : nullptr) {
    if (!rawBlock)
        showFatalError("Out of memory. Unable to create requested stack.");
    // A block at address 1001 gets its base at 1004; the 4 extra bytes cover that shift.
    base = rawBlock +
           (roundUpTo4(reinterpret_cast<std::uintptr_t>(rawBlock)) - reinterpret_cast<std::uintptr_t>(rawBlock));
    top = base;
    end = base + size;
}

MemoryStack::~MemoryStack() {
    delete[] rawBlock;
}

} // namespace Game
