/*
 * Builds small monitor streams by hand and checks what hkMonitorStreamAnalyzer makes of them:
 * timer trees, text reports, a TGA picture with timer picking, and streams whose ids are turned
 * into names. In most tests a MonitorStreamBuilder is filled, capture() adds it to the analyzer as
 * one frame, and tree() or report() reads the captured frames back. Strings in a stream start with
 * a two-letter command, such as Tt to open a timer and Et to close it, which is not part of the
 * node's name. The fixture shares one analyzer among its helpers and owns the trees they return.
 */
#include "support/BaseTestContext.h"
#include "Common/Base/Container/PointerMap/hkUint64HashMap.h"
#include "Common/Base/Monitor/MonitorStreamAnalyzer/hkMonitorStreamAnalyzer.h"
#include "Common/Base/Monitor/MonitorStreamAnalyzer/hkMonitorStreamColorTable.h"
#include "support/MonitorStreamBuilder.h"
#include "Common/Base/System/Io/OStream/hkOStream.h"
#include "support/RecordingStreamWriter.h"

#include <gmock/gmock.h>

#include <string>

namespace {

using Node = hkMonitorStreamAnalyzer::Node;

// An analyzer of one or more threads, and the trees it builds, freed with the test.
class MonitorStreamAnalyzerTest : public BaseTestContext {
protected:
    // Frees the test's own objects before the base fixture is taken down. Deleting m_analyzer is
    // harmless when it is still null.
    void TearDown() override {
        for (Node* tree : m_trees)
            delete tree;
        delete m_analyzer;
        BaseTestContext::TearDown();
    }

    // The analyzer is made on the first call, and later calls ignore their arguments. A test that
    // needs more threads must therefore call this with its counts before its first capture.
    hkMonitorStreamAnalyzer& analyzer(int numThreads = 1, int numSpus = 0) {
        if (!m_analyzer)
            m_analyzer = new hkMonitorStreamAnalyzer(4096, numThreads, numSpus);
        return *m_analyzer;
    }

    // A failed ASSERT_TRUE leaves only this helper, and the calling test goes on.
    void capture(const MonitorStreamBuilder& stream, int thread = 0, const char* heading = "Frame") {
        hkMonitorStreamFrameInfo info;
        info.heading = heading;
        info.threadId = thread;
        ASSERT_TRUE(analyzer().captureFrameDetails(stream.begin(), stream.end(), info));
    }

    // The tree of the stream captured as one frame.
    Node* tree(const MonitorStreamBuilder& stream, bool reuse = true) {
        capture(stream);
        const hkMonitorStreamAnalyzer& a = analyzer();
        // Takes the newest frame of thread 0, so a test can call tree() repeatedly: each call
        // captures one more frame and builds the tree of that frame alone.
        Node* root = hkMonitorStreamAnalyzer::makeStatisticsTreeForSingleFrame(
            a.getCaptureBuffer(), a.getFrameInfo(0, a.getNumFrames(0) - 1), reuse);
        m_trees.push_back(root);
        return root;
    }

    std::string report(int level, const char* timerName = nullptr) {
        auto* sink = new RecordingStreamWriter();
        {
            // The inner scope destroys the stream before the sink's bytes are read. The text is
            // then copied out before the sink's reference is dropped.
            hkOstream out(sink);
            analyzer().writeStatisticsDetails(out, level, timerName);
        }
        std::string text = sink->m_bytes;
        sink->removeReference();
        return text;
    }

    // Null until the first analyzer() call.
    hkMonitorStreamAnalyzer* m_analyzer = nullptr;
    // Roots handed out by tree(). They stay valid until TearDown, so tests must not delete them.
    std::vector<Node*> m_trees;
};

TEST_F(MonitorStreamAnalyzerTest, NestedTimersAddTheirDurations) {
    MonitorStreamBuilder s;
    // Outer runs from 100 to 200 and Inner from 110 to 130, which gives 100 and 20. A bare Et
    // closes the innermost open timer, and the filler between the entries adds no node.
    s.timer("TtOuter", 100).timer("TtInner", 110).timer("Et", 130).filler().timer("EtOuter", 200);
    const Node* root = tree(s);
    EXPECT_STREQ(root->m_name, "Frame");
    ASSERT_EQ(root->m_children.getSize(), 1);
    const Node* outer = root->m_children[0];
    EXPECT_STREQ(outer->m_name, "Outer");
    EXPECT_EQ(outer->m_value[0], 100.0f);
    EXPECT_EQ(outer->m_count[0], 1);
    EXPECT_EQ(outer->m_absoluteStartTime, 100.0);
    ASSERT_EQ(outer->m_children.getSize(), 1);
    EXPECT_EQ(outer->m_children[0]->m_value[0], 20.0f);
    EXPECT_EQ(outer->m_children[0]->m_absoluteStartTime, 110.0);
}

TEST_F(MonitorStreamAnalyzerTest, ListsSplitsValuesAndDirectories) {
    MonitorStreamBuilder s;
    // The split at 10 ends First and starts Second, so they last 10 and 20 while the list spans
    // the whole 30.
    s.list("LtList", "TtFirst", 0).timer("StSecond", 10).timer("lt", 30);
    // Both values land in one node inside the directory: 2.5 + 1.0 = 3.5 with a count of 2. Ff and
    // Nn add no node, so the root keeps two children.
    s.command("PdDir").value("MgCount", 2.5f).value("MgCount", 1.0f).command("pd").command("Ff").command("Nn");
    const Node* root = tree(s);
    ASSERT_EQ(root->m_children.getSize(), 2);
    const Node* list = root->m_children[0];
    EXPECT_EQ(list->m_value[0], 30.0f);
    ASSERT_EQ(list->m_children.getSize(), 2);
    EXPECT_STREQ(list->m_children[0]->m_name, "First");
    EXPECT_EQ(list->m_children[0]->m_value[0], 10.0f);
    EXPECT_STREQ(list->m_children[1]->m_name, "Second");
    EXPECT_EQ(list->m_children[1]->m_value[0], 20.0f);
    const Node* dir = root->m_children[1];
    EXPECT_EQ(dir->m_type, Node::NODE_TYPE_DIRECTORY);
    ASSERT_EQ(dir->m_children.getSize(), 1);
    EXPECT_EQ(dir->m_children[0]->m_type, Node::NODE_TYPE_SINGLE);
    EXPECT_EQ(dir->m_children[0]->m_value[0], 3.5f);
    EXPECT_EQ(dir->m_children[0]->m_count[0], 2);
}

TEST_F(MonitorStreamAnalyzerTest, WalkEndsAtAWrongEndAnUnknownCommandOrAPopAboveTheRoot) {
    MonitorStreamBuilder wrongEnd;
    // EtB does not match the open timer A, so the walk stops there and C never becomes a node.
    wrongEnd.timer("TtA", 0).timer("EtB", 5).timer("TtC", 6).timer("Et", 7);
    const Node* root = tree(wrongEnd);
    ASSERT_EQ(root->m_children.getSize(), 1);
    EXPECT_EQ(root->m_children[0]->m_count[0], 0); // A was never closed

    MonitorStreamBuilder unknownCommand;
    // A is closed before the unknown command, so it keeps its count of 1; C comes after it and is
    // not read.
    unknownCommand.timer("TtA", 0).timer("Et", 5).command("?x").timer("TtC", 6).timer("Et", 7);
    root = tree(unknownCommand);
    ASSERT_EQ(root->m_children.getSize(), 1);
    EXPECT_EQ(root->m_children[0]->m_count[0], 1);

    MonitorStreamBuilder popAboveRoot;
    popAboveRoot.command("pd").timer("TtC", 6).timer("Et", 7);
    EXPECT_EQ(tree(popAboveRoot)->m_children.getSize(), 0);
}

TEST_F(MonitorStreamAnalyzerTest, RepeatedTimersShareANodeOnlyWhenReused) {
    MonitorStreamBuilder s;
    // The two runs last 5 and 2. With reuse they add up to 7 in one node; without it each run gets
    // its own node.
    s.timer("TtA", 0).timer("Et", 5).timer("TtA", 10).timer("Et", 12);
    const Node* reused = tree(s, true);
    ASSERT_EQ(reused->m_children.getSize(), 1);
    EXPECT_EQ(reused->m_children[0]->m_value[0], 7.0f);
    EXPECT_EQ(reused->m_children[0]->m_count[0], 2);
    const Node* separate = tree(s, false);
    EXPECT_EQ(separate->m_children.getSize(), 2);
}

TEST_F(MonitorStreamAnalyzerTest, CaptureRefusesWhatDoesNotFit) {
    // One timer entry takes 16 bytes, so the two-entry stream takes 32. It fits once into 40
    // bytes, but a second copy would need 64.
    hkMonitorStreamAnalyzer small(40, 2);
    MonitorStreamBuilder s;
    s.timer("TtA", 0).timer("Et", 5);
    hkMonitorStreamFrameInfo info;
    EXPECT_TRUE(small.captureFrameDetails(s.begin(), s.end(), info));
    EXPECT_FALSE(small.captureFrameDetails(s.begin(), s.end(), info));
    info.threadId = 2;
    // The reset makes room again, so the next refusal can only come from thread id 2, where two
    // threads allow 0 and 1.
    small.reset();
    EXPECT_FALSE(small.captureFrameDetails(s.begin(), s.end(), info));
    info.threadId = 1;
    EXPECT_TRUE(small.captureFrameDetails(s.begin(), s.end(), info));
    // The frame starts at offset 0, which shows that the refused capture used up no buffer space.
    EXPECT_EQ(small.getFrameInfo(1, 0).frameStreamStart, 0);
    EXPECT_EQ(small.getFrameInfo(1, 0).frameStreamEnd, 32);
    EXPECT_EQ(small.getNumFrames(0), 0);
}

TEST_F(MonitorStreamAnalyzerTest, TotalsAndOverviewReport) {
    MonitorStreamBuilder fast;
    fast.timer("TtPhysics", 0).timer("Et", 100);
    MonitorStreamBuilder slow;
    slow.timer("TtPhysics", 0).timer("Et", 100000);
    capture(fast);
    capture(slow);
    const std::string stars = "*********************************\n";
    // The total is an average over the frames: (100 + 100000) / 2 = 50050. The overview gives each
    // frame its own line, with the slower one further to the right.
    EXPECT_EQ(report(hkMonitorStreamAnalyzer::REPORT_TOTAL | hkMonitorStreamAnalyzer::REPORT_PERFRAME_TIME, "Physics"),
              "Physics version: Physics-6.6.0-r1\n"
              "\n\n" +
                  stars + "********** Total Times    *******\n" + stars +
                  "Timers are added together\n"
                  "Physics         50050.000\n"
                  "\n\n" +
                  stars + "********** Per Frame Time *******\n" + stars +
                  "Ascii Art all frames overview\n"
                  "#0 Physics      100.000000\n"
                  "\t\t\t\t       #1 Physics      100000.000000\n");
    // Without a timer name the overview labels its lines Unknown.
    EXPECT_THAT(report(hkMonitorStreamAnalyzer::REPORT_PERFRAME_TIME),
                testing::HasSubstr("#0 Unknown      100.000000"));
}

TEST_F(MonitorStreamAnalyzerTest, SummariesAndDetailsOfOneThread) {
    MonitorStreamBuilder s;
    s.timer("TtA", 0).timer("Et", 5).timer("TtA", 10).timer("Et", 12);
    capture(s, 0, "Step");
    // The summary merges the two runs of A into 7 with a count of 2, while the details list them
    // separately as 5 and 2.
    const std::string text =
        report(hkMonitorStreamAnalyzer::REPORT_SUMMARIES | hkMonitorStreamAnalyzer::REPORT_PERFRAME_DETAIL);
    EXPECT_THAT(text, testing::HasSubstr("****** Summary Frame:0 Thread:0 ******\nStep\nA           (2) 7.000\n"));
    std::string details(39, '*');
    details.append("\n***** Details Frame-0 Thread:0 ******\nA               5.000\nA               2.000\n");
    EXPECT_THAT(text, testing::HasSubstr(details));
}

TEST_F(MonitorStreamAnalyzerTest, SummaryTableOfSeveralThreads) {
    // Has to come before the first capture, which would otherwise create an analyzer for a single
    // thread.
    analyzer(2, 1);
    MonitorStreamBuilder a;
    a.timer("TtSolve", 0).timer("Et", 4);
    MonitorStreamBuilder b;
    b.timer("TtSolve", 0).timer("Et", 2);
    capture(a, 0);
    capture(b, 1);
    // SPUs are numbered after the CPU threads: with two threads, index 2 is Spu 0.
    capture(b, 2);
    const std::string text = report(hkMonitorStreamAnalyzer::REPORT_SUMMARIES);
    EXPECT_THAT(text, testing::HasSubstr("****** Summary Frame:0 ******\n" + std::string(40, '*') + "\n"));
    EXPECT_THAT(text, testing::HasSubstr("Timer Name\tThread 0\tThread 1\tSpu 0\tAverage Cpu\n"));
    // The average leaves the SPU out: (4 + 2) / 2 = 3. The 3 behind the name counts the calls on
    // all three.
    EXPECT_THAT(text, testing::HasSubstr("Solve (3) \t4.000  (1)\t2.000  (1)\t2.000  (1)\t3.000  (1)\n"));
}

class MonitorGraphTest : public MonitorStreamAnalyzerTest {
protected:
    // Physics from 0 to 2000 microseconds, Solve inside it from 1000.
    void SetUp() override {
        MonitorStreamAnalyzerTest::SetUp();
        m_stream.timer("TtPhysics", 0).timer("TtSolve", 1000).timer("Et", 2000).timer("Et", 2000);
        capture(m_stream);
        m_colors = new hkMonitorStreamColorTable();
        m_colors->setupDefaultColorTable();
        // The frame's 2000 microseconds over 100 pixels make 20 per pixel, so Solve starts at
        // column 50.
        m_input.m_outputPixelWidth = 100;
        // Three rows of bar and one row of gap give each thread 4 rows.
        m_input.m_heightPerThread = 3;
        m_input.m_gapBetweenThreads = 1;
        m_input.m_gapBetweenFrames = 0;
        m_input.m_colorTable = m_colors;
    }
    void TearDown() override {
        m_colors->removeReference();
        MonitorStreamAnalyzerTest::TearDown();
    }

    MonitorStreamBuilder m_stream;
    hkMonitorStreamColorTable* m_colors = nullptr;
    hkMonitorStreamAnalyzer::ThreadDrawInput m_input;
};

TEST_F(MonitorGraphTest, TgaImageColoursEachPixelByItsInnermostTimer) {
    auto* sink = new RecordingStreamWriter();
    ASSERT_EQ(analyzer().drawThreadsToTga(m_input, sink), HK_SUCCESS);
    const std::string& tga = sink->m_bytes;
    const int width = 100;
    const int height = 4;
    ASSERT_EQ(tga.size(), size_t(18 + width * height * 4));
    // The explicit length is needed because the literal contains zero bytes, at which the string
    // would otherwise end.
    const std::string header("\0\0\x02\0\0\0\0\0\0\0\0\0\x64\0\x04\0\x20\0", 18);
    EXPECT_EQ(tga.substr(0, 18), header);
    // Rows are stored bottom-up.
    const auto pixel = [&](int x, int y) {
        hkUint32 p;
        // Pixel data starts at byte 18, which is not a multiple of 4, so the value is copied
        // rather than read through a pointer. Pixel (10, 0) lies in the last stored row, at 18 +
        // (3 * 100 + 10) * 4 = 1258.
        std::memcpy(&p, tga.data() + 18 + ((height - 1 - y) * width + x) * 4, 4);
        return p;
    };
    EXPECT_EQ(pixel(10, 0), 0xFF404040u); // Physics
    EXPECT_EQ(pixel(80, 2), 0xFF98FB98u); // Solve
    EXPECT_EQ(pixel(50, 1), 0xFF0000FFu); // the millisecond mark
    EXPECT_EQ(pixel(10, 3), 0xFF000000u); // the gap below the bar
    sink->removeReference();

    EXPECT_STREQ(analyzer().pickTimer(m_input, 10, 0), "Physics");
    EXPECT_STREQ(analyzer().pickTimer(m_input, 80, 1), "Solve");
    // Row 3 is the gap and column 100 is one past the right edge, so neither has a timer.
    EXPECT_EQ(analyzer().pickTimer(m_input, 80, 3), nullptr);
    EXPECT_EQ(analyzer().pickTimer(m_input, 100, 0), nullptr);
}

TEST_F(MonitorGraphTest, SeveralFramesGetAMarginAndNothingToDrawFails) {
    // SetUp has already captured this stream once, so there are now two frames to draw.
    capture(m_stream);
    m_input.m_numFrames = 2;
    auto* sink = new RecordingStreamWriter();
    ASSERT_EQ(analyzer().drawThreadsToTga(m_input, sink), HK_SUCCESS);
    // The cast matters where char is signed, since 132 would then read as a negative number.
    EXPECT_EQ(static_cast<hkUint8>(sink->m_bytes[12]), 132); // 32 margin columns + 100
    // Two frames of 4 rows each.
    EXPECT_EQ(static_cast<hkUint8>(sink->m_bytes[14]), 8);
    // Column 42 less the margin of 32 is column 10, and row 4 is the first row of the second
    // frame.
    EXPECT_STREQ(analyzer().pickTimer(m_input, 42, 4), "Physics");
    // Only frames 0 and 1 exist, so a start at 5 leaves nothing to draw.
    m_input.m_frameStart = 5;
    EXPECT_EQ(analyzer().drawThreadsToTga(m_input, sink), HK_FAILURE);
    sink->removeReference();
}

TEST_F(MonitorStreamAnalyzerTest, ForeignStreamIdsBecomeNames) {
    hkMonitorStreamStringMap names;
    names.map.pushBack({0x1111, "TtRemote"});
    names.map.pushBack({0x2222, "Et"});
    for (const bool swap : {false, true}) {
        MonitorStreamBuilder s;
        // With swap set, ids and times are written with their bytes reversed, as a machine of the
        // other byte order would store them. Both rounds must give the same tree.
        const auto id = [&](hkUint64 v) { return swap ? __builtin_bswap64(v) : v; };
        const auto time = [&](hkUint32 v) { return swap ? __builtin_bswap32(v) : v; };
        s.filler(id(3)).idTimer(id(0x1111), time(10)).idTimer(id(0x2222), time(25));
        // Works in place on the builder's own data, so the tree below is built from the converted
        // stream. Id 3 belongs to the filler and needs no entry in the map.
        ASSERT_EQ(hkMonitorStreamAnalyzer::convertIdsToNames(s.data(), s.data() + (s.end() - s.begin()), names, swap),
                  HK_SUCCESS);
        const Node* root = tree(s);
        ASSERT_EQ(root->m_children.getSize(), 1);
        EXPECT_STREQ(root->m_children[0]->m_name, "Remote");
        EXPECT_EQ(root->m_children[0]->m_value[0], 15.0f);
    }
    MonitorStreamBuilder unknown;
    // An id that the map lacks makes the whole conversion fail.
    unknown.idTimer(0x3333, 0);
    EXPECT_EQ(hkMonitorStreamAnalyzer::convertIdsToNames(unknown.data(), unknown.data() + 16, names, false),
              HK_FAILURE);
}

TEST_F(MonitorStreamAnalyzerTest, StringMapHoldsEveryNameOfAStream) {
    // The map is keyed by the address of a name and not by its text, so the same pointers must
    // serve for the stream and for the lookup.
    const char* list = "LtList";
    const char* first = "TtFirst";
    const char* end = "lt";
    MonitorStreamBuilder s;
    s.list(list, first, 0).filler().timer(end, 3);
    hkUint64HashMap map;
    hkMonitorStreamAnalyzer::extractStringMap(s.begin(), s.end(), map);
    // The filler adds no entry. Below, findKey returning the capacity means that the key was not
    // found.
    EXPECT_EQ(map.getSize(), 3);
    for (const char* name : {list, first, end})
        EXPECT_NE(map.findKey(reinterpret_cast<hkUlong>(name)), map.getCapacity()) << name;
}

TEST_F(MonitorStreamAnalyzerTest, NodeOperations) {
    MonitorStreamBuilder s;
    // On the time line the first A runs from 0 to 10 with DeepName inside it from 1 to 3, B from
    // 10 to 20 and the second A from 20 to 30. Reuse is off, so the two A nodes stay apart as
    // children 0 and 2.
    s.timer("TtA", 0).timer("TtDeepName", 1).timer("Et", 3).timer("Et", 10);
    s.timer("TtB", 10).timer("Et", 20).timer("TtA", 20).timer("Et", 30);
    Node* root = tree(s, false);
    Node* firstA = hkMonitorStreamAnalyzer::getFirstChildByName(root, "A", false);
    ASSERT_NE(firstA, nullptr);
    EXPECT_EQ(hkMonitorStreamAnalyzer::getNextSiblingByName(firstA, "A"), root->m_children[2]);
    // The last argument chooses what a missing name gives: the first child, or null.
    EXPECT_EQ(hkMonitorStreamAnalyzer::getFirstChildByName(root, "Z", true), firstA);
    EXPECT_EQ(hkMonitorStreamAnalyzer::getFirstChildByName(root, "Z", false), nullptr);

    // Time 2 lies in both A and DeepName, and the deeper one is returned. An end time is
    // exclusive, so 30 finds nothing.
    EXPECT_STREQ(hkMonitorStreamAnalyzer::getTimerAtTime(root, 2, 0)->m_name, "DeepName");
    EXPECT_STREQ(hkMonitorStreamAnalyzer::getTimerAtTime(root, 15, 0)->m_name, "B");
    EXPECT_EQ(hkMonitorStreamAnalyzer::getTimerAtTime(root, 30, 0), nullptr);

    EXPECT_EQ(hkMonitorStreamAnalyzer::computeMaxNameWidth(root, false), 8 + 8 + 2); // "DeepName" at depth 2
    // Must run before the navigation below, which expands the root and would bring its children
    // into the width.
    EXPECT_EQ(hkMonitorStreamAnalyzer::computeMaxNameWidth(root, true), 5 + 8);      // only "Frame" is open
    Node* cursor = hkMonitorStreamAnalyzer::navigate(root, hkMonitorStreamAnalyzer::CURSOR_INTO);
    EXPECT_TRUE(root->isExpanded());
    cursor = hkMonitorStreamAnalyzer::navigate(cursor, hkMonitorStreamAnalyzer::CURSOR_DOWN);
    EXPECT_STREQ(cursor->m_name, "B");
    // Moving up from the first child stays where it is, while moving out of B leads to the parent.
    EXPECT_EQ(hkMonitorStreamAnalyzer::navigate(firstA, hkMonitorStreamAnalyzer::CURSOR_UP), firstA);
    EXPECT_EQ(hkMonitorStreamAnalyzer::navigate(cursor, hkMonitorStreamAnalyzer::CURSOR_OUT), root);
    hkMonitorStreamAnalyzer::navigate(root, hkMonitorStreamAnalyzer::CURSOR_COLLAPSE);
    EXPECT_FALSE(root->isExpanded());

    // Scales values and counts down the whole tree: A goes from 10 to 5 and DeepName from 2 to 1,
    // while a count of 1 becomes 0 because counts are whole numbers.
    hkMonitorStreamAnalyzer::scaleTree(root, 0, 0.5f);
    EXPECT_EQ(firstA->m_value[0], 5.0f);
    EXPECT_EQ(firstA->m_count[0], 0);
    EXPECT_EQ(firstA->m_children[0]->m_value[0], 1.0f);

    Node smoothed(nullptr, "Frame", Node::NODE_TYPE_TIMER);
    // Each merge keeps 0.75 of the old value and adds 0.25 of the source. The first A gives 1.25,
    // and the second makes it 0.75 * 1.25 + 1.25 = 2.1875.
    hkMonitorStreamAnalyzer::mergeTrees(&smoothed, root, 1, 0.75f);
    ASSERT_EQ(smoothed.m_children.getSize(), 2);
    // Both A nodes of the source blend into the one A of the destination, in turn.
    EXPECT_EQ(smoothed.m_children[0]->m_value[1], 0.75f * (0.25f * 5.0f) + 0.25f * 5.0f);
    hkMonitorStreamAnalyzer::mergeTrees(&smoothed, root, 7, 0.75f); // the last slot is not a blend target
    EXPECT_EQ(smoothed.m_children[0]->m_value[7], 0.0f);
}

TEST_F(MonitorStreamAnalyzerTest, ColourTableIgnoresLetterCase) {
    auto* table = new hkMonitorStreamColorTable();
    table->setupDefaultColorTable();
    EXPECT_EQ(table->colorPairs.getSize(), 36);
    EXPECT_EQ(table->findColor("narrowPHASE"), 0xFF6495EDu);
    // The default is read at lookup time, so it can be changed after the table is filled. An added
    // pair then takes precedence over it.
    table->defaultColor = 0xFF123456u;
    EXPECT_EQ(table->findColor("Unlisted"), 0xFF123456u);
    table->addColor("Unlisted", 0xFF00FF00u);
    EXPECT_EQ(table->findColor("unlisted"), 0xFF00FF00u);
    table->removeReference();
}

} // namespace
