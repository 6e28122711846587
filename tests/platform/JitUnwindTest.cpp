#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern "C" void __register_frame(void* begin);
extern "C" void __deregister_frame(void* begin);

namespace {

// The unwind table a JIT hands the unwinder for one function: a CIE, one FDE over [begin, begin + size) and
// the terminator.
struct JitUnwindTestTable {
    alignas(8) unsigned char bytes[52] = {};

    JitUnwindTestTable(std::uint64_t begin, std::uint64_t size) {
        const unsigned char cie[20] = {16, 0,    0,   0,  // length
                                       0,  0,    0,   0,  // CIE id
                                       1,  'z',  'R', 0,  // version, augmentation
                                       1,  0x78, 16,  1,  // code and data alignment, return register, data length
                                       0,  0,    0,   0}; // absolute addresses; padding
        std::memcpy(bytes, cie, sizeof cie);
        const std::uint32_t fdeLength = 24;
        const std::uint32_t ciePointer = 24; // from this field back to the CIE
        std::memcpy(bytes + 20, &fdeLength, 4);
        std::memcpy(bytes + 24, &ciePointer, 4);
        std::memcpy(bytes + 28, &begin, 8);
        std::memcpy(bytes + 36, &size, 8);
        // augmentation data length 0, padding and the zero terminator are already in place
    }
};

// The software OpenGL driver compiles shaders and registers the code with the unwinder. Allocating after that
// must still work in every test program, whatever the sanitizer records of each allocation.
TEST(JitUnwindTest, AllocationWorksAfterAJitRegistersCode) {
    EXPECT_EXIT(
        {
            alarm(60); // a hung allocation fails the test instead of stalling the run
            static JitUnwindTestTable table(0x1000, 0x100);
            __register_frame(table.bytes);
            static void* volatile block = nullptr; // volatile: the allocation must really happen
            block = std::malloc(64);
            const bool allocated = block != nullptr;
            std::free(block);
            __deregister_frame(table.bytes);
            std::_Exit(allocated ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
