/*
 * Loads files from a temporary folder through Game::DiskFile and checks what the buffer reports
 * afterwards. The fixture writes a small tree anew for each test, and the tests load paths from it
 * and compare validity, block, size and bytes. One DiskFile is often loaded several times in a
 * row, so a later result also shows that nothing of the earlier file is left. The largest accepted
 * size is given to the constructor and applies to its later loads.
 */
#include "framework/Core/DiskFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using testing_support::TemporaryFolder;
using testing_support::writeFile;

// 1 << 20 is 1048576 bytes, far above the fixture's files, so only the size test comes near it.
constexpr std::uint64_t diskFileTestLargest = 1 << 20;

class DiskFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder.path() + "/Data/Shaders");
        writeFile(folder.path() + "/Data/Shaders/Edge.vsh.bin", "shader bytes");
        writeFile(folder.path() + "/Data/empty.bin", "");
        writeFile(folder.path() + "/Data/other.txt", "other");
    }
    TemporaryFolder folder;
};

// Built from pointer and size, so zero bytes inside the file are kept and no terminator is needed.
// Check isValid() first, as the data is null after a failed load.
std::string contents(const Game::BufferedFile& file) {
    return std::string(reinterpret_cast<const char*>(file.getData()), file.getSize());
}

TEST_F(DiskFileTest, LoadsAFileNamedWithBackslashesAndAnotherLetterCase) {
    Game::DiskFile file(diskFileTestLargest);
    // Only the part below the temporary folder differs from the names on disk, in both separators
    // and letter case.
    file.load(folder.path() + "\\DATA\\shaders\\EDGE.VSH.BIN");
    ASSERT_TRUE(file.isValid());
    EXPECT_TRUE(file.hasBlock());
    EXPECT_EQ(file.getSize(), std::strlen("shader bytes"));
    EXPECT_EQ(contents(file), "shader bytes");
}

TEST_F(DiskFileTest, EmptyPathMissingFileAndEmptyFileAreNotValid) {
    Game::DiskFile file(diskFileTestLargest);
    file.load("");
    EXPECT_FALSE(file.isValid());
    EXPECT_FALSE(file.hasBlock());
    EXPECT_EQ(file.getSize(), 0u);

    file.load(folder.path() + "/Data/missing.bin");
    EXPECT_FALSE(file.isValid());
    EXPECT_FALSE(file.hasBlock());

    // A folder exists under its path but is no file to load.
    file.load(folder.path() + "/Data");
    EXPECT_FALSE(file.isValid());

    // The load of a 0-byte file succeeds, but there is nothing to use.
    file.load(folder.path() + "/data/EMPTY.bin");
    EXPECT_FALSE(file.isValid());
    EXPECT_EQ(file.getSize(), 0u);
}

TEST_F(DiskFileTest, LoadingAgainReplacesAndFreesTheFirstBlock) {
    Game::DiskFile file(diskFileTestLargest);
    file.load(folder.path() + "/Data/Shaders/Edge.vsh.bin");
    ASSERT_TRUE(file.isValid());
    file.load(folder.path() + "/Data/other.txt");
    ASSERT_TRUE(file.isValid());
    EXPECT_EQ(contents(file), "other");
    // A failed load after a good one leaves nothing behind either (the sanitizer build checks for leaks).
    file.load(folder.path() + "/Data/missing.bin");
    EXPECT_FALSE(file.isValid());
    EXPECT_FALSE(file.hasBlock());
    EXPECT_EQ(file.getData(), nullptr);
}

TEST_F(DiskFileTest, ClearEmptiesTheBuffer) {
    Game::DiskFile file(diskFileTestLargest);
    file.load(folder.path() + "/Data/other.txt");
    file.clear();
    EXPECT_FALSE(file.isValid());
    EXPECT_FALSE(file.hasBlock());
    EXPECT_EQ(file.getSize(), 0u);
}

// The size is checked before anything is allocated or read: a sparse file of 8 GiB costs nothing.
TEST_F(DiskFileTest, AFileLargerThanTheLargestItAcceptsIsRefusedUnread) {
    struct SizeCase {
        std::uint64_t size;
        bool loads;
    };
    const std::string path = folder.path() + "/Data/sparse.bin";
    Game::DiskFile file(diskFileTestLargest);
    // The limit itself is accepted: 1048576 loads and 1048577 does not. 8 GiB is 2 to the power of
    // 33, whose low 32 bits are all zero, so a size cut to 32 bits would look like an empty file.
    for (const SizeCase c : {SizeCase{diskFileTestLargest, true}, SizeCase{diskFileTestLargest + 1, false},
                             SizeCase{std::uint64_t{8} << 30, false}}) {
        SCOPED_TRACE(c.size);
        // truncate() needs an existing file; it then sets the length without writing the bytes in
        // between.
        writeFile(path, "x");
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
        file.load(path);
        EXPECT_EQ(file.isValid(), c.loads);
        EXPECT_EQ(file.hasBlock(), c.loads);
        // The buffer still holds the first case's block when the second is refused, so a size of 0
        // shows that a refusal drops it too.
        EXPECT_EQ(file.getSize(), c.loads ? c.size : 0u);
    }
}

} // namespace
