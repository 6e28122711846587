/*
 * Writes curve documents to a scratch folder, loads them by file name and checks the curve that
 * comes out. A text is put together from parts with valid defaults, so a test changes one part and
 * knows that the result follows from it. Small faults such as a malformed number or an unknown
 * loop text are tolerated, while a mismatch in structure, a number beyond the float range or an
 * oversized file gives the empty curve.
 */
#include "framework/Curves/CurveReader.h"

#include "framework/Xml/XmlFile.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unistd.h>

namespace {

using Game::Curve;

// The defaults describe three smooth keys with values 0, 1, 0 at positions 0, 1, 2. Each key is
// five tokens: position, value, tangent in, tangent out and continuity.
struct CurveFile {
    std::string keys = "0 0 0 0 Smooth 1 1 0 0 Smooth 2 0 0 0 Smooth";
    std::string preLoop = "<PreLoop>Constant</PreLoop>";
    std::string postLoop = "<PostLoop>Constant</PostLoop>";
    std::string root = "XnaContent";
    // Goes straight behind the root's name in the start tag, so it needs its leading space. Left
    // empty, the Framework prefix is undeclared.
    std::string frameworkNamespace = " xmlns:Framework=\"Microsoft.Xna.Framework\"";
    std::string assets; // placed before the curve asset
    std::string assetType = "Framework:Curve";

    std::string text() const {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<" + root + frameworkNamespace + ">\n" + assets +
               "  <Asset Type=\"" + assetType + "\">\n    " + preLoop + "\n    " + postLoop + "\n    <Keys>" + keys +
               "</Keys>\n  </Asset>\n</" + root + ">\n";
    }
};

class CurveReaderTest : public ::testing::Test {
protected:
    Curve read(const CurveFile& file) { return read(file.text()); }
    Curve read(const std::string& text) {
        // Written and loaded under the same bare name, which resolves against the working
        // directory.
        folder.write("curve.xml", text);
        return Game::loadCurveFile("curve.xml");
    }

    Game::Testing::ScratchFolder folder;
};

TEST_F(CurveReaderTest, ReadsKeysInGroupsOfFiveSeparatedByAnyWhitespace) {
    CurveFile file;
    // The keys stand in the order 2, 0, 1 and must come out by position. The third also spells its
    // continuity in lower case.
    file.keys = "\r\n 2 0 0 0 Smooth\t0 0 0 0 Smooth\r\n1 1\t0 0 smooth \n";
    const Curve curve = read(file);
    ASSERT_EQ(curve.keys.size(), 3u);
    EXPECT_EQ(curve.keys[0].position, 0.0f);
    EXPECT_EQ(curve.keys[2].position, 2.0f);
    EXPECT_EQ(curve.evaluate(0.5f), 0.5f);
    EXPECT_EQ(curve.evaluate(1.0f), 1.0f);
}

TEST_F(CurveReaderTest, ReadsTangentsContinuityAndMalformedNumbers) {
    CurveFile file;
    // A malformed number still takes its place as a token, so the groups of five stay in step. The
    // long tangent is 1e20, whose square of 1e40 is beyond the largest float, about 3.4e38.
    file.keys = "0 2 -1.5 0.25 STEP  1 x 100000000000000000000 . step  2 4 1e3 -0 Smooth";
    const Curve curve = read(file);
    ASSERT_EQ(curve.keys.size(), 3u);
    EXPECT_EQ(curve.keys[0].value, 2.0f);
    EXPECT_FLOAT_EQ(curve.keys[0].tangentIn, -1.5f);
    EXPECT_FLOAT_EQ(curve.keys[0].tangentOut, 0.25f);
    EXPECT_TRUE(curve.keys[0].step);
    EXPECT_EQ(curve.keys[1].value, 0.0f);      // "x" is not a number
    EXPECT_EQ(curve.keys[1].tangentIn, 0.0f);  // its square overflows
    EXPECT_EQ(curve.keys[1].tangentOut, 0.0f); // "." reads as 0
    EXPECT_TRUE(curve.keys[1].step);
    EXPECT_EQ(curve.keys[2].tangentIn, 0.0f); // no exponent in a number
    EXPECT_FALSE(curve.keys[2].step);
}

struct LoopCase {
    std::string element;
    int32_t loop;
};

TEST_F(CurveReaderTest, LoopTextsMatchInAnyLetterCase) {
    const LoopCase cases[] = {
        {"<PreLoop>Linear</PreLoop>", Game::Linear},
        {"<PreLoop>CYCLE</PreLoop>", Game::Cycle},
        {"<PreLoop>cycleoffset</PreLoop>", Game::CycleOffset},
        {"<PreLoop>Oscillate</PreLoop>", Game::Oscillate},
        {"<PreLoop>Constant</PreLoop>", Game::Constant},
        {"<PreLoop>Bounce</PreLoop>", Game::Constant},
        {"<PreLoop> Linear</PreLoop>", Game::Linear},
        {"<PreLoop/>", Game::Constant},
        {"", Game::Constant},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.element);
        CurveFile file;
        file.preLoop = c.element;
        std::string post = c.element;
        // Renames the opening and the closing tag alike. The loop ends because "PostLoop" doesn't
        // contain "PreLoop"; an element without the name, or the empty text, passes through
        // unchanged.
        for (std::size_t at; (at = post.find("PreLoop")) != std::string::npos;)
            post.replace(at, 7, "PostLoop");
        file.postLoop = post;
        const Curve curve = read(file);
        EXPECT_EQ(curve.preLoop, c.loop);
        EXPECT_EQ(curve.postLoop, c.loop);
        // A loop text that is unknown, empty or absent costs only the loop type, not the keys.
        EXPECT_EQ(curve.keys.size(), 3u);
    }
}

TEST_F(CurveReaderTest, PassesOverAssetsOfOtherTypes) {
    CurveFile file;
    // The second asset holds one complete key, so reading it by mistake would give 1 or 4 keys
    // instead of 3.
    file.assets = "  <Asset>no type</Asset>\n  <Asset Type=\"Framework:Vector2\"><Keys>9 9 9 9 Step</Keys></Asset>\n";
    const Curve curve = read(file);
    EXPECT_EQ(curve.keys.size(), 3u);
}

TEST_F(CurveReaderTest, AnyMismatchGivesTheEmptyCurve) {
    // Every variant starts from a Linear pre-loop. As the checks below expect Constant, they also
    // show that nothing of a partly read curve is kept.
    const auto variant = [](auto change) {
        CurveFile file;
        file.preLoop = "<PreLoop>Linear</PreLoop>";
        change(file);
        return file.text();
    };
    // Seven tokens hold one whole key and two left over, and even that whole key is not kept.
    // Names are compared with their letter case, unlike the loop and continuity texts. The
    // truncated text ends after 150 characters, inside the closing tag of PreLoop.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"7 tokens", variant([](CurveFile& f) { f.keys = "0 0 0 0 Smooth 1 1"; })},
        {"no tokens", variant([](CurveFile& f) { f.keys = " \r\n\t "; })},
        {"empty key list", variant([](CurveFile& f) { f.keys = ""; })},
        {"other root", variant([](CurveFile& f) { f.root = "Content"; })},
        {"root in other case", variant([](CurveFile& f) { f.root = "xnacontent"; })},
        {"no namespace", variant([](CurveFile& f) { f.frameworkNamespace = ""; })},
        {"other namespace",
         variant([](CurveFile& f) { f.frameworkNamespace = " xmlns:Framework=\"Microsoft.Xna.Framework.Game\""; })},
        {"other asset type", variant([](CurveFile& f) { f.assetType = "Framework:curve"; })},
        {"not well-formed", variant([](CurveFile& f) { f.keys = "0 0 0 0 Smooth</Asset>"; })},
        {"truncated", variant([](CurveFile&) {}).substr(0, 150)},
        {"nested too deeply", variant([](CurveFile& f) {
             for (int i = 0; i < 5000; ++i)
                 f.assets += "<a>";
         })},
        {"empty file", ""},
        // A number beyond the float range would read as infinity and turn every value of the curve into NaN.
        {"position beyond float",
         variant([](CurveFile& f) { f.keys += " 1" + std::string(400, '0') + " 0 0 0 Smooth"; })},
        {"value beyond float",
         variant([](CurveFile& f) { f.keys += " 3 -1" + std::string(400, '0') + " 0 0 Smooth"; })},
        {"tangent beyond float",
         variant([](CurveFile& f) { f.keys += " 3 0 1" + std::string(400, '0') + " 0 Smooth"; })},
        {"tangent below float",
         variant([](CurveFile& f) { f.keys += " 3 0 0 -1" + std::string(400, '0') + " Smooth"; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Curve curve = read(c.text);
        EXPECT_TRUE(curve.keys.empty());
        EXPECT_EQ(curve.preLoop, Game::Constant);
        EXPECT_EQ(curve.postLoop, Game::Constant);
        // The empty curve can still be evaluated and gives 0, so a caller needs no check of its
        // own before using it.
        EXPECT_EQ(curve.evaluate(0.5f), 0.0f);
    }
    EXPECT_TRUE(Game::loadCurveFile("missing.xml").keys.empty());
}

// A curve file is XML: one beyond the largest XML file is refused before any of it is read. The file is sparse,
// its tail zero bytes, which end the text where it is read at all.
TEST_F(CurveReaderTest, AFileLargerThanTheLargestXmlFileIsRefusedUnread) {
    struct SizeCase {
        std::uint64_t size;
        bool loads;
    };
    // The limit itself still loads and one byte more does not. The last size is 2 to the power of
    // 33, whose low 32 bits are all zero, so a size cut to 32 bits would look like an empty file.
    for (const SizeCase c : {SizeCase{Game::largestXmlFile, true}, SizeCase{Game::largestXmlFile + 1, false},
                             SizeCase{std::uint64_t{8} << 30, false}}) {
        SCOPED_TRACE(c.size);
        folder.write("curve.xml", CurveFile().text());
        // Here truncate lengthens the file, so the document at its start stays whole and still
        // gives its three keys at the limit.
        ASSERT_EQ(::truncate("curve.xml", static_cast<off_t>(c.size)), 0);
        EXPECT_EQ(Game::loadCurveFile("curve.xml").keys.size(), c.loads ? 3u : 0u);
    }
}

// Keys sharing a position keep their file order, however many keys there are.
TEST_F(CurveReaderTest, KeysOfEqualPositionKeepTheirFileOrder) {
    CurveFile file;
    file.keys.clear();
    // Positions run 3, 2, 1, 0 over and over while the value is the index, so each position gets
    // ten keys and the value tells their file order.
    for (int i = 0; i < 40; ++i)
        file.keys += std::to_string(3 - i % 4) + " " + std::to_string(i) + " 0 0 Smooth\n";
    const Curve curve = read(file);
    ASSERT_EQ(curve.keys.size(), 40u);
    // At a shared position the last key in the file decides. For position 3 that is index 36 and
    // for position 0 index 39, hence 39 minus the position.
    for (int position = 0; position < 4; ++position)
        EXPECT_EQ(curve.evaluate(static_cast<float>(position)), static_cast<float>(39 - position))
            << "position " << position;
}

} // namespace
