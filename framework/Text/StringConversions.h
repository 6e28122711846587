#pragma once
// Text classes, conversions, formatting, case folding and tokenisers. Independent of the process locale:
// numbers are always read and written with '.' as the decimal point.
#include <string>
#include <vector>

namespace Game {

// Not empty; every byte a decimal digit, except that the first may be '-' (so a lone "-" qualifies).
bool isIntegerText(const char* text);
bool isIntegerString(const std::string& text);
// Not empty; digits, at most one '.', and '-' only as the first byte.
bool isNumericText(const char* text);
// Not empty; "TRUE" or "FALSE" in any letter case, or a numeric text.
bool isBoolText(const char* text);

// Throw std::invalid_argument (a std::exception) when the text does not qualify. An integer text whose
// value lies outside the range of int does not qualify either.
float textToFloat(const char* text);
int textToInt(const char* text);

float textToFloatOrZero(const char* text);
// The default also for an integer text outside the range of int.
int textToIntOrDefault(const char* text, int defaultValue);
int stringToIntOrDefault(const std::string& text, int defaultValue);
// "TRUE"/"FALSE" in any case, or a numeric text that is true when its integer part is not 0; else the default.
bool textToBoolOrDefault(const char* text, bool defaultValue);

// "%f" (six decimals, never an exponent), "%i", and "true"/"false".
std::string floatToString(float value);
std::string intToString(int value);
std::string boolToString(bool value);

// Case folding of the ASCII letters only; every other byte stays.
void toLowerText(char* text);
void toUpperText(char* text);
void toUpperString(std::string& text);
void toLowerString(std::string& text);

// Append the non-empty pieces between separators to the list, in text order.
void splitOnWhitespace(const char* text, std::vector<std::string>& pieces);
void splitOnChar(const char* text, char separator, std::vector<std::string>& pieces);

} // namespace Game
