/*
 * Checks that Windows-style paths find files on a case-sensitive file system and that the Win32
 * file calls read them and fail as expected. Each test works on a small tree of files in its own
 * temporary folder. Paths are tried both through the resolver directly and through CreateFileA,
 * which takes the same spellings.
 */
#include "support/TemporaryFolder.h"
#include "support/TestLocale.h"
#include "platform/win32.h"
#include "platform/win32/paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_support::TemporaryFolder;
using testing_support::writeFile;

class FilesTest : public ::testing::Test {
protected:
    // The names mix upper and lower case on purpose, so a path in another case can't be opened as
    // it stands and has to be resolved.
    void SetUp() override {
        std::filesystem::create_directories(root() + "/Data/Textures/Menu");
        writeFile(root() + "/Data/Textures/Menu/Bg.dds", "0123456789");
        writeFile(root() + "/Data/EDGE.vsh.bin", "edge");
        // Two spellings of one name: the exact one wins.
        writeFile(root() + "/Data/Twin.txt", "upper");
        writeFile(root() + "/Data/twin.txt", "lower");
    }
    std::string root() const { return folder.path(); }

    TemporaryFolder folder;
};

// Opens an existing file for shared reading. The caller closes the handle.
HANDLE openForReading(const std::string& path) {
    return CreateFileA(path.c_str(), FILE_READ_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                       nullptr);
}

// Expects the handle to stand at the start of the file. The text is made as long as the file and
// then cut to the number of bytes really read.
std::string readAll(HANDLE file) {
    std::string text(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr));
    text.resize(read);
    return text;
}

TEST_F(FilesTest, ResolvesBackslashesAndLetterCase) {
    // Each component is matched by itself, so differences in the folders' names and in the file's
    // name are both put right.
    EXPECT_EQ(platform::resolvePath((root() + "\\data\\TEXTURES\\menu\\bg.DDS").c_str()),
              root() + "/Data/Textures/Menu/Bg.dds");
    EXPECT_EQ(platform::resolvePath((root() + "/data/edge.VSH.bin").c_str()), root() + "/Data/EDGE.vsh.bin");
    // Twin.txt and twin.txt both match when case is ignored. Each exact spelling must still lead
    // to its own file.
    EXPECT_EQ(platform::resolvePath((root() + "/Data/Twin.txt").c_str()), root() + "/Data/Twin.txt");
    EXPECT_EQ(platform::resolvePath((root() + "/Data/twin.txt").c_str()), root() + "/Data/twin.txt");
    // Components that exist nowhere are kept as written.
    EXPECT_EQ(platform::resolvePath((root() + "\\DATA\\Missing\\File.bin").c_str()), root() + "/Data/Missing/File.bin");
    EXPECT_EQ(platform::resolvePath(""), "");
    EXPECT_EQ(platform::resolvePath(nullptr), "");
}

TEST_F(FilesTest, ResolvesRelativeNamesFromTheWorkingFolder) {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(root() + "/Data");
    // A relative name gives a relative result, with no working folder put in front.
    EXPECT_EQ(platform::resolvePath("Textures\\menu\\BG.dds"), "Textures/Menu/Bg.dds");
    HANDLE file = openForReading("textures\\MENU\\bg.dds");
    // The working folder belongs to the whole process. It is put back before the first assertion
    // that could end the test early, so later tests don't inherit it.
    std::filesystem::current_path(previous);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(readAll(file), "0123456789");
    CloseHandle(file);
}

// Letter case is folded for A to Z only, whatever the process locale says: in a Turkish locale the C library
// does not take 'I' and 'i' for the same letter.
TEST_F(FilesTest, CaseFoldingIgnoresTheProcessLocale) {
    const testing_support::TestLocale turkish("tr_TR", "UTF-8");
    if (!turkish.active())
        GTEST_SKIP() << "no Turkish locale can be had";
    const std::string resolved = platform::resolvePath((root() + "\\data\\edge.vsh.BIN").c_str());
    // The path has been resolved under the Turkish locale by now. Just the comparison runs in the
    // C locale.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(resolved, root() + "/Data/EDGE.vsh.bin");
}

TEST_F(FilesTest, ReadsWholeFilesAndPieces) {
    HANDLE file = openForReading(root() + "\\DATA\\textures\\Menu\\BG.dds");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A value other than zero shows that the call writes the upper half of the size, even for a
    // small file.
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(file, &high), 10u);
    EXPECT_EQ(high, 0u);
    LARGE_INTEGER size;
    EXPECT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 10);
    char buffer[8] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, buffer, 4, &read, nullptr));
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // The handle keeps its position: the first read took four bytes, so six of the ten are left
    // when eight are asked for.
    EXPECT_TRUE(ReadFile(file, buffer, 8, &read, nullptr));
    EXPECT_EQ(read, 6u); // a short read at the end succeeds
    EXPECT_EQ(std::string(buffer, 6), "456789");
    // At the end of the file a read succeeds with zero bytes. A caller has to look at the count,
    // not at the return value, to see the end.
    EXPECT_TRUE(ReadFile(file, buffer, 8, &read, nullptr));
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FilesTest, FailuresGiveAnInvalidHandleAndAnError) {
    EXPECT_EQ(openForReading(root() + "/Data/missing.bin"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A folder exists but can't be opened as a file, so its error differs from that of a missing
    // name.
    EXPECT_EQ(openForReading(root() + "/Data"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // A path that goes on below a regular file can't be opened either.
    EXPECT_EQ(openForReading(root() + "/Data/EDGE.vsh.bin/inside"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileA(nullptr, FILE_READ_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Only reading existing files is offered.
    EXPECT_EQ(CreateFileA((root() + "/Data/EDGE.vsh.bin").c_str(), 0x40000000u, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // The access is plain reading this time, and it is the disposition that is refused.
    EXPECT_EQ(CreateFileA((root() + "/Data/EDGE.vsh.bin").c_str(), GENERIC_READ, 0, nullptr, 2, 0, nullptr),
              INVALID_HANDLE_VALUE);

    // Starts at 7 to show that a failed read sets the count to zero.
    DWORD read = 7;
    char byte;
    EXPECT_FALSE(ReadFile(nullptr, &byte, 1, &read, nullptr));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, nullptr), INVALID_FILE_SIZE);
    // This handle is valid but of another kind, so the read must check what the handle stands for
    // and not just that it exists.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EXPECT_FALSE(ReadFile(event, &byte, 1, &read, nullptr)); // not a file
    CloseHandle(event);
    HANDLE file = openForReading(root() + "/Data/EDGE.vsh.bin");
    EXPECT_EQ(WaitForSingleObject(file, 0), WAIT_FAILED); // a file is never signalled
    CloseHandle(file);
}

// A FIFO is no file to read whole: opening one fails at once instead of waiting for a writer.
TEST_F(FilesTest, NamingAFifoFailsWithoutBlocking) {
    // A plain read-only open of a FIFO blocks until some process opens it for writing, and none
    // does here. The time limit also catches an open that gives up after a long wait.
    const std::string fifo = root() + "/Data/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(openForReading(fifo), INVALID_HANDLE_VALUE);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

} // namespace
