/*
 * Parses an environment text into variables and prints variables back as text. The parser is a
 * state machine: each character is put in a class, the row of the current state gives an action
 * and the next state, and the actions gather a name and a value that end up in setVariable.
 * Variables hold bare pointers, so the copies made by the parser are also listed in m_ownedTexts,
 * and releaseText frees a listed copy only once no variable points to it. A pointer must therefore
 * leave the variables before its text is released.
 */
#include "Common/Base/Types/SceneData/Environment/hkxEnvironment.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Error/hkErrStream.h"

#include <cstring>
#include <initializer_list>

namespace {

// The reports carry this fixed source name and the fixed line numbers below, so editing the code
// does not change what a report says.
constexpr const char* ENVIRONMENT_SOURCE = ".\\Environment\\hkxEnvironment";
constexpr int ENVIRONMENT_PARSE_ERROR_LINE = 313;
constexpr int ENVIRONMENT_INTERNAL_ERROR_LINE = 325;
// Our own report for a text the printed form cannot carry.
constexpr hkUint32 ENVIRONMENT_QUOTE_ID = 0xABBA7882u;
constexpr int ENVIRONMENT_QUOTE_LINE = 340;

// The cast makes bytes from 0x80 compare as 128 to 255 even where char is signed. Letters encoded
// in several such bytes count as whitespace, so outside quotes they end a name or value.
bool environmentIsWhitespace(char c) {
    return static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x80;
}

// An empty text needs quotes because a bare "name=" is read back as a removal, while name="" sets
// an empty value.
bool environmentNeedsQuotes(const char* text) {
    if (!*text)
        return true;
    for (const char* p = text; *p; ++p)
        if (environmentIsWhitespace(*p) || *p == '=' || *p == ';')
            return true;
    return false;
}

// The form has no escape and quotes do not nest: a '"' anywhere would print as a text that parses back to
// something else, so such a text is reported and kept out of it.
bool environmentCanPrint(const char* text);

// Quotes are added without looking for a '"' inside the text, so callers must have passed it
// through environmentCanPrint first.
void environmentAppendText(hkGrowableString& out, const char* text) {
    if (environmentNeedsQuotes(text)) {
        out.append("\"");
        out.append(text);
        out.append("\"");
    } else {
        out.append(text);
    }
}

// The enumerators are the column numbers of the table, so their order must match the order of the
// entries in every row.
enum EnvironmentClass { CLASS_SPACE, CLASS_QUOTE, CLASS_EQUALS, CLASS_SEMICOLON, CLASS_OTHER, CLASS_END };
enum EnvironmentAction { SKIP, APPEND_NAME, APPEND_VALUE, SET_VARIABLE, REMOVE_VARIABLE, NOTHING, FAIL };
// START to AFTER_VALUE are row numbers. DONE has no row, and the parser's loop stops before it
// would look one up.
enum EnvironmentState { START, NAME, QUOTED_NAME, AFTER_NAME, AFTER_EQUALS, VALUE, QUOTED_VALUE, AFTER_VALUE, DONE };

struct EnvironmentStep {
    hkInt8 next;
    hkInt8 action;
};

// The -1 is not a usable row: FAIL returns from the parser before the next state is taken over.
constexpr EnvironmentStep ENV_ERR = {-1, FAIL};

// Rows: states 0..7; columns: the character classes above.
constexpr EnvironmentStep ENVIRONMENT_TABLE[8][6] = {
    // START
    {{START, SKIP}, {QUOTED_NAME, SKIP}, ENV_ERR, {START, SKIP}, {NAME, APPEND_NAME}, {DONE, NOTHING}},
    // NAME
    {{AFTER_NAME, SKIP}, ENV_ERR, {AFTER_EQUALS, SKIP}, ENV_ERR, {NAME, APPEND_NAME}, ENV_ERR},
    // QUOTED_NAME
    {{QUOTED_NAME, APPEND_NAME},
     {AFTER_NAME, SKIP},
     {QUOTED_NAME, APPEND_NAME},
     {QUOTED_NAME, APPEND_NAME},
     {QUOTED_NAME, APPEND_NAME},
     ENV_ERR},
    // AFTER_NAME
    {{AFTER_NAME, SKIP}, ENV_ERR, {AFTER_EQUALS, SKIP}, ENV_ERR, ENV_ERR, ENV_ERR},
    // AFTER_EQUALS
    {{AFTER_EQUALS, SKIP},
     {QUOTED_VALUE, SKIP},
     ENV_ERR,
     {START, REMOVE_VARIABLE},
     {VALUE, APPEND_VALUE},
     {DONE, REMOVE_VARIABLE}},
    // VALUE
    {{AFTER_VALUE, SET_VARIABLE}, ENV_ERR, ENV_ERR, {START, SET_VARIABLE}, {VALUE, APPEND_VALUE}, {DONE, SET_VARIABLE}},
    // QUOTED_VALUE
    {{QUOTED_VALUE, APPEND_VALUE},
     {AFTER_VALUE, SET_VARIABLE},
     {QUOTED_VALUE, APPEND_VALUE},
     {QUOTED_VALUE, APPEND_VALUE},
     {QUOTED_VALUE, APPEND_VALUE},
     ENV_ERR},
    // AFTER_VALUE
    {{AFTER_VALUE, SKIP}, ENV_ERR, ENV_ERR, {START, SKIP}, ENV_ERR, {DONE, NOTHING}},
};

// The end is tested before the character is read. A zero byte lying before the end is classed as
// whitespace and does not stop the parser.
int environmentClassOf(const char* p, const char* end) {
    if (p == end)
        return CLASS_END;
    switch (*p) {
    case '"':
        return CLASS_QUOTE;
    case '=':
        return CLASS_EQUALS;
    case ';':
        return CLASS_SEMICOLON;
    default:
        return environmentIsWhitespace(*p) ? CLASS_SPACE : CLASS_OTHER;
    }
}

// The prefix is expected to end with an opening quote mark, which is closed here after the input.
void environmentReport(int id, const char* prefix, const char* input, int line) {
    char buffer[hkErrStream::REPORT_BUFFER_SIZE];
    hkErrStream stream(buffer, sizeof(buffer));
    stream << prefix << input << "'";
    hkErrorMessage(hkError::MESSAGE_WARNING, id, buffer, ENVIRONMENT_SOURCE, line);
}

// Null passes, since a variable may have a null value, which convertToString prints as an empty
// text.
bool environmentCanPrint(const char* text) {
    if (!text || !std::strchr(text, '"'))
        return true;
    environmentReport(static_cast<int>(ENVIRONMENT_QUOTE_ID), "Environment text cannot hold '\"': '", text,
                      ENVIRONMENT_QUOTE_LINE);
    return false;
}

// A growing zero-terminated text of the parser.
struct EnvironmentBuffer {
    hkArray<char> chars;
    void append(char c) { chars.pushBack(c); }
    // The zero is pushed and popped again so that it lies just behind the counted characters and
    // later appends continue the text. The pointer holds only until the buffer is next changed.
    const char* terminated() {
        chars.pushBack(0);
        chars.popBack();
        // Without storage (memory ran out) the text reads as empty.
        return chars.begin() ? chars.begin() : "";
    }
    void reset() { chars.clear(); }
};

} // namespace

hkxEnvironment::~hkxEnvironment() {
    clear();
    hkArrayFreeStorage(m_ownedTexts, sizeof(char*));
}

// Only the parser's copies are freed; texts given by a caller are merely forgotten. In between,
// variables may point to freed texts, so nothing may read them before the second clear.
void hkxEnvironment::clear() {
    for (char* text : m_ownedTexts)
        hkThreadMemory::getInstance().deallocateWithHeader(text);
    m_ownedTexts.clear();
    variables.clear();
}

// A linear search that returns the first match, so of two variables whose names differ only in
// case the earlier one is found.
int hkxEnvironment::findVariableIndex(const char* name) const {
    for (int i = 0; i < variables.getSize(); ++i)
        if (hkStrCasecmp(variables[i].name, name) == 0)
            return i;
    return -1;
}

const char* hkxEnvironment::getVariable(const char* name) const {
    const int index = findVariableIndex(name);
    return index >= 0 ? variables[index].value : nullptr;
}

int hkxEnvironment::setVariable(const char* name, const char* value) {
    const int index = findVariableIndex(name);
    if (!value) {
        if (index < 0)
            return 1;
        // The record is copied because removeAt gives its slot away, and the texts can be released
        // only after the variable is gone, or releaseText would still find them in use.
        const hkxEnvironmentVariable removed = variables[index];
        variables.removeAt(index);
        releaseText(removed.name);
        releaseText(removed.value);
        return 0;
    }
    // Tested after the removal branch, so a variable whose name holds '"' can still be removed.
    if (!environmentCanPrint(name) || !environmentCanPrint(value))
        return 1;
    if (index >= 0) {
        const char* previous = variables[index].value;
        // The new value is stored before the old one is released. If both are the same pointer,
        // releaseText finds it still in use and keeps it.
        variables[index].value = value;
        releaseText(previous);
    } else {
        variables.pushBack({name, value});
    }
    return 0;
}

// Texts are matched by address, not by content. A caller's text is not in m_ownedTexts, so the
// call leaves it alone.
void hkxEnvironment::releaseText(const char* text) {
    // A text handed out may have been given back as another variable's name or value.
    for (const hkxEnvironmentVariable& variable : variables)
        if (variable.name == text || variable.value == text)
            return;
    for (int i = 0; i < m_ownedTexts.getSize(); ++i) {
        if (m_ownedTexts[i] == text) {
            hkThreadMemory::getInstance().deallocateWithHeader(m_ownedTexts[i]);
            m_ownedTexts.removeAt(i);
            return;
        }
    }
}

void hkxEnvironment::convertToString(hkGrowableString& out) const {
    out = "";
    // Tracks whether something was printed, not the index, so a skipped first variable leaves no
    // leading separator. For example, a with value 1 and "b c" with an empty value give a=1; "b
    // c"="".
    bool first = true;
    for (int i = 0; i < variables.getSize(); ++i) {
        if (!environmentCanPrint(variables[i].name) || !environmentCanPrint(variables[i].value))
            continue;
        if (!first)
            out.append("; ");
        first = false;
        environmentAppendText(out, variables[i].name);
        out.append("=");
        environmentAppendText(out, variables[i].value ? variables[i].value : "");
    }
}

// For "a=1; b=" the '=' leads to AFTER_EQUALS, 1 is collected, ';' sets a, and the end of the text
// reached in AFTER_EQUALS removes b.
int hkxEnvironment::interpretString(const hkGrowableString& text) {
    const char* p = text.cString();
    const char* const end = p + text.getLength();
    EnvironmentBuffer name;
    EnvironmentBuffer value;
    int state = START;
    while (state != DONE) {
        const EnvironmentStep step = ENVIRONMENT_TABLE[state][environmentClassOf(p, end)];
        switch (step.action) {
        case SKIP:
            break;
        case APPEND_NAME:
            name.append(*p);
            break;
        case APPEND_VALUE:
            value.append(*p);
            break;
        case SET_VARIABLE: {
            // The buffers are reused for the next assignment, so the variable needs copies. No '"'
            // ever reaches the buffers, so setVariable does not refuse them.
            char* nameCopy = hkStrDup(name.terminated());
            char* valueCopy = hkStrDup(value.terminated());
            if (nameCopy && valueCopy) {
                m_ownedTexts.pushBack(nameCopy);
                m_ownedTexts.pushBack(valueCopy);
                // An existing variable keeps its own name; the copy made for it is not needed.
                const bool exists = findVariableIndex(nameCopy) >= 0;
                setVariable(nameCopy, valueCopy);
                if (exists)
                    releaseText(nameCopy);
            } else {
                // Out of memory: the assignment is dropped, as the array drops what it cannot store.
                for (char* copy : {nameCopy, valueCopy})
                    if (copy)
                        hkThreadMemory::getInstance().deallocateWithHeader(copy);
            }
            name.reset();
            value.reset();
            break;
        }
        case REMOVE_VARIABLE:
            // The name is only looked up, so no copy is made. The result is ignored: removing an
            // absent variable is no parse error.
            setVariable(name.terminated(), nullptr);
            name.reset();
            value.reset();
            break;
        case NOTHING:
            break;
        case FAIL:
            environmentReport(static_cast<int>(0xABBA7881u), "Error parsing environment string: '", text.cString(),
                              ENVIRONMENT_PARSE_ERROR_LINE);
            return 1;
        default:
            environmentReport(static_cast<int>(0xABBA0032u),
                              "Internal Error: Unknown action parsing environment string: '", text.cString(),
                              ENVIRONMENT_INTERNAL_ERROR_LINE);
            return 1;
        }
        state = step.next;
        // At the end of the text every row leads to DONE or to a failure, so the loop ends there.
        // The test keeps p from stepping past the end.
        if (step.action != NOTHING && p != end)
            ++p;
    }
    return 0;
}
