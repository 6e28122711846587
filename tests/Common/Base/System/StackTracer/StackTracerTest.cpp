/*
 * Checks that capturing a stack yields no addresses here, while dumping given addresses still
 * produces readable lines. The dump hands its text line by line to a callback, which collects it
 * for comparison. A count of live tracers is checked along the way.
 */
#include "support/BaseTestContext.h"
#include "Common/Base/System/StackTracer/hkStackTracer.h"

#include <gmock/gmock.h>

#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

// The void pointer is the caller's argument to dumpStackTrace and must point to a vector of
// strings.
void recordTraceLine(const char* text, void* lines) {
    static_cast<std::vector<std::string>*>(lines)->push_back(text);
}

using StackTracerTest = BaseTestContext;

TEST_F(StackTracerTest, CaptureGivesNoAddresses) {
    hkStackTracer tracer;
    EXPECT_EQ(hkStackTracer::getNumLiveTracers(), 1);
    hkUlong addresses[20];
    EXPECT_EQ(tracer.getStackTrace(addresses, 20), 0);
}

TEST_F(StackTracerTest, DumpNamesKnownFunctionsAndBannersUnknownOnesOnce) {
    const hkUlong known = reinterpret_cast<hkUlong>(dlsym(RTLD_DEFAULT, "strtol"));
    ASSERT_NE(known, 0u);
    const hkUlong addresses[] = {1, known, 2};
    std::vector<std::string> lines;
    {
        hkStackTracer tracer;
        tracer.dumpStackTrace(addresses, 3, recordTraceLine, &lines);
    }
    EXPECT_EQ(hkStackTracer::getNumLiveTracers(), 0);
    // Seven banner lines, one line for each of the three addresses and a closing rule: 7 + 3 + 1 =
    // 11. The second unknown address adds no banner of its own.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], std::string(62, '*').append("\n"));
    EXPECT_EQ(lines[1], "* Cannot find symbol for an address\n");
    EXPECT_EQ(lines[6], std::string(62, '*').append("\n"));
    EXPECT_EQ(lines[7], "(unknown)(0):'(unknown)'\n");
    EXPECT_THAT(lines[8], testing::HasSubstr("strtol'\n"));
    EXPECT_EQ(lines[9], "(unknown)(0):'(unknown)'\n");
    EXPECT_EQ(lines[10], std::string(67, '-').append("\n\n"));
}

} // namespace
