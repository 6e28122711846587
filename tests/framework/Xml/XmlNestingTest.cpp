/*
 * Checks that the nesting count, which works on raw text, agrees with the tree TinyXML really
 * builds, and that parsing relies on that count to turn deep documents away. The first test feeds
 * each text to both the counter and TinyXML and expects the same depth from the two. The others
 * cover the limit: the count gives up one past it, and parseXmlText accepts a document exactly at
 * it but refuses one level more.
 */
#include "framework/Xml/XmlNesting.h"

#include "support/BuiltDepth.h"
#include "framework/Xml/XmlFile.h"

#include <gtest/gtest.h>

#include <string>
#include <tinyxml.h>

namespace {

using Game::Testing::builtDepth;

std::string repeated(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

struct NestingCase {
    std::string text;
    int depth;
};

// Markup that hides tags from the parser must hide them from the count too: a close tag the count took
// for real while TinyXML did not would let a deep document through.
TEST(XmlNestingTest, CountsTheDepthTinyXmlBuilds) {
    // Depth is the longest chain of open elements, not their number: in <a><b><c/></b><d/></a> c
    // sits at 3 and d only at 2, so the answer is 3. An unclosed or wrongly closed element still
    // counts, as in <a></b>.
    const NestingCase cases[] = {
        {"", 0},
        {"<a/>", 1},
        {"<a><b><c/></b><d/></a>", 3},
        {"<a><b></b><b><c></c></b></a>", 3},
        {"<?xml version=\"1.0\"?><!DOCTYPE a><a x='>' y=\"</b>\"><b/></a>", 2},
        {"<a><!-- </a><a><a> --><b/></a>", 2},
        {"<a><![CDATA[</a><a>]]><b/></a>", 2},
        {"<a><?xml version=\"</a>\"?><b><c/></b></a>", 3},
        {"<a><?xml encoding=\">\"?><b><c/></b></a>", 3},
        {"<a><!unknown </a><b/></a>", 2},
        {"<a>text with /> and > in it<b>x</b></a>", 2},
        {"<a></b>", 1},
        // Declared UTF-8: TinyXML steps over a whole multi-byte sequence, closing quotes and '<' included.
        {"<?xml version=\"1.0\"?><a x=\"\xE0\"\"><b/>\"</a>", 1},
        {"\xEF\xBB\xBF<a>\xE0</a><b/></a>", 2},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a x=\"\xE0\"><b/></a>", 2},
        {"<a>" + repeated("<b>", 100) + repeated("</b>", 100) + "</a>", 101},
        {repeated("<a><!--</a>-->", 100), 100},
    };
    for (const NestingCase& c : cases) {
        // The generated cases run to hundreds of characters, so a failure shows only the first 80.
        SCOPED_TRACE(c.text.substr(0, 80));
        TiXmlDocument document;
        document.Parse(c.text.c_str());
        EXPECT_EQ(Game::xmlNestingDepth(c.text.c_str()), c.depth);
        EXPECT_EQ(builtDepth(document), c.depth);
    }
}

TEST(XmlNestingTest, StopsCountingBeyondTheLimit) {
    const std::string deep = repeated("<a>", 100000);
    // 100000 open tags still give just one more than the limit: the result means "too deep", not
    // the real depth.
    EXPECT_EQ(Game::xmlNestingDepth(deep.c_str()), Game::maxXmlNesting + 1);
}

TEST(XmlNestingTest, ParsingRefusesOnlyTooDeepDocuments) {
    const std::string limit = repeated("<a>", Game::maxXmlNesting) + repeated("</a>", Game::maxXmlNesting);
    // One extra root around the deepest accepted text makes it exactly one level too deep.
    const std::string beyond = "<r>" + limit + "</r>";
    TiXmlDocument document;
    EXPECT_TRUE(Game::parseXmlText(limit, document));
    EXPECT_EQ(builtDepth(document), Game::maxXmlNesting);
    EXPECT_FALSE(Game::parseXmlText(beyond, document));
    // The document still held the accepted tree from the call before, so a refusal must also empty
    // it.
    EXPECT_EQ(document.FirstChild(), nullptr);
}

} // namespace
