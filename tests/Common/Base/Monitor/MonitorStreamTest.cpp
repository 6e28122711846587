/*
 * Checks what the monitor macros write into an hkMonitorStream. Nothing is recorded until init has
 * made a stream and setStaticBuffer or resize has given it a buffer. Entries are packed from
 * m_start and m_current moves past each one, so the tests measure output by pointer difference and
 * copy commands out at known offsets.
 */
#include "support/BaseTestContext.h"
#include "Common/Base/Monitor/hkMonitorStream.h"

#include <cstring>

namespace {

class MonitorStreamTest : public BaseTestContext {
protected:
    void TearDown() override {
        // Some tests have already ended the stream through quit or resize(0), so this further quit
        // must be harmless.
        hkMonitorStream::quit();
        BaseTestContext::TearDown();
    }
};

TEST_F(MonitorStreamTest, ThreadsWithoutABufferWriteNothing) {
    EXPECT_EQ(hkMonitorStream::getInstancePtr(), nullptr);
    HK_TIMER_BEGIN("Before");
    HK_TIMER_END();
    hkMonitorStream::init();
    ASSERT_NE(hkMonitorStream::getInstancePtr(), nullptr);
    HK_TIMER_BEGIN("Empty");
    HK_MONITOR_ADD_VALUE("Value", 1.0f);
    EXPECT_EQ(hkMonitorStream::getInstance().m_current, nullptr);
}

TEST_F(MonitorStreamTest, EntriesStopShortOfTheReservedEnd) {
    struct Case {
        int bufferSize;
        int timersWritten;
    };
    // The counts fit a rule that a 16-byte entry must end strictly below the size minus 16. With
    // 64 bytes, a third entry would end at 48, which is the limit itself, so two are written; with
    // 65 the limit is 49 and the third fits.
    const Case cases[] = {{64, 2}, {65, 3}, {48, 1}, {32, 0}, {8, 0}};
    for (const Case& c : cases) {
        alignas(16) char buffer[128];
        hkMonitorStream::init();
        hkMonitorStream& stream = hkMonitorStream::getInstance();
        stream.setStaticBuffer(buffer, c.bufferSize);
        for (int i = 0; i < 5; ++i)
            HK_TIMER_BEGIN("T");
        EXPECT_EQ(stream.m_current - stream.m_start, c.timersWritten * 16) << c.bufferSize;
        EXPECT_LE(stream.m_current, stream.m_end);
        hkMonitorStream::quit();
    }
}

TEST_F(MonitorStreamTest, SitesWriteTheirNamesAndTimes) {
    hkMonitorStream::init();
    hkMonitorStream& stream = hkMonitorStream::getInstance();
    stream.resize(256);
    const char* start = stream.m_start;
    HK_TIMER_BEGIN_LIST("List", "First");
    HK_MONITOR_ADD_VALUE("Value", 2.5f);
    HK_TIMER_END_LIST();
    HK_MONITOR_FRAME_MARKER();
    // In order: list begin, value, list end and frame marker. The value therefore starts at 24 and
    // the list end at 24 + 16 = 40, the offsets used below.
    EXPECT_EQ(stream.m_current - start, 24 + 16 + 16 + 8);
    hkMonitorStream::TimerBeginListCommand list;
    std::memcpy(&list, start, sizeof(list));
    EXPECT_STREQ(list.m_commandAndMonitor, "LtList");
    EXPECT_STREQ(list.m_nameOfFirstSplit, "TtFirst");
    hkMonitorStream::AddValueCommand value;
    std::memcpy(&value, start + 24, sizeof(value));
    EXPECT_STREQ(value.m_commandAndMonitor, "MgValue");
    EXPECT_EQ(value.m_value, 2.5f);
    hkMonitorStream::TimerCommand end;
    std::memcpy(&end, start + 40, sizeof(end));
    EXPECT_GE(end.m_time0 - list.m_time0, 0u);
}

TEST_F(MonitorStreamTest, ResizeResetAndShutDown) {
    hkMonitorStream::init();
    hkMonitorStream& stream = hkMonitorStream::getInstance();
    stream.resize(128);
    char* buffer = stream.m_start;
    EXPECT_TRUE(stream.m_isBufferAllocatedOnTheHeap);
    stream.resize(128);
    EXPECT_EQ(stream.m_start, buffer);
    HK_TIMER_BEGIN("A");
    stream.reset();
    EXPECT_EQ(stream.m_current, buffer);
    EXPECT_EQ(stream.m_start, buffer);
    // Size 0 ends the stream as well as its buffer, so the reference must not be used after this.
    stream.resize(0);
    EXPECT_EQ(hkMonitorStream::getInstancePtr(), nullptr);
    // Freed blocks can wait in the thread's cache, where the pool still counts them as in use.
    m_threadMemory->releaseCachedMemory();
    EXPECT_EQ(poolBytesInUse(), 0);
}

} // namespace
