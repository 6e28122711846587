/*
 * Builds, edits, searches and splits zero-terminated text held in a byte array. Whole new strings
 * go through setJoined or replacedText, which ask allocateExactly for one block of the final size
 * and so must start without storage; append and printf grow the existing array instead. Replacing
 * text takes two passes: findOccurrences lists the offsets, from which the final length follows,
 * and writeReplaced then copies the gaps and the new text, in place when the result is no longer.
 * A string whose allocation failed has array size 0 and reads as empty.
 */
#include "Common/Base/Container/String/hkGrowableString.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>

hkGrowableString::hkGrowableString() {
    setJoined("", 0, "", 0);
}

hkGrowableString::hkGrowableString(const char* text) {
    setJoined(text, hkStrLen(text), "", 0);
}

hkGrowableString::hkGrowableString(const hkGrowableString& other) {
    setJoined(other.cString(), other.getLength(), "", 0);
}

hkGrowableString& hkGrowableString::operator=(const hkGrowableString& other) {
    if (this != &other) {
        hkGrowableString copy(other);
        swap(copy);
    }
    return *this;
}

hkGrowableString& hkGrowableString::operator=(const char* text) {
    // The text is copied before the old storage goes, so it may point into this very string.
    hkGrowableString copy(text);
    swap(copy);
    return *this;
}

// Puts the block straight into the array's fields, so storage already held would be lost. The size
// is left for the caller to set once the bytes are written.
bool hkGrowableString::allocateExactly(int size) {
    auto* p = static_cast<char*>(hkThreadMemory::getInstance().allocateChunk(size, HK_MEMORY_CLASS_STRING));
    if (!p)
        return m_string.reserveExactly(size) == HK_SUCCESS; // the array reports what cannot be had
    m_string.m_data = p;
    m_string.m_capacityAndFlags = size;
    return true;
}

void hkGrowableString::setJoined(const char* a, int lengthA, const char* b, int lengthB) {
    // One byte more for the zero: "ab" and "cde" take 2 + 3 + 1 = 6.
    const int size = lengthA + lengthB + 1;
    // Without storage the string reads as empty.
    if (!allocateExactly(size))
        return;
    char* data = m_string.begin();
    std::memcpy(data, a, static_cast<size_t>(lengthA));
    std::memcpy(data + lengthA, b, static_cast<size_t>(lengthB));
    data[size - 1] = 0;
    m_string.m_size = size;
}

int hkGrowableString::indexOf(char c, int start, int end) const {
    const int last = std::min(end, getLength());
    for (int p = std::max(start, 0); p < last; ++p)
        if (m_string[p] == c)
            return p;
    return -1;
}

int hkGrowableString::lastIndexOf(char c, int start, int end) const {
    const int first = std::max(start, 0);
    for (int p = std::min(end, getLength()) - 1; p >= first; --p)
        if (m_string[p] == c)
            return p;
    return -1;
}

void hkGrowableString::append(const hkGrowableString& other) {
    // Growing may replace the storage the text is read from, and even without growth the copied
    // range would overlap the old zero, so the source is duplicated first.
    if (&other == this) {
        const hkGrowableString copy(other);
        append(copy.cString());
        return;
    }
    append(other.cString());
}

void hkGrowableString::append(const char* text) {
    const int length = hkStrLen(text);
    const int newSize = getLength() + length + 1;
    const int capacity = m_string.getCapacity();
    // At capacity 4, adding "de" to "abc" needs 6 bytes and reserves max(8, 6) = 8, so that
    // repeated appends seldom reallocate. On failure the old text stays.
    if (capacity < newSize && m_string.reserveExactly(std::max(2 * capacity, newSize)) != HK_SUCCESS)
        return;
    std::memcpy(m_string.begin() + getLength(), text, static_cast<size_t>(length) + 1);
    m_string.m_size = newSize;
}

void hkGrowableString::printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    if (m_string.getCapacity() < 63)
        m_string.reserveExactly(std::max(2 * m_string.getCapacity(), 256));
    for (;;) {
        const int capacity = m_string.getCapacity();
        va_list attempt;
        // An attempt uses up its argument list, so each retry needs a fresh copy.
        va_copy(attempt, arguments);
        const int r = hkVsnprintf(m_string.begin(), capacity, format, attempt);
        va_end(attempt);
        // A result equal to the capacity means the text fits only without its zero, so it counts
        // as a failed attempt.
        if (r >= 0 && r < capacity) {
            m_string.m_size = r + 1;
            hkArrayReallocate(m_string, 1, nullptr, r + 1);
            break;
        }
        // hkVsnprintf gives -1 for a text longer than the buffer, so the next size is a guess:
        // capacity 256 goes to 513. A result of exactly 256 needs 257, which the doubling raises
        // to 512.
        const int needed = r < 0 ? std::max(2 * capacity, 255) + 1 : r + 1;
        if (m_string.reserveExactly(std::max(2 * capacity, needed)) != HK_SUCCESS) {
            // No room for the whole text: keep what fits, terminated.
            m_string[capacity - 1] = 0;
            m_string.m_size = capacity;
            break;
        }
        m_string.m_size = needed;
    }
    va_end(arguments);
}

void hkGrowableString::makeUpperCase() {
    for (int i = 0; i < getLength(); ++i)
        m_string[i] = hkToUpper(m_string[i]);
}

void hkGrowableString::makeLowerCase() {
    for (int i = 0; i < getLength(); ++i)
        m_string[i] = hkToLower(m_string[i]);
}

bool hkGrowableString::beginsWith(const char* text) const {
    const int length = hkStrLen(text);
    return length <= getLength() && std::memcmp(cString(), text, static_cast<size_t>(length)) == 0;
}

bool hkGrowableString::endsWith(const hkGrowableString& other) const {
    return endsWith(other.cString());
}

bool hkGrowableString::endsWith(const char* text) const {
    const int length = hkStrLen(text);
    return length <= getLength() &&
           std::memcmp(cString() + getLength() - length, text, static_cast<size_t>(length)) == 0;
}

bool hkGrowableString::replaceInplace(char from, char to, bool all) {
    bool replaced = false;
    for (int i = 0; i < getLength(); ++i) {
        if (m_string[i] == from) {
            m_string[i] = to;
            replaced = true;
            if (!all)
                break;
        }
    }
    return replaced;
}

void hkGrowableString::findOccurrences(const char* from, bool all, hkArray<int>& positions) const {
    const int fromLength = hkStrLen(from);
    // An empty from text would be found at the same place for ever.
    if (fromLength == 0)
        return;
    const char* text = cString();
    // The search resumes behind each match, so "aa" in "aaa" is found at 0 only. writeReplaced
    // relies on these offsets being ascending.
    for (const char* p = hkStrStr(text, from); p; p = hkStrStr(p + fromLength, from)) {
        positions.pushBack(static_cast<int>(p - text));
        if (!all)
            break;
    }
}

// Copies the gap before each occurrence, then the new text, and last the tail with its zero.
// Replacing "ab" by "c" in "xabyab", with positions 1 and 4, writes x, c, y, c and the zero. The
// gaps use memmove because out may be this string's own buffer.
void hkGrowableString::writeReplaced(char* out, const hkArray<int>& positions, int fromLength, const char* to) const {
    const int toLength = hkStrLen(to);
    const char* text = cString();
    int read = 0;
    for (int position : positions) {
        std::memmove(out, text + read, static_cast<size_t>(position - read));
        out += position - read;
        std::memcpy(out, to, static_cast<size_t>(toLength));
        out += toLength;
        read = position + fromLength;
    }
    std::memmove(out, text + read, static_cast<size_t>(getLength() - read) + 1);
}

hkGrowableString hkGrowableString::replacedText(const hkArray<int>& positions, int fromLength, const char* to,
                                                int newLength) const {
    // Starts without storage, since allocateExactly would drop the block that a default string
    // owns.
    hkGrowableString result{NoStorage{}};
    if (result.allocateExactly(newLength + 1)) {
        writeReplaced(result.m_string.begin(), positions, fromLength, to);
        result.m_string.m_size = newLength + 1;
    }
    return result;
}

bool hkGrowableString::replaceInplace(const char* from, const char* to, bool all) {
    int inlinePositions[12];
    hkArray<int> positions(inlinePositions, 0, 12);
    findOccurrences(from, all, positions);
    if (positions.isEmpty())
        return false;
    const int fromLength = hkStrLen(from);
    // Two "-" replaced by ", " in "a-b-c" give 5 + 2 * (2 - 1) = 7.
    const int newLength = getLength() + positions.getSize() * (hkStrLen(to) - fromLength);
    if (newLength <= getLength()) {
        // Shrinking or equal: every write lands at or before the byte it reads, so the text is rewritten in place.
        writeReplaced(m_string.begin(), positions, fromLength, to);
        // The size may change only now, as writeReplaced uses the old length to find the end of
        // the tail.
        m_string.m_size = newLength + 1;
        return true;
    }
    hkGrowableString result = replacedText(positions, fromLength, to, newLength);
    // Size 0 means the allocation failed, as even an empty result has size 1. The text is then
    // left unchanged.
    if (result.getArray().getSize() == 0)
        return false;
    swap(result);
    return true;
}

hkGrowableString hkGrowableString::operator+(const hkGrowableString& other) const {
    return *this + other.cString();
}

hkGrowableString hkGrowableString::operator+(const char* text) const {
    hkGrowableString result{NoStorage{}};
    result.setJoined(cString(), getLength(), text, hkStrLen(text));
    return result;
}

hkGrowableString hkGrowableString::asUpperCase() const {
    hkGrowableString result(*this);
    result.makeUpperCase();
    return result;
}

hkGrowableString hkGrowableString::asLowerCase() const {
    hkGrowableString result(*this);
    result.makeLowerCase();
    return result;
}

hkGrowableString hkGrowableString::replace(char from, char to, bool all) const {
    hkGrowableString result(*this);
    result.replaceInplace(from, to, all);
    return result;
}

hkGrowableString hkGrowableString::replace(const char* from, const char* to, bool all) const {
    int inlinePositions[12];
    hkArray<int> positions(inlinePositions, 0, 12);
    findOccurrences(from, all, positions);
    if (positions.isEmpty())
        return *this;
    const int fromLength = hkStrLen(from);
    return replacedText(positions, fromLength, to, getLength() + positions.getSize() * (hkStrLen(to) - fromLength));
}

// The text "a,,b," gives "a", "" and "b": after the last separator start equals the length, 5, so
// no piece follows. An empty string adds nothing.
void hkGrowableString::split(char separator, hkArray<hkGrowableString>& out) const {
    const char* text = cString();
    int start = 0;
    for (int p = indexOf(separator); p >= 0; p = indexOf(separator, start)) {
        const int n = out.getSize();
        if (out.setSize(n + 1) != HK_SUCCESS)
            return;
        hkGrowableString* piece = new (&out[n]) hkGrowableString(NoStorage{});
        // The piece ends at a separator and not at a zero, so its length has to be passed.
        piece->setJoined(text + start, p - start, "", 0);
        start = p + 1;
    }
    if (start < getLength()) {
        const int n = out.getSize();
        if (out.setSize(n + 1) == HK_SUCCESS)
            new (&out[n]) hkGrowableString(text + start);
    }
}
