#pragma once
// A zero-terminated string in an hkArray of bytes whose size counts the terminating zero (the empty string has
// size 1). Strings built whole get exactly their size from thread memory; strings grown in place grow through the
// array. Elements of an hkArray are never destroyed by the array, so the owner of an array of strings (as filled
// by split) destroys them.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Container/String/hkString.h"

#include <climits>

class hkGrowableString {
public:
    hkGrowableString();
    hkGrowableString(const char* text);
    hkGrowableString(const hkGrowableString& other);
    hkGrowableString& operator=(const hkGrowableString& other);
    hkGrowableString& operator=(const char* text);
    ~hkGrowableString() = default;

    const char* cString() const { return m_string.m_data ? m_string.begin() : ""; }
    int getLength() const { return m_string.getSize() > 0 ? m_string.getSize() - 1 : 0; }
    char operator[](int i) const { return m_string[i]; }
    // Size (with the zero) and capacity of the storage.
    const hkArray<char>& getArray() const { return m_string; }

    // The first or last position p with start <= p < min(end, length) holding c, or -1.
    int indexOf(char c, int start = 0, int end = INT_MAX) const;
    int lastIndexOf(char c, int start = 0, int end = INT_MAX) const;

    // Grows to max(2 * capacity, new size) when the text does not fit.
    void append(const hkGrowableString& other);
    void append(const char* text);
    // The formatted text; the storage ends exactly as large as the text with its zero.
    void printf(const char* format, ...) HK_PRINTF_FORMAT(2, 3);

    void makeUpperCase();
    void makeLowerCase();
    // An empty argument is a prefix and a suffix of every string.
    bool beginsWith(const char* text) const;
    bool endsWith(const hkGrowableString& other) const;
    bool endsWith(const char* text) const;

    // Returns whether anything was replaced; with all false only the first occurrence changes.
    bool replaceInplace(char from, char to, bool all = true);
    // Occurrences are found left to right without overlap. An empty from text matches nothing.
    bool replaceInplace(const char* from, const char* to, bool all = true);

    hkGrowableString operator+(const hkGrowableString& other) const;
    hkGrowableString operator+(const char* text) const;
    hkGrowableString asUpperCase() const;
    hkGrowableString asLowerCase() const;
    hkGrowableString replace(char from, char to, bool all = true) const;
    hkGrowableString replace(const char* from, const char* to, bool all = true) const;

    // Appends the pieces between separators: two separators in a row give an empty piece, a trailing one none.
    void split(char separator, hkArray<hkGrowableString>& out) const;
    void swap(hkGrowableString& other) { m_string.swap(other.m_string); }

private:
    struct NoStorage {};
    explicit hkGrowableString(NoStorage) {}

    // Exactly size bytes of owned storage for a string that has none yet; false (reported) when none can be had.
    bool allocateExactly(int size);
    // Storage of exactly the two texts joined, for a string that has none yet.
    void setJoined(const char* a, int lengthA, const char* b, int lengthB);
    // Positions of from in the text, left to right without overlap; only the first unless all.
    void findOccurrences(const char* from, bool all, hkArray<int>& positions) const;
    // Writes the text with every listed occurrence of from (of fromLength) replaced by to.
    void writeReplaced(char* out, const hkArray<int>& positions, int fromLength, const char* to) const;
    // A new string of exactly newLength characters: the text with the listed occurrences replaced.
    hkGrowableString replacedText(const hkArray<int>& positions, int fromLength, const char* to, int newLength) const;

    hkArray<char> m_string;
};
