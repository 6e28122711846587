/*
 * Pins down the exact behaviour of the C-style string functions and of hkGrowableString, including
 * cases where they differ from what a caller may expect, such as missing terminators and
 * saturating conversions. Most tests run a table of inputs and expected results, and many fill
 * their buffers with '#' to show which bytes were written. hkGrowableString keeps its text in an
 * array whose size counts the closing zero, so capacities are one more than the text length when
 * the storage is trimmed. Tests that check for leaks destroy their strings, release the thread's
 * cached memory and then expect an empty pool.
 */
#include "support/BaseTestContext.h"
#include "Common/Base/Container/String/hkGrowableString.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using StringTest = BaseTestContext;

// Formats through the va_list entry, which takes the runtime's own size prefixes unchecked.
int format(char* buffer, int size, const char* fmt, ...) {
    va_list arguments;
    va_start(arguments, fmt);
    const int n = hkVsnprintf(buffer, size, fmt, arguments);
    // Must run before the function returns, so the result is held in n first.
    va_end(arguments);
    return n;
}

TEST_F(StringTest, FormattingThatDoesNotFitLeavesNoTerminator) {
    struct Case {
        const char* text;
        int result;
        const char* bytes; // the first 6 bytes of the buffer afterwards
    };
    const Case cases[] = {
        {"abc", 3, "abc\0##"},
        {"abcde", 5, "abcde#"},    // fits, its zero does not
        {"abcdefg", -1, "abcde#"}, // cut, and no zero either
    };
    for (const Case& c : cases) {
        // One byte longer than the size passed to format, so the sixth byte shows a write past the
        // limit.
        char buffer[6];
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(format(buffer, 5, "%s", c.text), c.result) << c.text;
        // The explicit length of 6 makes the comparison go on past an embedded zero.
        EXPECT_EQ(std::string(buffer, 6), std::string(c.bytes, 6)) << c.text;
    }
}

TEST_F(StringTest, LongCutTextsKeepEveryByteThatFits) {
    std::string text(5000, 'x');
    // Index 2999 is the last byte that fits into 3000, so the 'y' proves that the cut text is
    // complete; the '#' at index 3000 must survive.
    text[2999] = 'y';
    std::vector<char> buffer(3001, '#');
    EXPECT_EQ(format(buffer.data(), 3000, "%s", text.c_str()), -1);
    EXPECT_EQ(buffer[2999], 'y');
    EXPECT_EQ(buffer[3000], '#');
}

TEST_F(StringTest, SixtyFourBitSizePrefix) {
    char buffer[64];
    // The two extreme values take 20 characters each, the padded 42 takes 5 and the separators 2,
    // which makes 47.
    EXPECT_EQ(format(buffer, 64, "%I64i|%I64u|%5I64i", INT64_MIN, UINT64_MAX, hkInt64(42)), 47);
    EXPECT_STREQ(buffer, "-9223372036854775808|18446744073709551615|   42");
}

TEST_F(StringTest, Comparisons) {
    struct Case {
        const char* a;
        const char* b;
        int caseless;
        int exact;
    };
    // The byte 0xE9 is -23 as signed and 233 as unsigned, and 'a' is 97, so the two comparisons
    // give opposite signs.
    const Case cases[] = {
        {"ABC", "abc", 0, -1},
        {"abc", "abd", -1, -1},
        {"ab", "abc", -1, -1},
        {"abc", "ab", 1, 1},
        {"", "", 0, 0},
        // Caseless comparison takes bytes as signed, exact comparison as unsigned.
        {"\xE9", "a", -1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hkStrCasecmp(c.a, c.b), c.caseless) << c.a << " " << c.b;
        EXPECT_EQ(hkStrCmp(c.a, c.b), c.exact) << c.a << " " << c.b;
    }
    // The limit of 3 stops before 'X' and 'y' are compared; with 4, x sorts before y and the
    // result is -1.
    EXPECT_EQ(hkStrNcasecmp("abcX", "ABCy", 3), 0);
    EXPECT_EQ(hkStrNcasecmp("abcX", "ABCy", 4), -1);
    // Bytes count as unsigned: 0xFF is 255 and so greater than 2.
    EXPECT_EQ(hkMemCmp("\x01\xFF", "\x01\x02", 2), 1);
    EXPECT_EQ(hkMemCmp("ab", "ab", 2), 0);
}

TEST_F(StringTest, BoundedCopyPadsWithZerosOnlyWhenTheSourceIsShorter) {
    char buffer[8];
    std::memset(buffer, '#', sizeof(buffer));
    // Exactly 5 bytes are written, two letters and three zeros, and the rest of the buffer is left
    // alone.
    hkStrNcpy(buffer, "ab", 5);
    EXPECT_EQ(std::string(buffer, 8), std::string("ab\0\0\0###", 8));
    std::memset(buffer, '#', sizeof(buffer));
    // The source is longer than the limit, so no zero is written and the buffer must not be read
    // as a C string.
    hkStrNcpy(buffer, "abcdef", 3);
    EXPECT_EQ(std::string(buffer, 8), "abc#####");
}

TEST_F(StringTest, CaseMappingIsAsciiOnly) {
    // '[', '`' and '{' lie directly beside the letter ranges in ASCII, so a bound that is off by
    // one would change them.
    char text[] = "aZ\xE4[`{";
    EXPECT_STREQ(hkStrUpr(text), "AZ\xE4[`{");
    EXPECT_STREQ(hkStrLwr(text), "az\xE4[`{");
}

TEST_F(StringTest, ConversionsAndSearches) {
    EXPECT_EQ(hkAtoi("ff", 16), 255);
    EXPECT_EQ(hkAtoi("123"), 123);
    EXPECT_EQ(hkAtof("1.5"), 1.5f);
    const char* text = "abcabc";
    // An empty search text matches at the very start.
    EXPECT_EQ(hkStrStr(text, ""), text);
    EXPECT_EQ(hkStrStr(text, "ca"), text + 2);
    EXPECT_EQ(hkStrChr(text, 'b'), text + 1);
    EXPECT_EQ(hkStrRchr(text, 'b'), text + 4);
    EXPECT_EQ(hkStrStr(text, "x"), nullptr);
}

TEST_F(StringTest, AtoiGivesTheResultsOfA32BitUnsignedConversion) {
    // Texts beyond 32 bits saturate to all ones (-1 as an int), negative texts wrap within 32 bits.
    struct Case {
        const char* text;
        int base;
        int expected;
    };
    // "-4294967295" wraps to 2^32 - 4294967295 = 1, but "-4294967296" is beyond 32 bits and
    // saturates without being negated. "18446744073709551617" is 2^64 + 1 and would give 1 if it
    // wrapped at 64 bits. The lowest int is written as -2147483647 - 1 because 2147483648 does not
    // fit an int.
    const Case cases[] = {
        {"123", 10, 123},
        {"  +42", 10, 42},
        {"ff", 16, 255},
        {"7fffffff", 16, 2147483647},
        {"2147483648", 10, -2147483647 - 1},
        {"4294967295", 10, -1},
        {"4294967296", 10, -1},
        {"99999999999", 10, -1},
        {"100000000", 16, -1},
        {"18446744073709551617", 10, -1},
        {"-1", 10, -1},
        {"-4294967295", 10, 1},
        {"-4294967296", 10, -1},
        {"-99999999999", 10, -1},
        {"-18446744073709551615", 10, -1},
        {"", 10, 0},
        {"abc", 10, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hkAtoi(c.text, c.base), c.expected) << "\"" << c.text << "\" base " << c.base;
    }
}

TEST_F(StringTest, DuplicatesComeFromThreadMemoryWithHeader) {
    char* whole = hkStrDup("hello");
    char* cut = hkStrNdup("hello", 3);
    // A limit beyond the end of the source stops at its zero, so only "hi" is copied.
    char* shortSource = hkStrNdup("hi", 10);
    EXPECT_STREQ(whole, "hello");
    EXPECT_STREQ(cut, "hel");
    EXPECT_STREQ(shortSource, "hi");
    // The copies carry a header, so they are freed through the matching call, which needs no size.
    for (char* p : {whole, cut, shortSource})
        m_threadMemory->deallocateWithHeader(p);
    m_threadMemory->releaseCachedMemory();
    EXPECT_EQ(poolBytesInUse(), 0);
}

TEST_F(StringTest, PrintfGrowsThenTrimsToTheText) {
    const std::string text(300, 'q');
    hkGrowableString s;
    s.printf("%s", text.c_str());
    // 300 characters and the closing zero, with no spare room left from the growth.
    EXPECT_EQ(s.getArray().getCapacity(), 301);
    EXPECT_EQ(s.getArray().getSize(), 301);
    EXPECT_EQ(s.cString(), text);

    // A text exactly as long as the storage fits without its zero, and must be formatted again.
    const std::string exact(256, 'e');
    hkGrowableString t;
    t.printf("%s", exact.c_str());
    EXPECT_EQ(t.cString(), exact);
    EXPECT_EQ(t.getArray().getCapacity(), 257);

    hkGrowableString small;
    small.printf("%d-%s", 7, "x");
    EXPECT_STREQ(small.cString(), "7-x");
    EXPECT_EQ(small.getArray().getCapacity(), 4);
}

TEST_F(StringTest, TextReplacement) {
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        bool all;
        const char* expected;
        bool replaced;
    };
    // Matches are taken from left to right without overlap: "aaaa" holds "aa" twice and gives
    // "bb", or "baa" when only the first is replaced.
    const Case cases[] = {
        {"aaaa", "aa", "b", true, "bb", true},
        {"aaaa", "aa", "b", false, "baa", true},
        {"aba", "a", "xyz", true, "xyzbxyz", true},
        {"a/./b/./c", "/./", "/", true, "a/b/c", true},
        {"abc", "x", "y", true, "abc", false},
        {"abc", "abc", "", true, "", true},
        // An empty from text matches nothing instead of matching the same place for ever.
        {"abc", "", "x", true, "abc", false},
    };
    for (const Case& c : cases) {
        hkGrowableString inPlace(c.text);
        EXPECT_EQ(inPlace.replaceInplace(c.from, c.to, c.all), c.replaced) << c.text << " " << c.from;
        EXPECT_STREQ(inPlace.cString(), c.expected) << c.text << " " << c.from;
        // The copying form has to give the same text as the one in place, in storage trimmed to
        // the text and its zero.
        const hkGrowableString copy = hkGrowableString(c.text).replace(c.from, c.to, c.all);
        EXPECT_STREQ(copy.cString(), c.expected) << c.text << " " << c.from;
        EXPECT_EQ(copy.getArray().getCapacity(), copy.getLength() + 1);
    }
}

TEST_F(StringTest, CharacterReplacementAndCaseChanges) {
    hkGrowableString s("banana");
    EXPECT_TRUE(s.replaceInplace('a', 'o', false));
    EXPECT_STREQ(s.cString(), "bonana");
    // Works on a copy and leaves s as "bonana", which the upper-case check below relies on.
    EXPECT_STREQ(s.replace('a', 'e').cString(), "bonene");
    EXPECT_FALSE(s.replaceInplace('z', 'y'));
    EXPECT_STREQ(s.asUpperCase().cString(), "BONANA");
    EXPECT_STREQ(hkGrowableString("MiXeD").asLowerCase().cString(), "mixed");
}

TEST_F(StringTest, SearchesAndAffixes) {
    const hkGrowableString s("hello world");
    EXPECT_EQ(s.indexOf('o'), 4);
    EXPECT_EQ(s.indexOf('o', 5), 7);
    // The text has 11 characters, so a start at or beyond the end finds nothing.
    EXPECT_EQ(s.indexOf('o', 11), -1);
    EXPECT_EQ(s.indexOf('o', 20), -1);
    // The end index is exclusive: 'w' stands at 6 and is not seen. In the same way an end of 7
    // below hides the 'o' at 7 and leaves the one at 4.
    EXPECT_EQ(s.indexOf('w', 0, 6), -1);
    EXPECT_EQ(s.lastIndexOf('o'), 7);
    EXPECT_EQ(s.lastIndexOf('o', 0, 7), 4);
    EXPECT_EQ(s.lastIndexOf('o', 5, 7), -1);
    EXPECT_TRUE(s.beginsWith(""));
    EXPECT_TRUE(s.beginsWith("hell"));
    EXPECT_FALSE(s.beginsWith("hello world!"));
    EXPECT_TRUE(s.endsWith(""));
    EXPECT_TRUE(s.endsWith(hkGrowableString("world")));
    // The suffix is longer than the text, so it has to be turned down rather than compared from
    // before the start.
    EXPECT_FALSE(s.endsWith("a hello world"));
}

TEST_F(StringTest, AppendGrowsByDoublingOrToTheNewSize) {
    hkGrowableString s("ab");
    EXPECT_EQ(s.getArray().getCapacity(), 3);
    s.append("c");
    // The new capacity is the larger of twice the old one and the size needed: max(6, 4) = 6 here,
    // then max(12, 14) = 14 for the ten digits.
    EXPECT_EQ(s.getArray().getCapacity(), 6);
    s.append("0123456789");
    EXPECT_EQ(s.getArray().getCapacity(), 14);
    // Doubling 13 characters needs 27 bytes and forces a growth, so the source lies in the very
    // storage that is being replaced.
    s.append(s);
    EXPECT_STREQ(s.cString(), "abc0123456789abc0123456789");
    EXPECT_STREQ((hkGrowableString("x") + "y" + hkGrowableString("z")).cString(), "xyz");
}

TEST_F(StringTest, SplitKeepsEmptyPiecesBetweenSeparatorsOnly) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    // An empty piece counts only when a separator follows it: "," gives one, "a,,b," gives none
    // after its last comma, and an empty text gives no pieces at all.
    const Case cases[] = {
        {"a,,b,", {"a", "", "b"}}, {",a", {"", "a"}}, {"abc", {"abc"}}, {"", {}}, {",", {""}},
    };
    for (const Case& c : cases) {
        hkArray<hkGrowableString> pieces;
        hkGrowableString(c.text).split(',', pieces);
        std::vector<std::string> got;
        for (hkGrowableString& piece : pieces) {
            got.emplace_back(piece.cString());
            // Each piece is destroyed by hand to release its text, which the pool check at the end
            // counts on.
            piece.~hkGrowableString();
        }
        EXPECT_EQ(got, c.pieces) << c.text;
    }
    m_threadMemory->releaseCachedMemory();
    EXPECT_EQ(poolBytesInUse(), 0);
}

TEST_F(StringTest, CopiesAndSwapsOwnTheirStorage) {
    {
        hkGrowableString a("first");
        hkGrowableString b(a);
        // Changing the copy and then assigning to a must leave each string with its own text,
        // which the swap below makes visible.
        b.makeUpperCase();
        a = "second";
        a.swap(b);
        EXPECT_STREQ(a.cString(), "FIRST");
        EXPECT_STREQ(b.cString(), "second");
        const hkGrowableString& self = a; // assignment to itself, spelled so the compiler does not flag it
        // The text must survive even though source and target share the same storage.
        a = self;
        EXPECT_STREQ(a.cString(), "FIRST");
    }
    m_threadMemory->releaseCachedMemory();
    EXPECT_EQ(poolBytesInUse(), 0);
}

} // namespace
