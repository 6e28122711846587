/*
 * Exercises the Win32 registry calls against key files in a temporary configuration folder, where
 * a key is a lower-case .reg file and its subkeys lie in a folder of the same name. The fixture's
 * tests work through key handles, then inspect, damage or replace the files behind them to see
 * which error comes back. Others fork processes or start threads to test locking and writes cut
 * short by a kill. The RegistryFileTest cases need no folder: they pass text between formatKeyFile
 * and parseKeyFile in memory. Handles come from createKey or the open calls and are closed by the
 * test that got them.
 */
#include "support/TemporaryFolder.h"
#include "platform/win32.h"
#include "platform/win32/registry_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::readFile;
using testing_support::TemporaryConfigHome;
using testing_support::writeFile;

// Creates or opens a key and hands its handle to the caller, who must close it. A failure is
// recorded with EXPECT_EQ because the ASSERT macros return without a value and so cannot be used
// in a function that returns one; callers that cannot go on must check for null themselves.
HKEY createKey(HKEY parent, const char* subKey, DWORD* disposition = nullptr, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(parent, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, disposition),
              ERROR_SUCCESS);
    return key;
}

// Stores text as REG_SZ with its terminating zero counted in the size, so "83250" is stored as 6
// bytes. The status is returned unchecked because several tests expect the write to fail.
LSTATUS setText(HKEY key, const char* name, const std::string& text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

// The value's text, or "<error N>" when it cannot be read.
std::string queryText(HKEY key, const char* name) {
    // One MiB is room enough for the texts read through this helper; a longer value would come
    // back as an error text and not cut short.
    std::vector<BYTE> data(1 << 20);
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = REG_NONE;
    const LSTATUS status = RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
    if (status != ERROR_SUCCESS)
        return "<error " + std::to_string(status) + ">";
    // The stored size counts the terminating zero, so one byte is dropped: 6 stored bytes give the
    // 5 characters of "83250". A value of size 0 must not be reduced further, or the unsigned size
    // would wrap around.
    return std::string(reinterpret_cast<const char*>(data.data()), size > 0 ? size - 1 : 0);
}

class RegistryTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so keys made by one test are not met
    // by the next.
    TemporaryConfigHome home;
};

TEST_F(RegistryTest, CreatesNestedKeysAsFilesAndReopensThem) {
    DWORD disposition = 0;
    // Both levels are missing at this point. The call has to make the parent "Software" as well,
    // which is why two files are expected below.
    HKEY key = createKey(HKEY_CURRENT_USER, "Software\\Korvalde", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_TRUE(std::filesystem::is_regular_file(home.registry() + "/software.reg"));
    EXPECT_TRUE(std::filesystem::is_regular_file(home.registry() + "/software/korvalde.reg"));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // The same path in other letters must lead to the same files, so the key is reported as opened
    // and no second one is made.
    key = createKey(HKEY_CURRENT_USER, "SOFTWARE\\korvalde", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    HKEY user = nullptr;
    ASSERT_EQ(RegOpenCurrentUser(KEY_ALL_ACCESS, &user), ERROR_SUCCESS);
    HKEY opened = nullptr;
    EXPECT_EQ(RegOpenKeyExA(user, "software\\KORVALDE", 0, KEY_ALL_ACCESS, &opened), ERROR_SUCCESS);
    EXPECT_NE(opened, nullptr);
    // Starts out as a non-null value so that the null check below proves the failed open cleared
    // it.
    HKEY missing = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExA(user, "Software\\Other", 0, KEY_ALL_ACCESS, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(RegFlushKey(opened), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(opened), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(user), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ValuesRoundTripWithTheirTypesAndSizes) {
    HKEY key = createKey(HKEY_CURRENT_USER, "Software");
    ASSERT_EQ(setText(key, "Best", "83250"), ERROR_SUCCESS);
    // Four different bytes, so that a value stored or read back in the wrong byte order would not
    // compare equal.
    const DWORD number = 0x12345678;
    ASSERT_EQ(RegSetValueExA(key, "DebugEngine", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
              ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    // With no buffer the call only reports type and size, which is how a caller learns how much to
    // allocate. The size is 6: five digits and the zero.
    EXPECT_EQ(RegQueryValueExA(key, "best", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 6u);

    char small[3];
    // Three bytes are too few for the six stored. The call fails but still writes the needed size,
    // so the caller can try again with a larger buffer.
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(key, "Best", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    // A buffer without a size is refused, since the call could not know how much it may write.
    EXPECT_EQ(RegQueryValueExA(key, "Best", nullptr, nullptr, reinterpret_cast<BYTE*>(small), nullptr),
              ERROR_INVALID_PARAMETER);

    DWORD read = 0;
    size = sizeof read;
    EXPECT_EQ(RegQueryValueExA(key, "DEBUGENGINE", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(read, number);
    // With every output left null the query is a plain test of whether the value exists.
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExA(key, "Best", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);

    // A null or empty name is the default value.
    ASSERT_EQ(setText(key, nullptr, "default"), ERROR_SUCCESS);
    EXPECT_EQ(queryText(key, ""), "default");
    // Null data is accepted when the size is 0, and the value then exists with its type and no
    // bytes.
    ASSERT_EQ(RegSetValueExA(key, "Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    // Set to something other than 0 so that the 0 expected below must have been written by the
    // call.
    size = 99;
    EXPECT_EQ(RegQueryValueExA(key, "Empty", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 0u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, NamesMatchRegardlessOfCaseAndKeepTheirFirstSpelling) {
    HKEY key = createKey(HKEY_CURRENT_USER, "Software");
    ASSERT_EQ(setText(key, "Best", "1"), ERROR_SUCCESS);
    ASSERT_EQ(setText(key, "Other", "2"), ERROR_SUCCESS);
    // Overwrites "Best" in place: the data becomes "3", while the name keeps its first spelling
    // and its position before "Other".
    ASSERT_EQ(setText(key, "BEST", "3"), ERROR_SUCCESS);
    EXPECT_EQ(queryText(key, "bEsT"), "3");

    char name[16];
    // The length works both ways: going in it is the buffer's size with room for the zero, coming
    // out it is the name's length without it. It must be set again before each call, or the next
    // name would be measured against the previous one's length.
    DWORD nameLength = sizeof name;
    DWORD type = 0;
    BYTE data[16];
    DWORD dataSize = sizeof data;
    ASSERT_EQ(RegEnumValueA(key, 0, name, &nameLength, nullptr, &type, data, &dataSize), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Best");
    EXPECT_EQ(nameLength, 4u);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(reinterpret_cast<char*>(data), "3");
    nameLength = sizeof name;
    ASSERT_EQ(RegEnumValueA(key, 1, name, &nameLength, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Other");
    nameLength = sizeof name;
    // Two values were stored under three spellings, so index 2 is the first past the end. Callers
    // that enumerate stop on this status.
    EXPECT_EQ(RegEnumValueA(key, 2, name, &nameLength, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    nameLength = 4; // "Best" needs five bytes with its zero
    EXPECT_EQ(RegEnumValueA(key, 0, name, &nameLength, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    // The data "3" takes two bytes with its zero, so one byte is too few and the needed size comes
    // back, as it does for a query.
    dataSize = 1;
    nameLength = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 0, name, &nameLength, nullptr, nullptr, data, &dataSize), ERROR_MORE_DATA);
    EXPECT_EQ(dataSize, 2u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, AccessRightsAndTheMachineHive) {
    HKEY writable = createKey(HKEY_CURRENT_USER, "Software");
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    EXPECT_EQ(setText(readOnly, "Best", "1"), ERROR_ACCESS_DENIED);
    HKEY child = nullptr;
    // The rights of the parent handle decide whether a child may be created. Asking for
    // KEY_ALL_ACCESS on the new key does not make up for a parent opened only for reading.
    EXPECT_EQ(RegCreateKeyExA(readOnly, "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
              ERROR_ACCESS_DENIED);
    HKEY writeOnly = nullptr;
    // Rights are checked one by one: this handle may write but not read, so its query is refused
    // although the value exists and the read-only handle sees it.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_SET_VALUE, &writeOnly), ERROR_SUCCESS);
    EXPECT_EQ(setText(writeOnly, "Best", "1"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(writeOnly, "Best", nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(queryText(readOnly, "Best"), "1");

    HKEY machine = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\XACT", 0, KEY_READ, &machine),
              ERROR_FILE_NOT_FOUND);
    // The machine hive can be looked into but not changed. Opening or reading something absent
    // there says it is not found, while creating a key or setting a value is denied.
    EXPECT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &machine, nullptr),
        ERROR_ACCESS_DENIED);
    EXPECT_EQ(setText(HKEY_LOCAL_MACHINE, "Value", "1"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "DebugEngine", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    // Closing a predefined root succeeds, so code that closes whatever handle it holds needs no
    // special case for the roots.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    RegCloseKey(writeOnly);
    RegCloseKey(readOnly);
    RegCloseKey(writable);
}

TEST_F(RegistryTest, StaleAndForeignHandlesAreRefused) {
    HKEY key = createKey(HKEY_CURRENT_USER, "Software");
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A second close is reported as an error and not carried out again, and the closed handle is
    // refused for writing too.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(setText(key, "Best", "1"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(nullptr, "Best", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    // A readable address that was never handed out as a key. It must be refused even though the
    // pointer itself is valid.
    int notAKey = 0;
    EXPECT_EQ(RegFlushKey(reinterpret_cast<HKEY>(&notAKey)), ERROR_INVALID_HANDLE);
    HKEY result = nullptr;
    EXPECT_EQ(RegOpenKeyExA(nullptr, "Software", 0, KEY_READ, &result), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, KeyNamesOfEveryKindStayInsideTheRegistryFolder) {
    // Names that would mean something else if used as file names unchanged: parent and current
    // folder, a path separator, an escape sequence, a space and bytes outside ASCII. "@" is here
    // because the root's own values are kept in "@.reg", which a key of that name must not share.
    const char* names[] = {"..", ".", "a/b", "%2E", "With Space", "\xC3\xA4", "-_x9", "@"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        HKEY key = createKey(HKEY_CURRENT_USER, name);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(setText(key, "Name", name), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Reading back waits until all the keys are written. Had two names ended up in the same file,
    // the later text would have replaced the earlier one and the comparison would fail here.
    for (const char* name : names) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, name, 0, KEY_READ, &key), ERROR_SUCCESS);
        EXPECT_EQ(queryText(key, "Name"), name);
        RegCloseKey(key);
    }
    // Searching backwards from position 0 can only match at the start, so this asks whether each
    // path begins with the registry folder. The walk covers the whole temporary home, so a file
    // written beside that folder is found as well.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
        EXPECT_EQ(entry.path().string().rfind(home.registry(), 0), 0u) << entry.path();
    HKEY key = nullptr;
    // The doubled backslash leaves an empty name between "a" and "b", which is a bad path. A
    // single name of 256 characters is refused with a different error.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "a\\\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, std::string(256, 'k').c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, RootValuesAndTheHomeFallback) {
    // A root has no name to make a file name from, so values set directly on it go to "@.reg" in
    // the registry folder itself.
    ASSERT_EQ(setText(HKEY_CURRENT_USER, "Top", "level"), ERROR_SUCCESS);
    EXPECT_EQ(queryText(HKEY_CURRENT_USER, "TOP"), "level");
    EXPECT_TRUE(std::filesystem::is_regular_file(home.registry() + "/@.reg"));

    // A relative XDG_CONFIG_HOME is ignored in favour of $HOME/.config.
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("XDG_CONFIG_HOME", "relative/folder", 1);
    // HOME is pointed at the temporary folder before the key is created, so that the fallback does
    // not write into the real user's configuration.
    setenv("HOME", home.path().c_str(), 1);
    HKEY key = createKey(HKEY_CURRENT_USER, "Software");
    EXPECT_TRUE(std::filesystem::is_regular_file(home.path() + "/.config/korvalde/software.reg"));
    RegCloseKey(key);
    setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(RegistryTest, ADeletedKeyReportsItself) {
    HKEY key = createKey(HKEY_CURRENT_USER, "Software\\Gone");
    // Takes the key's file away while its handle is still open. Later calls must notice this, and
    // a write must report the deletion and not quietly create the key again.
    std::filesystem::remove(home.registry() + "/software/gone.reg");
    EXPECT_EQ(setText(key, "Best", "1"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegFlushKey(key), ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryValueExA(key, "Best", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    RegCloseKey(key);
}

TEST_F(RegistryTest, AKeyFileNeverGrowsBeyondItsLimit) {
    HKEY key = createKey(HKEY_CURRENT_USER, "Software");
    // Five MiB of zeros would become 20,971,520 characters of text, so the write is refused even
    // though the raw data is much smaller.
    const std::vector<BYTE> zeros(5u << 20); // each zero byte is written as four characters
    EXPECT_EQ(RegSetValueExA(key, "Big", 0, REG_BINARY, zeros.data(), static_cast<DWORD>(zeros.size())),
              ERROR_NO_SYSTEM_RESOURCES);
    // The refused write leaves nothing behind: the value does not exist afterwards, not even in
    // part.
    EXPECT_EQ(RegQueryValueExA(key, "Big", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    // The letter "a" is written as itself, so this MiB stays about one MiB in the file and fits.
    // The limit is on the written text, not on the number of data bytes.
    const std::vector<BYTE> fits(1u << 20, 'a');
    EXPECT_EQ(RegSetValueExA(key, "Fits", 0, REG_BINARY, fits.data(), static_cast<DWORD>(fits.size())), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNoUpdate) {
    // The key is made before any writer starts, because the writers only open it and would find
    // nothing otherwise.
    HKEY key = createKey(HKEY_CURRENT_USER, "Software");
    constexpr int threadCount = 8;
    constexpr int writes = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([t] {
            // Each writer opens its own handle and uses names of its own. All of them still
            // rewrite the same key file, so without a lock around reading and replacing it one
            // writer would discard another's values.
            HKEY own = nullptr;
            RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_ALL_ACCESS, &own);
            for (int i = 0; i < writes; ++i)
                setText(own, ("T" + std::to_string(t) + "_" + std::to_string(i)).c_str(), std::to_string(i));
            RegCloseKey(own);
        });
    // The threads must be finished before the forks below. A child process gets only the thread
    // that called fork, so a mutex held by another thread at that moment would stay locked in the
    // child for good.
    for (std::thread& thread : threads)
        thread.join();

    // Forked processes take the same folder lock.
    std::vector<pid_t> children;
    for (int p = 0; p < 4; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            HKEY own = nullptr;
            RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_ALL_ACCESS, &own);
            for (int i = 0; i < writes; ++i)
                setText(own, ("P" + std::to_string(p) + "_" + std::to_string(i)).c_str(), std::to_string(i));
            // Leaves at once, without running the exit handlers or the rest of the test a second
            // time in the child. Failed writes are not reported from here; the parent finds them
            // as missing values.
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Expects all 200 values of the threads and then the 100 of the processes. The names are asked
    // for in lower case although they were written with capitals, so the lookup has to ignore case
    // too.
    for (int t = 0; t < threadCount; ++t)
        for (int i = 0; i < writes; ++i)
            EXPECT_EQ(queryText(key, ("t" + std::to_string(t) + "_" + std::to_string(i)).c_str()), std::to_string(i));
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < writes; ++i)
            EXPECT_EQ(queryText(key, ("p" + std::to_string(p) + "_" + std::to_string(i)).c_str()), std::to_string(i));
    RegCloseKey(key);
}

// A writer killed at any moment leaves the key file with the old or the new values, never a mix or a torn file.
TEST_F(RegistryTest, AProcessKilledDuringAWriteLeavesTheOldOrTheNewValue) {
    HKEY key = createKey(HKEY_CURRENT_USER, "Software\\Korvalde\\LapTimes");
    // Large values make each write take long enough for kills to land inside it.
    auto textOf = [](int generation) {
        // The number in front tells which write a text came from, and the filler letter changes
        // with each generation. Generation 1000000 is filled with "o" and the next with "p", so a
        // blend of two writes cannot equal either text.
        std::string text = "generation " + std::to_string(generation) + ":";
        text.append(100000, static_cast<char>('a' + generation % 26));
        return text;
    };
    ASSERT_EQ(setText(key, "Best", textOf(0)), ERROR_SUCCESS);
    ASSERT_EQ(setText(key, "Check", "0"), ERROR_SUCCESS);
    const std::string file = home.registry() + "/software/korvalde/laptimes.reg";
    int leftovers = 0;
    std::mt19937 random(7);
    for (int round = 0; round < 30; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // Generations of each round start above those of every earlier round.
        const int base = (round + 1) * 1000000;
        // The child writes until it is killed and never leaves this loop, so it cannot run on into
        // the parent's checks. Best is set before Check in each generation, and the comparison of
        // the two below depends on that order.
        if (child == 0) {
            for (int generation = base;; ++generation) {
                setText(key, "Best", textOf(generation));
                setText(key, "Check", std::to_string(generation));
            }
        }
        // Waits between 1 and 21 milliseconds, so that the kills land at different points of the
        // child's work. The generator has a fixed seed, but the exact moment still depends on how
        // the processes are scheduled.
        usleep(1000 + random() % 20000);
        kill(child, SIGKILL);
        int status = 0;
        // Waiting for the child makes sure it has ended before its file is examined. The status
        // must show a signal, because an ordinary exit would mean the endless loop was left.
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        if (std::filesystem::exists(file + ".tmp"))
            ++leftovers;

        // The raw file is parsed before any value is queried. A torn file would look to the
        // registry calls like a key without values, which would hide what went wrong.
        std::vector<platform::registry::Value> values;
        ASSERT_TRUE(platform::registry::parseKeyFile(readFile(file), values)) << "round " << round;
        const std::string best = queryText(key, "Best");
        const std::size_t colon = best.find(':');
        // An error text such as "<error 2>" has no colon, so this stops the test with a readable
        // message before the number behind "generation " is converted.
        ASSERT_NE(colon, std::string::npos) << best.substr(0, 40);
        const int generation = std::stoi(best.substr(std::strlen("generation ")));
        EXPECT_EQ(best, textOf(generation));
        // Each write replaces the whole file, so Check lags Best by at most one generation, or is an earlier
        // round's when Best is the first generation of its round.
        const int check = std::stoi(queryText(key, "Check"));
        const bool firstOfItsRound = generation % 1000000 == 0;
        EXPECT_TRUE(check == generation || check == generation - 1 || (firstOfItsRound && check < generation))
            << check << " " << generation;
    }
    // The number of leftovers is only reported. It depends on timing and says how many kills hit a
    // write in progress, so no particular count is demanded.
    RecordProperty("KilledWithATemporaryFileLeft", leftovers);
    std::printf("%d of 30 kills left a temporary file behind (killed inside a write)\n", leftovers);
    // A later write goes through despite a leftover temporary file.
    EXPECT_EQ(setText(key, "Best", "83250"), ERROR_SUCCESS);
    EXPECT_EQ(queryText(key, "Best"), "83250");
    RegCloseKey(key);
}

TEST_F(RegistryTest, EveryTruncationOfAKeyFileReadsAsMissingValues) {
    HKEY key = createKey(HKEY_CURRENT_USER, "Software");
    ASSERT_EQ(setText(key, "Best", "83.250000"), ERROR_SUCCESS);
    // The quote and backslash in the name and the control and high bytes in the data are all
    // written as escapes, so some of the cuts below fall in the middle of one.
    ASSERT_EQ(setText(key, "Quote\"Back\\slash", std::string("\x01\xFF\n", 3)), ERROR_SUCCESS);
    const std::string file = home.registry() + "/software.reg";
    const std::string whole = readFile(file);
    // Tries each length short of the whole file. The last line carries the number of values and
    // its line end, so even a file that lacks one byte is recognised as incomplete, and none of
    // its values is shown.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        writeFile(file, whole.substr(0, length));
        EXPECT_EQ(queryText(key, "Best"), "<error 2>") << "length " << length;
        char name[64];
        DWORD nameLength = sizeof name;
        EXPECT_EQ(RegEnumValueA(key, 0, name, &nameLength, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    }
    writeFile(file, whole);
    EXPECT_EQ(queryText(key, "Best"), "83.250000");

    // A write to a corrupt key replaces the file with a good one.
    writeFile(file, whole.substr(0, whole.size() / 2));
    ASSERT_EQ(setText(key, "Best", "80.000000"), ERROR_SUCCESS);
    EXPECT_EQ(queryText(key, "Best"), "80.000000");
    std::vector<platform::registry::Value> values;
    EXPECT_TRUE(platform::registry::parseKeyFile(readFile(file), values));
    // Only the value just written is there. Nothing is salvaged from the damaged half, so the
    // second value of the original file is gone.
    EXPECT_EQ(values.size(), 1u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, ForeignFilesInPlaceOfAKeyFileNeverCrash) {
    HKEY key = createKey(HKEY_CURRENT_USER, "Software");
    const std::string file = home.registry() + "/software.reg";
    std::filesystem::remove(file);
    // A folder under the key file's name is an error in reading, which differs from a damaged
    // file: it is not taken for an empty key, and a write does not replace it.
    std::filesystem::create_directory(file);
    EXPECT_EQ(RegQueryValueExA(key, "Best", nullptr, nullptr, nullptr, nullptr), ERROR_CANTREAD);
    EXPECT_EQ(setText(key, "Best", "1"), ERROR_CANTREAD);
    std::filesystem::remove(file);
    // One byte above the limit. Such a file counts as a key without values, so the query says the
    // value is not found and does not report a read error.
    writeFile(file, std::string(platform::registry::maximumFileSize + 1, 'x'));
    EXPECT_EQ(RegQueryValueExA(key, "Best", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// Nothing but a regular file is a key file: anything else in its place fails opening, creating, reading and
// writing alike, stays where it is, and never blocks (a FIFO has no writer here).
TEST_F(RegistryTest, AFifoOrFolderInPlaceOfAKeyFileIsNeitherReadNorReplaced) {
    HKEY key = createKey(HKEY_CURRENT_USER, "Software");
    const std::string file = home.registry() + "/software.reg";
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "fifo" : "folder");
        // Clears the path for the next kind. In the first round this is the regular key file; in
        // the second it is already gone, which remove accepts.
        std::filesystem::remove(file);
        ASSERT_TRUE(fifo ? ::mkfifo(file.c_str(), 0600) == 0 : std::filesystem::create_directory(file));
        HKEY again = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &again, nullptr),
                  ERROR_CANTREAD);
        EXPECT_EQ(again, nullptr);
        // The handle opened earlier does not help either: query, write and flush through it look
        // at the path again and fail like a new open.
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_ALL_ACCESS, &again), ERROR_CANTREAD);
        EXPECT_EQ(RegQueryValueExA(key, "Best", nullptr, nullptr, nullptr, nullptr), ERROR_CANTREAD);
        EXPECT_EQ(setText(key, "Best", "1"), ERROR_CANTREAD);
        EXPECT_EQ(RegFlushKey(key), ERROR_CANTREAD);
        EXPECT_EQ(std::filesystem::is_fifo(file), fifo);
        EXPECT_EQ(std::filesystem::is_directory(file), !fifo);
        std::filesystem::remove(file);
    }
    RegCloseKey(key);
}

// The temporary file of a write is made afresh: a link there is never followed (the file it names keeps its
// bytes), and a regular file left by a writer that was killed does not block the next write.
TEST_F(RegistryTest, AWriteNeverFollowsALinkAtItsTemporaryFile) {
    HKEY key = createKey(HKEY_CURRENT_USER, "Software");
    const std::string temporary = home.registry() + "/software.reg.tmp";
    const std::string victim = home.path() + "/victim.txt";
    writeFile(victim, "keep me");
    std::filesystem::create_symlink(victim, temporary);
    // The link at the temporary path makes the write fail. The file it points to keeps its text,
    // and the link itself is left where it was.
    EXPECT_EQ(setText(key, "Best", "1"), ERROR_CANTWRITE);
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink(temporary));
    std::filesystem::remove(temporary);

    // The leftover is longer than the new content on purpose. Were it reused without being
    // emptied, its tail would follow the new text and the key would no longer parse.
    writeFile(temporary, "left by a killed writer, longer than the new file will be");
    EXPECT_EQ(setText(key, "Best", "2"), ERROR_SUCCESS);
    EXPECT_EQ(queryText(key, "Best"), "2");
    // After a successful write the temporary name is free again, since the finished file has taken
    // the key file's place.
    EXPECT_FALSE(std::filesystem::exists(temporary));
    RegCloseKey(key);
}

// The folder's lock file is never opened through a link: a link planted there neither creates nor opens the file
// it names, and the write it would have guarded fails instead of going ahead unlocked.
TEST_F(RegistryTest, TheLockNeverFollowsALink) {
    HKEY key = createKey(HKEY_CURRENT_USER, "Software");
    ASSERT_EQ(setText(key, "Best", "1"), ERROR_SUCCESS);
    const std::string lock = home.registry() + "/.lock";
    const std::string target = home.path() + "/made-by-the-lock";
    // The first write may have left a lock file here, and a link cannot be created over an
    // existing path.
    std::filesystem::remove(lock);
    std::filesystem::create_symlink(target, lock);
    // The link's target does not exist yet. Opening the lock through the link with leave to create
    // it would make that file.
    EXPECT_EQ(setText(key, "Best", "2"), ERROR_CANTWRITE);
    // symlink_status looks at the path itself without following links, so even a dangling link at
    // that name would count as something created.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target))) << "the link created its target";
    // Now the target exists, so following the link would open it without creating anything. This
    // second case has to fail as well.
    writeFile(target, "keep me");
    EXPECT_EQ(setText(key, "Best", "3"), ERROR_CANTWRITE);
    EXPECT_EQ(readFile(target), "keep me");
    // Neither refused write changed the key. Reading still works while the lock cannot be taken,
    // and the first value is still there.
    EXPECT_EQ(queryText(key, "Best"), "1");
    std::filesystem::remove(lock);
    EXPECT_EQ(setText(key, "Best", "4"), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Each value's name is checked against the earlier ones in constant time: a file of many values reads in
// linear time (a comparison with every earlier name took minutes at this size).
// The read's speed over many values is measured by the registry benchmark; here, that such a file reads whole and
// that a duplicate name is still found at its end.
TEST(RegistryFileTest, AFileOfManyValuesReadsWholeAndALateDuplicateIsFound) {
    constexpr std::size_t count = 20000;
    std::vector<platform::registry::Value> values;
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        values.push_back({"Value" + std::to_string(i), REG_SZ, "x"});
    std::vector<platform::registry::Value> read;
    EXPECT_TRUE(platform::registry::parseKeyFile(platform::registry::formatKeyFile(values), read));
    EXPECT_EQ(read.size(), count);
    // Clashes with the entry made for i = 12345. formatKeyFile writes the duplicate without
    // complaint, so it is the parser that has to refuse the file.
    values.push_back({"VALUE12345", REG_SZ, "y"}); // the same name in other letters, at the end
    EXPECT_FALSE(platform::registry::parseKeyFile(platform::registry::formatKeyFile(values), read));
}

// Fixes the exact text of a key file: a header, one line per value with quoted name, decimal type
// and quoted data, then the count of values. A change in this text would leave files already
// stored unreadable to the parser, which accepts one form only.
TEST(RegistryFileTest, FormatIsPinned) {
    const std::vector<platform::registry::Value> values{
        {"Best", REG_SZ, std::string("83250\0", 6)}, {"Odd \"name\"\\", REG_DWORD, std::string("\x01\x00\x7F\xFF", 4)}};
    EXPECT_EQ(platform::registry::formatKeyFile(values), "KORVALDE-REGISTRY-KEY 1\n"
                                                         "\"Best\" 1 \"83250\\x00\"\n"
                                                         "\"Odd \\\"name\\\"\\\\\" 4 \"\\x01\\x00\\x7F\\xFF\"\n"
                                                         "END 2\n");
    EXPECT_EQ(platform::registry::formatKeyFile({}), "KORVALDE-REGISTRY-KEY 1\nEND 0\n");
}

// Puts all 256 byte values into a name and its data, together with the largest 32-bit type. The
// second value is empty throughout, which must survive as a value and not be dropped.
TEST(RegistryFileTest, EveryByteRoundTrips) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    const std::vector<platform::registry::Value> values{{all, 0xFFFFFFFFu, all}, {"", 0, ""}};
    std::vector<platform::registry::Value> read;
    ASSERT_TRUE(platform::registry::parseKeyFile(platform::registry::formatKeyFile(values), read));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].name, all);
    EXPECT_EQ(read[0].type, 0xFFFFFFFFu);
    EXPECT_EQ(read[0].data, all);
    EXPECT_EQ(read[1].name, "");
}

TEST(RegistryFileTest, MalformedFilesAreRefused) {
    // Each text breaks one rule: header version, value count, line end at the close, single
    // spaces, or the form of numbers and escapes. 4294967296 is one more than a 32-bit type can
    // hold. Hex digits must be capitals, and in "b\" the backslash takes the closing quote, so the
    // string never ends.
    const char* refused[] = {
        "",
        "KORVALDE-REGISTRY-KEY 2\nEND 0\n",
        "KORVALDE-REGISTRY-KEY 1\nEND 1\n",
        "KORVALDE-REGISTRY-KEY 1\nEND 0\n\n",
        "KORVALDE-REGISTRY-KEY 1\nEND 0",
        "KORVALDE-REGISTRY-KEY 1\n\"a\" 1 \"b\"\n\"A\" 1 \"c\"\nEND 2\n", // the same name twice
        "KORVALDE-REGISTRY-KEY 1\n\"a\" 4294967296 \"b\"\nEND 1\n",
        "KORVALDE-REGISTRY-KEY 1\n\"a\" 1 \"\\xfe\"\nEND 1\n",
        "KORVALDE-REGISTRY-KEY 1\n\"a\" 1 \"\\q\"\nEND 1\n",
        "KORVALDE-REGISTRY-KEY 1\n\"a\" 1 \"tab\there\"\nEND 1\n",
        "KORVALDE-REGISTRY-KEY 1\n\"a\" 1 \"b\" \nEND 1\n",
        "KORVALDE-REGISTRY-KEY 1\n\"a\" 1 \"b\\\"\nEND 1\n",
        "KORVALDE-REGISTRY-KEY 1\n\"a\"  1 \"b\"\nEND 1\n",
        "KORVALDE-REGISTRY-KEY 1\n\"a\" -1 \"b\"\nEND 1\n",
        "KORVALDE-REGISTRY-KEY 1\n\"a\" 1 \"\\x41\"\nEND 1\n", // a printable byte is written as itself
    };
    for (const char* text : refused) {
        // Starts with an entry in the list to show that a refused file empties it, so that a
        // caller cannot mistake old values for the file's.
        std::vector<platform::registry::Value> values{{"stale", 1, ""}};
        EXPECT_FALSE(platform::registry::parseKeyFile(text, values)) << text;
        EXPECT_TRUE(values.empty());
    }
}

// Random damage to a good file: each result is either refused or well formed, and nothing reads out of bounds
// (the sanitizer build checks that).
TEST(RegistryFileTest, RandomDamageNeverCrashes) {
    const std::string good = platform::registry::formatKeyFile(
        {{"Best", REG_SZ, "83.250000"}, {"ResolutionX", REG_SZ, "1024"}, {"Bin", REG_BINARY, "\x01\x02"}});
    // The fixed seed gives the same sequence of damage on each run, so a failing round can be
    // repeated.
    std::mt19937 random(12345);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string damaged = good;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int c = 0; c < changes; ++c) {
            const std::size_t at = random() % damaged.size();
            switch (random() % 3) {
            case 0:
                damaged[at] = static_cast<char>(random());
                break;
            case 1:
                // Removes one to eight bytes, or fewer when the end of the text comes first.
                damaged.erase(at, 1 + random() % 8);
                break;
            default:
                damaged.insert(at, 1, static_cast<char>(random()));
            }
            // The next change takes a remainder by the text's size and would divide by zero on an
            // empty text, so one byte is put back.
            if (damaged.empty())
                damaged = "K";
        }
        std::vector<platform::registry::Value> values;
        if (platform::registry::parseKeyFile(damaged, values)) {
            ++accepted;
            // Whatever is accepted must format back to exactly the same bytes. This holds the
            // parser to a single spelling for each set of values, even for damaged text that
            // happens to be valid.
            EXPECT_EQ(platform::registry::formatKeyFile(values), damaged);
        }
    }
    EXPECT_LT(accepted, 20000);
}

} // namespace
