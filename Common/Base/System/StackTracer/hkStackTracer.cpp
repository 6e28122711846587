/*
 * Turns code addresses into text lines and hands each to a caller's print function, together with
 * that caller's printObject. dumpStackTrace asks the dynamic linker for the function and the
 * module of each address, and an empty function name is the sign that no symbol was found. The
 * flag for the missing-symbol banner is static, so all tracers share it and the banner appears
 * once per process.
 */
#include "Common/Base/System/StackTracer/hkStackTracer.h"

#include "Common/Base/Container/String/hkString.h"

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <memory>
#include <string>

namespace {

constexpr int LINE_BUFFER_SIZE = 2048;
// A walk ends at the game's entry function: what lies below it is the runtime's start-up.
constexpr const char* ENTRY_FUNCTION = "WinMain";

// The function's readable name without its parameter list, or empty when the address has no symbol.
std::string functionName(const void* address) {
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_sname)
        return {};
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter. It fails
    // for a name that is not mangled, such as that of a C function, and the raw symbol is used
    // then.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : info.dli_sname;
    const size_t parameters = name.find('(');
    // "hkGetProcessorCount()" becomes "hkGetProcessorCount". A name that begins with a parenthesis
    // stays whole, since cutting it at 0 would leave it empty and make it count as missing.
    if (parameters != std::string::npos && parameters > 0)
        name.resize(parameters);
    return name;
}

const char* moduleName(const void* address) {
    Dl_info info;
    return dladdr(address, &info) && info.dli_fname ? info.dli_fname : "(unknown)";
}

void printMissingSymbolBanner(hkStackTracer::PrintFunction print, void* printObject) {
    const char* stars = "**************************************************************\n";
    print(stars, printObject);
    print("* Cannot find symbol for an address\n", printObject);
    print("* Either debug information was not found or your version of\n", printObject);
    print("* dbghelp.dll may be too old to understand the debug format.\n", printObject);
    print("* See the comments in hkStackTracer::hkStackTracer()\n", printObject);
    print("* " __FILE__ "\n", printObject);
    print(stars, printObject);
}

} // namespace

hkStackTracer::hkStackTracer() {
    s_numLiveTracers++;
}

hkStackTracer::~hkStackTracer() {
    s_numLiveTracers--;
}

// Leaves the array untouched; dumpStackTrace given the returned 0 prints just the dashes.
int hkStackTracer::getStackTrace(hkUlong* /*addresses*/, int /*maxAddresses*/) {
    return 0;
}

void hkStackTracer::dumpStackTrace(const hkUlong* addresses, int numAddresses, PrintFunction print, void* printObject) {
    for (int i = 0; i < numAddresses; ++i) {
        const void* address = reinterpret_cast<const void*>(addresses[i]);
        std::string name = functionName(address);
        if (name.empty()) {
            if (!s_missingSymbolBannerPrinted) {
                printMissingSymbolBanner(print, printObject);
                s_missingSymbolBannerPrinted = true;
            }
            name = "(unknown)";
        }
        // Tested before printing, so the entry function gets no line itself. The dashes still
        // follow.
        if (name == ENTRY_FUNCTION)
            break;
        // Without line tables the module stands in for the source file and the line is 0.
        char line[LINE_BUFFER_SIZE];
        hkSnprintf(line, LINE_BUFFER_SIZE, "%s(%i):'%s'\n", moduleName(address), 0, name.c_str());
        // Ends the text even if it was cut to fit the buffer.
        line[LINE_BUFFER_SIZE - 1] = 0;
        print(line, printObject);
    }
    print("-------------------------------------------------------------------\n\n", printObject);
}
