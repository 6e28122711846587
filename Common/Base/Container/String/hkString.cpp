/*
 * Wraps the C library's string, memory, number and formatting calls behind int sizes. Formatting
 * first rewrites the I64 size prefix and then prints under the "C" locale; number parsing enters
 * the same locale scope, so the decimal point does not depend on the program's settings. Case
 * changes and caseless comparison touch ASCII letters only. Only the duplicating calls hand out
 * new storage, taken from thread memory.
 */
#include "Common/Base/Container/String/hkString.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <string>

namespace {

// Switches the calling thread to the "C" locale for one conversion.
class CLocaleScope {
public:
    // uselocale acts on the calling thread alone and returns the locale it replaces, which the
    // destructor puts back.
    CLocaleScope() : m_previous(uselocale(cLocale())) {}
    ~CLocaleScope() { uselocale(m_previous); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    static locale_t cLocale() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
        return c;
    }
    locale_t m_previous;
};

bool isFormatFlagOrWidth(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '.' || c == '*' || (c >= '0' && c <= '9');
}

// The "I64" size prefix written as the C library's "ll"; formats without it are used as they are.
const char* translateSizePrefixes(const char* format, std::string& storage) {
    if (!std::strstr(format, "I64"))
        return format;
    storage.clear();
    for (const char* p = format; *p;) {
        if (*p != '%') {
            storage += *p++;
            continue;
        }
        storage += *p++;
        while (*p && isFormatFlagOrWidth(*p))
            storage += *p++;
        if (std::strncmp(p, "I64", 3) == 0) {
            storage += "ll";
            p += 3;
        }
        // Carries the conversion letter over, and also the second sign of "%%", which must not
        // start a conversion of its own. "%08I64x" becomes "%08llx".
        if (*p)
            storage += *p++;
    }
    return storage.c_str();
}

int compareResult(int difference) {
    return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}

char lowerCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Bytes compare as signed, so those from 0x80 up sort before ASCII. The walk ends at the first
// difference, at a shared zero or after n characters.
int compareLowerCase(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i) {
        const signed char ca = static_cast<signed char>(lowerCase(a[i]));
        const signed char cb = static_cast<signed char>(lowerCase(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
    return 0;
}

} // namespace

char hkToUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

char hkToLower(char c) {
    return lowerCase(c);
}

char* hkStrUpr(char* s) {
    for (char* p = s; *p; ++p)
        *p = hkToUpper(*p);
    return s;
}

char* hkStrLwr(char* s) {
    for (char* p = s; *p; ++p)
        *p = hkToLower(*p);
    return s;
}

// Returns the length of a text of up to size characters, and -1 for a longer one. With size 4,
// "abc" gives 3 and ends in a zero; "abcd" gives 4 and "abcde" gives -1, both leaving "abcd" with
// no zero.
int hkVsnprintf(char* buffer, int size, const char* format, va_list arguments) {
    std::string translated;
    const char* cFormat = translateSizePrefixes(format, translated);
    const CLocaleScope locale;
    va_list again;
    // The first pass uses up the arguments, so the second needs its own copy.
    va_copy(again, arguments);
    const int n = std::vsnprintf(buffer, size > 0 ? static_cast<size_t>(size) : 0, cFormat, arguments);
    if (n < 0 || n < size) {
        va_end(again);
        return n < 0 ? -1 : n;
    }
    // The C library ends a cut text with a zero; the byte that zero took is formatted again, and no zero is left.
    if (size > 0) {
        char local[2048];
        std::unique_ptr<char[]> heap;
        char* whole = local;
        if (size + 1 > int(sizeof(local))) {
            heap.reset(new char[static_cast<size_t>(size) + 1]);
            whole = heap.get();
        }
        // One byte more of room moves the library's zero behind the character that is wanted.
        std::vsnprintf(whole, static_cast<size_t>(size) + 1, cFormat, again);
        buffer[size - 1] = whole[size - 1];
    }
    va_end(again);
    return n == size ? n : -1;
}

int hkSnprintf(char* buffer, int size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int n = hkVsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    return n;
}

int hkSprintf(char* buffer, const char* format, ...) {
    // Must outlive the print, as cFormat may point into it.
    std::string translated;
    const char* cFormat = translateSizePrefixes(format, translated);
    const CLocaleScope locale;
    va_list arguments;
    va_start(arguments, format);
    const int n = std::vsprintf(buffer, cFormat, arguments);
    va_end(arguments);
    return n;
}

int hkStrCmp(const char* a, const char* b) {
    return compareResult(std::strcmp(a, b));
}

int hkStrNcmp(const char* a, const char* b, int n) {
    // Unlike in hkStrCmp, the library's result is not reduced to -1, 0 or 1.
    return std::strncmp(a, b, static_cast<size_t>(n));
}

int hkStrCasecmp(const char* a, const char* b) {
    return compareLowerCase(a, b, INT_MAX);
}

int hkStrNcasecmp(const char* a, const char* b, int n) {
    return compareLowerCase(a, b, n);
}

char* hkStrCpy(char* dst, const char* src) {
    return std::strcpy(dst, src);
}

char* hkStrNcpy(char* dst, const char* src, int n) {
    // A source of n characters or more leaves dst without a zero; a shorter one is padded with
    // zeros up to n.
    return std::strncpy(dst, src, static_cast<size_t>(n));
}

int hkStrLen(const char* s) {
    return static_cast<int>(std::strlen(s));
}

// As a 32-bit unsigned conversion: a magnitude beyond 32 bits gives all ones, a negative text wraps within 32 bits.
int hkAtoi(const char* s, int base) {
    const CLocaleScope locale;
    // strtoull leaves errno alone on success, so a stale ERANGE would look like an overflow.
    errno = 0;
    const unsigned long long value = std::strtoull(s, nullptr, base);
    if (errno == ERANGE)
        return -1;
    const char* first = s;
    while (std::isspace(static_cast<unsigned char>(*first)))
        ++first;
    const bool negative = *first == '-';
    // strtoull negates in 64 bits, so "-5" arrives as 2^64 - 5. Negating again gives 5 for the
    // range test, while the low 32 bits of value still return -5. "4294967296" is out of range and
    // gives -1.
    const unsigned long long magnitude = negative ? 0ull - value : value;
    if (magnitude > 0xFFFFFFFFull)
        return -1;
    return static_cast<int>(static_cast<hkUint32>(value));
}

float hkAtof(const char* s) {
    const CLocaleScope locale;
    return static_cast<float>(std::strtod(s, nullptr));
}

const char* hkStrStr(const char* s, const char* t) {
    return std::strstr(s, t);
}

const char* hkStrChr(const char* s, int c) {
    return std::strchr(s, c);
}

const char* hkStrRchr(const char* s, int c) {
    return std::strrchr(s, c);
}

void hkMemCpy(void* dst, const void* src, int n) {
    std::memcpy(dst, src, static_cast<size_t>(n));
}

void hkMemMove(void* dst, const void* src, int n) {
    std::memmove(dst, src, static_cast<size_t>(n));
}

void hkMemSet(void* dst, int c, int n) {
    std::memset(dst, c, static_cast<size_t>(n));
}

int hkMemCmp(const void* a, const void* b, int n) {
    return compareResult(std::memcmp(a, b, static_cast<size_t>(n)));
}

char* hkStrDup(const char* s) {
    return hkStrNdup(s, hkStrLen(s));
}

char* hkStrNdup(const char* s, int n) {
    // strnlen reads at most n characters, so s needs no zero among them.
    const int length = static_cast<int>(strnlen(s, static_cast<size_t>(n)));
    auto* copy =
        static_cast<char*>(hkThreadMemory::getInstance().allocateWithHeader(length + 1, HK_MEMORY_CLASS_STRING));
    if (!copy)
        return nullptr;
    std::memcpy(copy, s, static_cast<size_t>(length));
    copy[length] = 0;
    return copy;
}
