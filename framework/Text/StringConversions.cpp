/*
 * Tests, converts and splits text byte by byte with ASCII rules. The conversions from text first
 * run the matching validity test and only then compute a value, so the number readers in the
 * unnamed namespace can rely on well-formed input. What happens to unfit text depends on the
 * function called: an exception, zero or the caller's default. Null and empty text count as unfit,
 * and the case folders and splitters do nothing on null.
 */
#include "framework/Text/StringConversions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <stdexcept>

namespace Game {
namespace {

constexpr const char* floatFormatError = "floating point string conversion failed due to invalid string format";
constexpr const char* integerFormatError = "Integer string conversion failed due to invalid string format";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only the first text is folded, so the second must already be in upper case. The loop stops at
// the shorter text's end, and the last test then rejects mere prefixes such as "TRU" against
// "TRUE".
bool equalsIgnoringCase(const char* text, const char* upperWord) {
    for (; *text && *upperWord; ++text, ++upperWord)
        if (upperAscii(*text) != *upperWord)
            return false;
    return *text == 0 && *upperWord == 0;
}

// The value of an integer text, as atoi gives it for texts in range (a lone "-" is 0); false when the value
// does not fit in an int, where atoi's result would be undefined.
bool integerValue(const char* text, int& value) {
    // The limit is one larger for negative texts: "-2147483648" is accepted, while "2147483648"
    // passes the limit at its last digit and fails.
    const bool negative = *text == '-';
    long long magnitude = 0;
    const long long limit = negative ? -static_cast<long long>(std::numeric_limits<int>::min())
                                     : static_cast<long long>(std::numeric_limits<int>::max());
    for (const char* c = negative ? text + 1 : text; *c; ++c) {
        // The magnitude is at most the limit before each step, so ten times it plus a digit fits
        // easily in a long long however long the text is.
        magnitude = magnitude * 10 + (*c - '0');
        if (magnitude > limit)
            return false;
    }
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

// atof in the "C" locale: the validity tests run first, so the text is digits with an optional sign and point.
double numericValue(const char* text) {
    // Created once on first use and kept for the life of the process, so later calls pay only for
    // the parsing.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return strtod_l(text, nullptr, cLocale);
}

// Narrowing a double beyond the float range is undefined in C++; the hardware would give infinity.
float toFloat(double value) {
    if (value > std::numeric_limits<float>::max())
        return std::numeric_limits<float>::infinity();
    if (value < -std::numeric_limits<float>::max())
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// With ',' as separator, "a,,b" gives "a" and "b": a piece is added only when at least one
// character lies between start and the separator. Pieces are appended, so earlier contents of the
// list stay.
template <class Separator> void split(const char* text, Separator isSeparator, std::vector<std::string>& pieces) {
    const char* start = text;
    for (const char* c = text;; ++c) {
        // The terminating zero is handled like a separator, which adds the last piece before the
        // function returns.
        if (*c == 0 || isSeparator(*c)) {
            if (c > start)
                pieces.emplace_back(start, c);
            if (*c == 0)
                return;
            start = c + 1;
        }
    }
}

} // namespace

bool isIntegerText(const char* text) {
    if (!text || !*text)
        return false;
    for (const char* c = text; *c; ++c)
        if (!isDigit(*c) && !(*c == '-' && c == text))
            return false;
    return true;
}

bool isIntegerString(const std::string& text) {
    // The length comparison rejects strings with a zero byte inside, which the C string test would
    // otherwise judge by their first part only.
    return !text.empty() && std::strlen(text.c_str()) == text.size() && isIntegerText(text.c_str());
}

// At least one digit is not required: "-", "." and "-." pass, and strtod_l then gives 0 for them.
bool isNumericText(const char* text) {
    if (!text || !*text)
        return false;
    int points = 0;
    for (const char* c = text; *c; ++c) {
        if (*c == '.') {
            if (++points > 1)
                return false;
        } else if (!isDigit(*c) && !(*c == '-' && c == text)) {
            return false;
        }
    }
    return true;
}

bool isBoolText(const char* text) {
    if (!text || !*text)
        return false;
    return equalsIgnoringCase(text, "TRUE") || equalsIgnoringCase(text, "FALSE") || isNumericText(text);
}

float textToFloat(const char* text) {
    if (!isNumericText(text))
        throw std::invalid_argument(floatFormatError);
    return toFloat(numericValue(text));
}

int textToInt(const char* text) {
    int value = 0;
    // The order matters: integerValue subtracts '0' from every byte without checking it, so
    // isIntegerText must have accepted the text first.
    if (!isIntegerText(text) || !integerValue(text, value))
        throw std::invalid_argument(integerFormatError);
    return value;
}

float textToFloatOrZero(const char* text) {
    return isNumericText(text) ? toFloat(numericValue(text)) : 0.0f;
}

int textToIntOrDefault(const char* text, int defaultValue) {
    int value = 0;
    // The short circuit keeps unfit text away from integerValue, and value is used only when that
    // call has succeeded.
    return isIntegerText(text) && integerValue(text, value) ? value : defaultValue;
}

int stringToIntOrDefault(const std::string& text, int defaultValue) {
    return isIntegerString(text) ? textToIntOrDefault(text.c_str(), defaultValue) : defaultValue;
}

bool textToBoolOrDefault(const char* text, bool defaultValue) {
    if (!isBoolText(text))
        return defaultValue;
    // Once both words are ruled out, only numeric texts remain. "0.9" truncates to 0 and gives
    // false, while "-1.5" truncates to -1 and gives true.
    if (equalsIgnoringCase(text, "TRUE"))
        return true;
    if (equalsIgnoringCase(text, "FALSE"))
        return false;
    // The integer part, truncated toward zero, is not 0; tested on the double so that no value can overflow.
    return std::trunc(numericValue(text)) != 0.0;
}

std::string floatToString(float value) {
    // Six decimals and no exponent, as "%f" writes in the "C" locale; 63 bytes hold every finite float.
    char buffer[63];
    // The longest finite result is the negative float maximum: a sign, 39 digits, a point and 6
    // decimals, 47 characters. to_chars writes no terminating zero, so result.ptr marks the end of
    // the text.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

std::string intToString(int value) {
    char buffer[63];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string boolToString(bool value) {
    return value ? "true" : "false";
}

void toLowerText(char* text) {
    for (; text && *text; ++text)
        *text = lowerAscii(*text);
}

void toUpperText(char* text) {
    for (; text && *text; ++text)
        *text = upperAscii(*text);
}

void toUpperString(std::string& text) {
    for (char& c : text)
        c = upperAscii(c);
}

void toLowerString(std::string& text) {
    for (char& c : text)
        c = lowerAscii(c);
}

void splitOnWhitespace(const char* text, std::vector<std::string>& pieces) {
    if (text)
        split(
            text, [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }, pieces);
}

void splitOnChar(const char* text, char separator, std::vector<std::string>& pieces) {
    if (text)
        split(
            text, [separator](char c) { return c == separator; }, pieces);
}

} // namespace Game
