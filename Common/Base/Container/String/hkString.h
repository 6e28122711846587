#pragma once
// The physics engine's text and memory functions: the runtime library's behaviour under the engine's own names,
// plus ASCII case mapping, case-insensitive comparison and duplication through thread memory. Numbers are
// formatted and parsed in the "C" locale whatever the process locale is.
#include "Common/Base/Types/hkBaseTypes.h"

#include <cstdarg>

#define HK_PRINTF_FORMAT(FORMAT_INDEX, FIRST_ARGUMENT) __attribute__((format(printf, FORMAT_INDEX, FIRST_ARGUMENT)))

// ASCII only: every byte outside A-Z and a-z is left as it is.
char hkToUpper(char c);
char hkToLower(char c);
char* hkStrUpr(char* s);
char* hkStrLwr(char* s);

// At most size bytes. A text longer than size gives -1 and size bytes without a terminating zero; a text of
// exactly size characters gives size, also without the zero; a shorter text is zero-terminated. "%I64i" and
// "%I64u" print 64-bit integers.
int hkVsnprintf(char* buffer, int size, const char* format, va_list arguments);
int hkSnprintf(char* buffer, int size, const char* format, ...) HK_PRINTF_FORMAT(3, 4);
int hkSprintf(char* buffer, const char* format, ...) HK_PRINTF_FORMAT(2, 3);

// Byte-wise comparison as unsigned bytes: -1, 0 or 1.
int hkStrCmp(const char* a, const char* b);
int hkStrNcmp(const char* a, const char* b, int n);
// The lower-case mappings compared as signed bytes: -1, 0 or 1 (a shorter text that is a prefix is smaller).
int hkStrCasecmp(const char* a, const char* b);
int hkStrNcasecmp(const char* a, const char* b, int n);
char* hkStrCpy(char* dst, const char* src);
// Copies at most n bytes and pads the rest of the n with zeros; no zero is added when src has n bytes or more.
char* hkStrNcpy(char* dst, const char* src, int n);
int hkStrLen(const char* s);
// The 32-bit unsigned conversion in the given base: beyond 32 bits all ones (-1), negative texts wrap.
int hkAtoi(const char* s, int base = 10);
float hkAtof(const char* s);
// An empty t is found at the start of s.
const char* hkStrStr(const char* s, const char* t);
const char* hkStrChr(const char* s, int c);
const char* hkStrRchr(const char* s, int c);

void hkMemCpy(void* dst, const void* src, int n);
void hkMemMove(void* dst, const void* src, int n);
void hkMemSet(void* dst, int c, int n);
// Compares n bytes as unsigned bytes: -1, 0 or 1.
int hkMemCmp(const void* a, const void* b, int n);

// Copies in thread-memory blocks with header (memory class of strings); free with deallocateWithHeader.
char* hkStrDup(const char* s);
// At most n characters, zero-terminated.
char* hkStrNdup(const char* s, int n);
