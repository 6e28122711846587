#pragma once
// Named text variables of an exported scene, with a text form ("name=value; other=\"a b\"") and its parser.
// The environment stores the texts it is given by pointer and never frees them; the copies its parser makes are
// its own and are freed when they are replaced, removed or cleared, or with the environment.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkClassAllocator.h"
#include "Common/Base/Container/String/hkGrowableString.h"

struct hkxEnvironmentVariable {
    const char* name;
    const char* value;
};

class hkxEnvironment {
public:
    HK_DECLARE_PLAIN_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    hkxEnvironment() = default;
    // Leaves a loaded environment as it is; nothing of it is the environment's own.
    explicit hkxEnvironment(hkFinishLoadedObjectFlag flag) : variables(flag) {}
    ~hkxEnvironment();
    hkxEnvironment(const hkxEnvironment&) = delete;
    hkxEnvironment& operator=(const hkxEnvironment&) = delete;

    void clear();
    int getNumVariables() const { return variables.getSize(); }
    const char* getVariableName(int index) const { return variables[index].name; }
    const char* getVariableValue(int index) const { return variables[index].value; }
    // Names compare without regard to case; -1 when absent.
    int findVariableIndex(const char* name) const;
    const char* getVariable(const char* name) const;
    // A null value removes the variable (the last one takes its place): 0, or 1 when there was none. Otherwise
    // replaces the value of the variable of that name or appends one; 0. A name or value holding '"', which the
    // text form cannot carry, is refused with a Warning: 1, nothing changed.
    int setVariable(const char* name, const char* value);

    // Texts holding whitespace (any byte up to the space, or from 0x80), '=' or ';' are put in double quotes, as
    // are empty texts, so that printing and parsing give the same variables back. A variable holding '"' (only
    // a loaded one can) is left out with a Warning.
    void convertToString(hkGrowableString& out) const;
    // Assignments "name=value" separated by ';' or whitespace; "name=" removes. 0, or 1 after a Warning on a
    // malformed text, with the assignments before the fault kept.
    int interpretString(const hkGrowableString& text);

    hkArray<hkxEnvironmentVariable> variables;

private:
    // Frees text when it is one of the parser's copies and no variable holds it any more.
    void releaseText(const char* text);
    // The parser's copies still stored; not reflected (a loaded environment owns none).
    hkArray<char*> m_ownedTexts;
};
