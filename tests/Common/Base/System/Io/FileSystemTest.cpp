/*
 * Runs hkNativeFileSystem against real files in a temporary folder: writing and reading back,
 * failed opens, name lookup, directory listing and path cleaning. Readers and writers come from
 * the file system as counted objects, and each test releases those it opened. Where a test needs
 * existing files it makes them with the standard library, so the code under test is not also its
 * own source of input.
 */
#include "support/BaseTestContext.h"
#include "Common/Base/System/Io/FileSystem/hkNativeFileSystem.h"
#include "Common/Base/System/Io/Reader/hkStreamReader.h"
#include "Common/Base/System/Io/Writer/hkStreamWriter.h"
#include "support/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

// A fresh folder under the system's temporary folder, removed with the test.
class FileSystemTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        m_fileSystem = new hkNativeFileSystem();
    }
    void TearDown() override {
        m_fileSystem->removeReference();
        BaseTestContext::TearDown();
    }
    std::string path(const char* name) const { return m_dir.path() + "/" + name; }

    testing_support::TemporaryFolder m_dir;
    hkNativeFileSystem* m_fileSystem = nullptr;
};

TEST_F(FileSystemTest, WrittenFileReadsBack) {
    hkStreamWriter* writer = m_fileSystem->openWriter(path("out.bin").c_str());
    ASSERT_TRUE(writer->isOk());
    EXPECT_EQ(writer->write("hello", 5), 5);
    // The writer is released before the file is opened for reading, so the reader meets a finished
    // file.
    writer->removeReference();

    hkStreamReader* reader = m_fileSystem->openReader(path("out.bin").c_str());
    EXPECT_TRUE(reader->markSupported());
    char buffer[16];
    EXPECT_EQ(reader->read(buffer, 3), 3);
    EXPECT_EQ(reader->tell(), 3);
    // The mark is set at offset 3, after "hel". The next read gets the remaining "lo", and
    // rewinding returns to offset 3, so the same 2 bytes come again. Only a further read returns
    // 0, after which the reader is no longer ok.
    EXPECT_EQ(reader->setMark(0), HK_SUCCESS);
    EXPECT_EQ(reader->read(buffer + 3, 16), 2);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(reader->rewindToMark(), HK_SUCCESS);
    EXPECT_EQ(reader->read(buffer, 16), 2);
    EXPECT_EQ(reader->read(buffer, 16), 0);
    EXPECT_FALSE(reader->isOk());
    reader->removeReference();
}

TEST_F(FileSystemTest, MissingFileGivesAReaderThatIsNotOk) {
    // A failed open still returns an object, not null: callers must test isOk() and must release
    // it as usual. Reading from it just gives 0 bytes.
    hkStreamReader* reader = m_fileSystem->openReader(path("missing").c_str());
    EXPECT_FALSE(reader->isOk());
    char c;
    EXPECT_EQ(reader->read(&c, 1), 0);
    reader->removeReference();
    // The parent folders do not exist, and opening a writer does not create them.
    hkStreamWriter* writer = m_fileSystem->openWriter(path("no/such/folder").c_str());
    EXPECT_FALSE(writer->isOk());
    writer->removeReference();
}

TEST_F(FileSystemTest, WindowsStyleNamesFindFilesRegardlessOfCase) {
    std::filesystem::create_directory(path("levels"));
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is opened below.
    std::ofstream(path("levels/level.xml")) << "<x/>";
    const std::string name = m_dir.path() + "\\Levels\\Level.XML";
    hkStreamReader* reader = m_fileSystem->openReader(name.c_str());
    char buffer[8];
    EXPECT_EQ(reader->read(buffer, 8), 4);
    reader->removeReference();
}

TEST_F(FileSystemTest, ListingNamesFilesAndFolders) {
    std::filesystem::create_directory(path("sub"));
    std::ofstream(path("a.txt")) << "x";
    hkArray<hkFileSystemEntry> listing;
    EXPECT_EQ(m_fileSystem->listDirectory(m_dir.path().c_str(), listing), HK_SUCCESS);
    std::map<std::string, hkFileSystemEntry> byName;
    for (const hkFileSystemEntry& entry : listing) {
        // The map key copies the name before its memory is freed. The caller owns each entry's
        // name and must give it back to the thread memory; the name pointers in byName are
        // dangling afterwards, so only flags and times are read from it.
        byName[entry.name] = entry;
        m_threadMemory->deallocateWithHeader(entry.name);
    }
    // Two entries mean that "." and ".." are not listed.
    ASSERT_EQ(byName.size(), 2u);
    EXPECT_EQ(byName["sub"].flags, hkUint32(hkFileSystemEntry::FLAG_DIR));
    EXPECT_EQ(byName["sub"].lastModified, 0u);
    EXPECT_EQ(byName["a.txt"].flags, hkUint32(hkFileSystemEntry::FLAG_FILE));
    EXPECT_GT(byName["a.txt"].lastModified, 1500000000u);

    hkArray<hkFileSystemEntry> none;
    EXPECT_EQ(m_fileSystem->listDirectory(path("a.txt").c_str(), none), HK_FAILURE);
    EXPECT_EQ(m_fileSystem->listDirectory(path("missing").c_str(), none), HK_FAILURE);
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(FileSystemTest, CleaningPaths) {
    struct Case {
        const char* path;
        const char* cleaned;
    };
    const Case cases[] = {
        {"a\\b\\c", "a/b/c"},
        {"./a/./b/./c", "a/b/c"},
        {".\\x", "x"},
        {"a/b", nullptr}, // unchanged: the given pointer comes back
    };
    for (const Case& c : cases) {
        hkArray<char> buffer;
        // The buffer is new for each case and outlives the use of the result. Separators and "."
        // parts are handled in one call: ".\x" becomes "x".
        const char* result = hkNativeFileSystem::s_platformFunctions.cleanPath(c.path, buffer);
        if (c.cleaned)
            EXPECT_STREQ(result, c.cleaned) << c.path;
        else
            EXPECT_EQ(result, c.path);
    }
}

} // namespace
