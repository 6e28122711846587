/*
 * Checks conversions between text and int, float and bool, along with case folding and splitting.
 * The first tests fix which texts count as integer, numeric or boolean, and the later conversion
 * tests hold to the same grammar: a text outside it throws, or gives zero or the caller's default.
 * That grammar is narrower than what strtod reads, since a plus sign, an exponent or a space
 * around the number disqualifies a text. The tests keep no data in common, but one of them
 * switches the locale of the whole process and has to switch it back.
 */
#include "framework/Text/StringConversions.h"
#include "support/TestLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One text and the answers expected for it. The integer column serves both isIntegerText and
// isIntegerString, so the two must agree. The classes nest: a row that is true for integer is also
// true for numeric and boolean.
struct TextClassCase {
    const char* text;
    bool integer;
    bool numeric;
    bool boolean;
};

// Digits are optional: a lone "-" and a lone "." qualify, and the conversions further down read
// both as zero. One point makes a text numeric but no longer an integer, and a second point
// disqualifies it.
const TextClassCase textClassCases[] = {
    {"12", true, true, true},      {"-12", true, true, true},    {"-", true, true, true},
    {"1-2", false, false, false},  {"+12", false, false, false}, {"12 ", false, false, false},
    {"", false, false, false},     {"1.5", false, true, true},   {"-.5", false, true, true},
    {"5.", false, true, true},     {".", false, true, true},     {"1.2.3", false, false, false},
    {"1e5", false, false, false},  {"--1", false, false, false}, {"TRUE", false, false, true},
    {"fAlSe", false, false, true}, {"yes", false, false, false}, {"truex", false, false, false},
    {"007", true, true, true},     {" 12", false, false, false}, {"12a", false, false, false},
};

TEST(StringConversionsTest, TextClasses) {
    for (const TextClassCase& c : textClassCases) {
        // A failed EXPECT lets the loop go on, so the trace is what tells which row failed.
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(Game::isIntegerText(c.text), c.integer);
        EXPECT_EQ(Game::isIntegerString(c.text), c.integer);
        EXPECT_EQ(Game::isNumericText(c.text), c.numeric);
        EXPECT_EQ(Game::isBoolText(c.text), c.boolean);
    }
}

TEST(StringConversionsTest, NullTextsQualifyForNothing) {
    EXPECT_FALSE(Game::isIntegerText(nullptr));
    EXPECT_FALSE(Game::isNumericText(nullptr));
    EXPECT_FALSE(Game::isBoolText(nullptr));
    // The length of 3 keeps the zero byte and the "2" behind it in the string. A check that
    // stopped at the zero byte would see "1" and wrongly accept it. The literal is split because
    // "\02" in one piece would be a single octal escape.
    EXPECT_FALSE(Game::isIntegerString(std::string("1\0"
                                                   "2",
                                                   3)));
}

// Runs the function and returns the text of its exception. If nothing is thrown, the marker
// returned matches none of the expected messages, so the comparison fails and shows why.
template <class Function> std::string thrownMessage(Function function) {
    try {
        function();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

TEST(StringConversionsTest, ThrowingConversionsCarryTheirMessages) {
    EXPECT_EQ(thrownMessage([] { Game::textToFloat("1e5"); }),
              "floating point string conversion failed due to invalid string format");
    // Numeric but not an integer: the point alone disqualifies it, even though no fraction would
    // be lost.
    EXPECT_EQ(thrownMessage([] { Game::textToInt("12.0"); }),
              "Integer string conversion failed due to invalid string format");
    EXPECT_EQ(thrownMessage([] { Game::textToInt(""); }),
              "Integer string conversion failed due to invalid string format");
    // Beyond the range of int there is no defined result, so the text does not qualify.
    EXPECT_EQ(thrownMessage([] { Game::textToInt("2147483648"); }),
              "Integer string conversion failed due to invalid string format");
}

TEST(StringConversionsTest, ThrowingConversionsOfQualifyingTexts) {
    EXPECT_EQ(Game::textToInt("-12"), -12);
    EXPECT_EQ(Game::textToInt("007"), 7);
    // The sign qualifies without any digit behind it, and no digits add up to 0.
    EXPECT_EQ(Game::textToInt("-"), 0);
    EXPECT_EQ(Game::textToInt("2147483647"), 2147483647);
    // The lower limit has a magnitude of 2147483648, which is one too large as a positive int, so
    // the range check has to take the sign into account.
    EXPECT_EQ(Game::textToInt("-2147483648"), std::numeric_limits<int>::min());
    // The finite floats expected here are exact in binary, so comparing with == is sound.
    EXPECT_EQ(Game::textToFloat("1.5"), 1.5f);
    EXPECT_EQ(Game::textToFloat("-.5"), -0.5f);
    EXPECT_EQ(Game::textToFloat("5."), 5.0f);
    EXPECT_EQ(Game::textToFloat("."), 0.0f);
    EXPECT_EQ(Game::textToFloat("-"), 0.0f);
    // Sixty nines are about 1e60, while the largest float is about 3.4e38. Unlike an int out of
    // range, such a text still qualifies and becomes infinity.
    EXPECT_EQ(Game::textToFloat(std::string(60, '9').c_str()), std::numeric_limits<float>::infinity());
}

TEST(StringConversionsTest, FallbackConversions) {
    EXPECT_EQ(Game::textToFloatOrZero("2.25"), 2.25f);
    EXPECT_EQ(Game::textToFloatOrZero("1e5"), 0.0f);
    EXPECT_EQ(Game::textToFloatOrZero(nullptr), 0.0f);
    EXPECT_EQ(Game::textToIntOrDefault("42", 7), 42);
    // Reading only the leading digits would give 4, so the 7 shows that the whole text has to
    // qualify.
    EXPECT_EQ(Game::textToIntOrDefault("4 2", 7), 7);
    EXPECT_EQ(Game::textToIntOrDefault("99999999999", 7), 7);
    // One below the smallest int, the counterpart of the accepted "-2147483648" above.
    EXPECT_EQ(Game::textToIntOrDefault("-2147483649", 7), 7);
    EXPECT_EQ(Game::stringToIntOrDefault("-3", 7), -3);
    EXPECT_EQ(Game::stringToIntOrDefault("", 7), 7);
}

TEST(StringConversionsTest, BooleanTexts) {
    // Each text is read with both defaults. Equal columns mean that the text decided the result; a
    // true and a false mean that the default came through. Numbers are cut toward zero first, so
    // "0.5" becomes 0 and false, while "-2.7" becomes -2 and true. "99999999999" does not fit an
    // int and still counts as true.
    const struct {
        const char* text;
        bool fromTrue;
        bool fromFalse;
    } cases[] = {
        {"0.5", false, false},       {"-2.7", true, true}, {"true", true, true}, {"TrUe", true, true},
        {"FALSE", false, false},     {"0", false, false},  {"2", true, true},    {"-", false, false},
        {"99999999999", true, true}, {"", true, false},    {"yes", true, false}, {"on", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(Game::textToBoolOrDefault(c.text, true), c.fromTrue);
        EXPECT_EQ(Game::textToBoolOrDefault(c.text, false), c.fromFalse);
    }
}

TEST(StringConversionsTest, Formatting) {
    EXPECT_EQ(Game::floatToString(1.5f), "1.500000");
    // The float nearest 0.1 is slightly above it; six decimals round the difference away.
    EXPECT_EQ(Game::floatToString(0.1f), "0.100000");
    EXPECT_EQ(Game::floatToString(-83.25f), "-83.250000");
    // Every digit before the point, never an exponent: the float nearest 1e20 printed in full.
    EXPECT_EQ(Game::floatToString(1e20f), "100000002004087734272.000000");
    // The longest case: 39 digits, the point and six decimals make 46 characters, and a minus sign
    // would make 47. A fixed buffer has to hold that and the terminating zero.
    EXPECT_EQ(Game::floatToString(std::numeric_limits<float>::max()), "340282346638528859811704183484516925440.000000");
    // Written as a subtraction because 2147483648 on its own does not fit an int, so -2147483648
    // would be an expression of a wider type.
    EXPECT_EQ(Game::intToString(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(Game::intToString(640), "640");
    EXPECT_EQ(Game::boolToString(true), "true");
    EXPECT_EQ(Game::boolToString(false), "false");
}

// A locale whose decimal point is a comma changes neither reading nor writing.
TEST(StringConversionsTest, IndependentOfTheProcessLocale) {
    const testing_support::TestLocale german("de_DE", "UTF-8");
    if (!german.active())
        GTEST_SKIP() << "no locale with a decimal comma can be had";
    // Proves that the comma is in force; without it the checks below would pass without testing
    // anything.
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    EXPECT_EQ(Game::floatToString(1.5f), "1.500000");
    EXPECT_EQ(Game::textToFloat("2.5"), 2.5f);
    EXPECT_EQ(Game::textToFloatOrZero("-0.25"), -0.25f);
    // The default is the opposite of the expected result here and in the next line, so a text
    // refused because of its point would show up.
    EXPECT_FALSE(Game::textToBoolOrDefault("0.5", true));
    EXPECT_TRUE(Game::textToBoolOrDefault("1.5", false));
    // The locale belongs to the process, so a comma left in force would reach the tests that run
    // later.
    std::setlocale(LC_ALL, "C");
}

TEST(StringConversionsTest, CaseFoldingTouchesAsciiLettersOnly) {
    // An array, because the folding works in place. In Latin-1 the bytes E4 and C4 are the small
    // and capital form of one letter, so folding by such a character set would turn one into the
    // other. Bytes from 80 up are also negative where char is signed, which the C functions
    // toupper and tolower do not accept.
    char text[] = "aZ09-\xE4\xC4\x80\xFFz";
    Game::toUpperText(text);
    EXPECT_STREQ(text, "AZ09-\xE4\xC4\x80\xFFZ");
    Game::toLowerText(text);
    EXPECT_STREQ(text, "az09-\xE4\xC4\x80\xFFz");
    std::string s = "Fullscreen\xE9";
    Game::toUpperString(s);
    EXPECT_EQ(s, "FULLSCREEN\xE9");
    Game::toLowerString(s);
    EXPECT_EQ(s, "fullscreen\xE9");
}

TEST(StringConversionsTest, WhitespaceSplittingDropsEmptyPieces) {
    // The entry already in the list shows that pieces are appended and earlier content stays.
    std::vector<std::string> pieces{"kept"};
    Game::splitOnWhitespace(" a\t\tb \r\n", pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"kept", "a", "b"}));

    // Both calls fill the same list, so the one check at the end covers the empty text and the
    // text of nothing but separators.
    std::vector<std::string> none;
    Game::splitOnWhitespace("", none);
    Game::splitOnWhitespace(" \t\r\n  ", none);
    EXPECT_TRUE(none.empty());

    std::vector<std::string> words;
    Game::splitOnWhitespace("1024 x 768", words);
    EXPECT_EQ(words, (std::vector<std::string>{"1024", "x", "768"}));
}

TEST(StringConversionsTest, CharSplitting) {
    std::vector<std::string> pieces;
    // Neither the doubled comma nor the one at the end yields an empty piece.
    Game::splitOnChar("a,,b,", ',', pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b"}));

    std::vector<std::string> path;
    Game::splitOnChar("/software//Korvalde/", '/', path);
    EXPECT_EQ(path, (std::vector<std::string>{"software", "Korvalde"}));

    std::vector<std::string> whole;
    // Without the separator the whole text is one piece; a space does not split here.
    Game::splitOnChar("a b", ',', whole);
    EXPECT_EQ(whole, (std::vector<std::string>{"a b"}));
}

} // namespace
