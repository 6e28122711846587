/*
 * Turns reflected class records into C++ source text that rebuilds them as static tables.
 * writeHeader() prints only declarations, while writeSource() prints the enumeration tables,
 * member tables, defaults and class objects, and ends with a registry over the listed classes.
 * GeneratorEmitter walks parents and member classes and collects declarations and definitions as
 * separate strings, so that the declarations can be placed first whatever order the walk takes.
 * Both writers gather the whole text in memory and send it to the stream in one call.
 */
#include "Common/serialization/Version/hkReflectionSourceGenerator.h"

#include "Common/Base/Container/String/hkString.h"
#include "Common/Base/Reflection/hkClass.h"
#include "Common/Base/Reflection/hkTypedUnion.h"
#include "Common/Base/System/Io/OStream/hkOStream.h"
#include "Common/serialization/Version/hkVersionRegistry.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Indexed by the numeric member type, so the order must match the type enumeration in
// hkClassMember. The last entry serves type codes that are out of range.
const char* const GENERATOR_TYPE_NAMES[hkClassMember::TYPE_MAX + 1] = {
    "TYPE_VOID",       "TYPE_BOOL",       "TYPE_CHAR",     "TYPE_INT8",         "TYPE_UINT8",
    "TYPE_INT16",      "TYPE_UINT16",     "TYPE_INT32",    "TYPE_UINT32",       "TYPE_INT64",
    "TYPE_UINT64",     "TYPE_REAL",       "TYPE_VECTOR4",  "TYPE_QUATERNION",   "TYPE_MATRIX3",
    "TYPE_ROTATION",   "TYPE_QSTRANSFORM", "TYPE_MATRIX4", "TYPE_TRANSFORM",    "TYPE_ZERO",
    "TYPE_POINTER",    "TYPE_FUNCTIONPOINTER", "TYPE_ARRAY", "TYPE_INPLACEARRAY", "TYPE_ENUM",
    "TYPE_STRUCT",     "TYPE_SIMPLEARRAY", "TYPE_HOMOGENEOUSARRAY", "TYPE_VARIANT", "TYPE_CSTRING",
    "TYPE_ULONG",      "TYPE_FLAGS",      "TYPE_HALF",     "TYPE_STRINGPTR",    "TYPE_MAX"};

const char* const GENERATOR_INCLUDES =
    "#include <Common/Base/Reflection/hkClass.h>\r\n#include <Common/Base/Reflection/hkInternalClassMember.h>\r\n"
    "\r\n#include <Common/Compat/hkPhysicsAllClasses.h>\r\n\r\n";

// Formatted text through the engine's formatter (the "C" locale, 64-bit integers as "%I64i", which the compiler's
// format check does not know).
std::string generatorFormat(const char* format, ...) {
    // One call yields at most these 2048 bytes. A negative result, or one that reaches the buffer
    // size, returns the whole buffer.
    char buffer[2048];
    va_list arguments;
    va_start(arguments, format);
    const int n = hkVsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    return n < 0 || n >= int(sizeof(buffer)) ? std::string(buffer, sizeof(buffer)) : std::string(buffer, size_t(n));
}

// The version text without "Physics", "-" and ".": the running version gives "660r1".
std::string generatorSuffix() {
    // The result becomes part of a namespace name, where "-" and "." are not allowed.
    std::string suffix = hkVersionRegistry::RunningVersion;
    const std::string physics = "Physics";
    for (std::size_t at; (at = suffix.find(physics)) != std::string::npos;)
        suffix.erase(at, physics.size());
    std::string out;
    for (char c : suffix)
        if (c != '-' && c != '.')
            out += c;
    return out;
}

// Null counts as not serializable, so a member without a class takes the same HK_NULL path as one
// whose class is left out.
bool generatorSerializable(const hkClass* klass) {
    return klass && !(klass->getFlags() & hkClass::FLAGS_NOT_SERIALIZABLE);
}

// A signature printed as a 32-bit runtime prints a pointer: eight upper-case hex digits.
std::string generatorClassDeclaration(const hkClass& klass) {
    return generatorFormat("\textern hkClass %sClass; /* 0x%08X */\r\n", klass.getName(), klass.getSignature(0));
}

// Opens the namespace but does not close it; both writers add the closing line themselves, built
// from the same suffix.
std::string generatorOpening(const std::string& suffix, const char* registryName) {
    return generatorFormat("namespace hkPhysics%sClasses\r\n{\r\n", suffix.c_str()) +
           generatorFormat("\textern const char VersionString[];\r\n\textern const int ClassVersion;\r\n"
                           "\textern const hkStaticClassNameRegistry %s;\r\n",
                           registryName) +
           "\r\n";
}

// The second f in the format is literal: 0.5 becomes "0.500000f", a float constant in the
// generated code.
std::string generatorReal(const void* at) {
    float value;
    std::memcpy(&value, at, sizeof(value));
    return generatorFormat("%ff", static_cast<double>(value));
}

// Gives a braced list such as "{1.000000f, 0.000000f}" for two values. It fills the array typedefs
// that writeDefaults() prints.
std::string generatorReals(const void* at, int n) {
    std::string text = "{";
    for (int i = 0; i < n; ++i)
        text += (i ? ", " : "") + generatorReal(static_cast<const char*>(at) + 4 * i);
    return text + "}";
}

template <typename T> T generatorLoad(const void* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

std::string generatorValue(const hkTypedUnion& value, const hkClassMember& member) {
    // Enumerations and flags print as the integer type that stores them. Only enumerations are
    // read at int width below; flags are read at their storage width.
    const int type = member.getType() == hkClassMember::TYPE_ENUM || member.getType() == hkClassMember::TYPE_FLAGS
                         ? member.getSubType()
                         : member.getType();
    const void* at = value.getStorage();
    // An enumeration's default is kept as an int whatever the storage size.
    const bool asInt = member.getType() == hkClassMember::TYPE_ENUM;
    switch (type) {
    case hkClassMember::TYPE_BOOL:
        return generatorLoad<hkUint8>(at) ? "true" : "false";
    case hkClassMember::TYPE_CHAR:
        return generatorFormat("'%c'", generatorLoad<char>(at));
    case hkClassMember::TYPE_INT8:
        return generatorFormat("%i", asInt ? generatorLoad<int>(at) : generatorLoad<hkInt8>(at));
    case hkClassMember::TYPE_INT16:
        return generatorFormat("%i", asInt ? generatorLoad<int>(at) : generatorLoad<hkInt16>(at));
    case hkClassMember::TYPE_INT32:
        return generatorFormat("%i", generatorLoad<hkInt32>(at));
    case hkClassMember::TYPE_UINT8:
        return generatorFormat("%u", asInt ? generatorLoad<unsigned>(at) : generatorLoad<hkUint8>(at));
    case hkClassMember::TYPE_UINT16:
        return generatorFormat("%u", asInt ? generatorLoad<unsigned>(at) : generatorLoad<hkUint16>(at));
    case hkClassMember::TYPE_UINT32:
        return generatorFormat("%u", generatorLoad<hkUint32>(at));
    case hkClassMember::TYPE_ULONG:
        return generatorFormat("%u", static_cast<unsigned>(generatorLoad<hkUlong>(at)));
    case hkClassMember::TYPE_INT64:
        return generatorFormat("%I64i", generatorLoad<hkInt64>(at));
    case hkClassMember::TYPE_UINT64:
        return generatorFormat("%I64u", generatorLoad<hkUint64>(at));
    case hkClassMember::TYPE_REAL:
        return generatorReal(at);
    case hkClassMember::TYPE_VECTOR4:
    case hkClassMember::TYPE_QUATERNION:
        return generatorReals(at, 4);
    // The twelve values must agree with the length of the matching typedefs in writeDefaults(), as
    // must the sixteen of the next group.
    case hkClassMember::TYPE_MATRIX3:
    case hkClassMember::TYPE_ROTATION:
    case hkClassMember::TYPE_QSTRANSFORM:
        return generatorReals(at, 12);
    case hkClassMember::TYPE_MATRIX4:
    case hkClassMember::TYPE_TRANSFORM:
        return generatorReals(at, 16);
    case hkClassMember::TYPE_HALF: {
        // A half holds the upper 16 bits of a float: 0x3F80 becomes 0x3F800000, which prints as
        // "1.000000f".
        const hkUint32 bits = hkUint32(generatorLoad<hkUint16>(at)) << 16;
        return generatorReal(&bits);
    }
    default:
        return "";
    }
}

// Names the field type in the generated defaults struct. It has to accept what generatorValue()
// prints for the same member, so the two functions change together.
std::string generatorTypeText(const hkClassMember& member) {
    int type = member.getType();
    if (type == hkClassMember::TYPE_ULONG)
        return "hkUlong";
    if (type == hkClassMember::TYPE_ENUM || type == hkClassMember::TYPE_FLAGS)
        return hkClassMember::getClassMemberTypeProperties(member.getSubType()).m_name;
    // The underscore picks the typedefs declared inside the defaults struct, for example
    // _hkVector4 as four reals, which a plain braced list can initialize. The range test relies on
    // the vector and matrix types being numbered without gaps from TYPE_VECTOR4 to TYPE_TRANSFORM.
    if (type == hkClassMember::TYPE_BOOL || (type >= hkClassMember::TYPE_VECTOR4 && type <= hkClassMember::TYPE_TRANSFORM))
        return std::string("_") + hkClassMember::getClassMemberTypeProperties(type).m_name;
    if (type >= hkClassMember::TYPE_CHAR && type <= hkClassMember::TYPE_REAL)
        return hkClassMember::getClassMemberTypeProperties(type).m_name;
    return "";
}

// Collects the text for the classes reached from those passed to emit(). Call emit() for each
// listed class first and read declarations() and definitions() afterwards, since every call may
// add to both. The class list is not copied and must stay valid meanwhile.
class GeneratorEmitter {
public:
    explicit GeneratorEmitter(const hkClass* const* classes) : m_classes(classes) {}

    // The name an enumeration is known by: its declaring class's name and its own, or its own when no class of the
    // chain declares it.
    static std::string globalEnumName(const hkClass& klass, const hkClassEnum* e) {
        // Enumerations are matched by address, walking up the parents. If class A declares E and a
        // derived class B uses it, the result is "AE", the same name under which A's own tables
        // are printed.
        for (const hkClass* c = &klass; c; c = c->getParent())
            for (int i = 0; i < c->getNumDeclaredEnums(); ++i)
                if (&c->getDeclaredEnum(i) == e)
                    return std::string(c->getName()) + e->getName();
        return e->getName();
    }

    bool listed(const hkClass* klass) const {
        // Compares addresses up to the closing null, while done() compares names.
        for (const hkClass* const* c = m_classes; *c; ++c)
            if (*c == klass)
                return true;
        return false;
    }

    // Tells whether globalEnumName() will find a declaring class. If not, writeSource() has to
    // print the enumeration's tables separately.
    static bool declaredInChain(const hkClass& klass, const hkClassEnum* e) {
        for (const hkClass* c = &klass; c; c = c->getParent())
            for (int i = 0; i < c->getNumDeclaredEnums(); ++i)
                if (&c->getDeclaredEnum(i) == e)
                    return true;
        return false;
    }

    // Prints one class after the classes it depends on. Pieces are appended to m_definitions only
    // when complete, because the recursive calls append to the same string.
    void emit(const hkClass* klass) {
        if (!klass || done(klass->getName()))
            return;
        // Marked before any recursion, so a class with a pointer to itself, or two classes
        // pointing at each other, do not loop.
        m_done.push_back(klass->getName());
        // A class that is not serializable leaves no text of its own, but its bases may still be
        // needed and are visited.
        if (!generatorSerializable(klass)) {
            emit(klass->getParent());
            return;
        }
        m_declarations += generatorClassDeclaration(*klass);
        // A class outside the list is only declared, and the walk stops there without visiting its
        // parent or members.
        if (!listed(klass))
            return;
        emit(klass->getParent());
        const std::string name = klass->getName();
        const std::string parent = klass->getParent() ? generatorFormat("&%sClass", klass->getParent()->getName()) : "HK_NULL";
        // These stand in the class object's argument list when the class has no enumerations,
        // members or defaults.
        std::string enums = "HK_NULL", members = "HK_NULL", count = "0", defaults = "HK_NULL";

        if (klass->getNumDeclaredEnums()) {
            std::string table = generatorFormat("\tstatic const hkInternalClassEnum %sEnums[] =\r\n\t{\r\n", name.c_str());
            std::string pointers;
            for (int i = 0; i < klass->getNumDeclaredEnums(); ++i) {
                const hkClassEnum& e = klass->getDeclaredEnum(i);
                const std::string global = name + e.getName();
                // Item tables are keyed by class name plus enumeration name in the same list as
                // the classes, so a name is printed once.
                if (!done(global)) {
                    m_done.push_back(global);
                    m_definitions += itemTable(global, e);
                }
                table += generatorFormat("\t\t{\"%s\", %sEnumItems, %d, HK_NULL, %d },\r\n", e.getName(), global.c_str(),
                                         e.getNumItems(), int(e.m_flags));
                // For the first enumeration E of class A this prints a pointer AEEnum to
                // &AEnums[0]. Member rows refer to the enumeration through that pointer.
                pointers += generatorFormat(
                    "\textern const hkClassEnum* %sEnum = reinterpret_cast<const hkClassEnum*>(&%sEnums[%d]);\r\n",
                    global.c_str(), name.c_str(), i);
            }
            // The item tables are already in the text, so the enumeration table can name them, and
            // the pointers follow the table they point into.
            m_definitions += table + "\t};\r\n" + pointers;
            enums = generatorFormat("reinterpret_cast<const hkClassEnum*>(%sEnums)", name.c_str());
        }

        if (klass->getNumDeclaredMembers()) {
            // Member classes are printed before this class's member table is started.
            for (int i = 0; i < klass->getNumDeclaredMembers(); ++i)
                emit(klass->getDeclaredMember(i).getClass());
            std::string table = generatorFormat("\tstatic hkInternalClassMember %sClass_Members[] =\r\n\t{\r\n", name.c_str());
            for (int i = 0; i < klass->getNumDeclaredMembers(); ++i) {
                // The class reference becomes HK_NULL for the same classes that emit() leaves
                // undeclared, so the row names no missing object.
                const hkClassMember& m = klass->getDeclaredMember(i);
                const std::string memberClass = generatorSerializable(m.getClass())
                                                    ? generatorFormat("&%sClass", m.getClass()->getName())
                                                    : "HK_NULL";
                const std::string memberEnum =
                    m.getEnumClass() ? globalEnumName(*klass, m.getEnumClass()) + "Enum" : "HK_NULL";
                // The member's offset is not taken from the record; a literal 0 is printed. Type
                // codes at or above TYPE_MAX are clamped to the last name in the table.
                table += generatorFormat("\t\t{ \"%s\", %s, %s, hkClassMember::%s, hkClassMember::%s, %d, %d, 0, HK_NULL },\r\n",
                                         m.getName(), memberClass.c_str(), memberEnum.c_str(),
                                         GENERATOR_TYPE_NAMES[m.m_type < hkClassMember::TYPE_MAX ? int(m.m_type) : int(hkClassMember::TYPE_MAX)],
                                         GENERATOR_TYPE_NAMES[m.m_subtype < hkClassMember::TYPE_MAX ? int(m.m_subtype) : int(hkClassMember::TYPE_MAX)],
                                         m.getCstyleArraySize(), m.getFlags());
            }
            m_definitions += table + "\t};\r\n";
            members = generatorFormat("reinterpret_cast<const hkClassMember*>(%sClass_Members)", name.c_str());
            // The generated code counts its own rows with sizeof, so the number always matches the
            // table.
            count = generatorFormat("int(sizeof(%sClass_Members)/sizeof(hkInternalClassMember))", name.c_str());
            // writeDefaults() appends to m_definitions, so it has to run before the class object
            // that takes the address of its result is printed.
            if (writeDefaults(*klass))
                defaults = generatorFormat("&%s_Default", name.c_str());
        }

        // The object size is printed as 0, whatever the record holds. This comes last because the
        // arguments name the tables printed above.
        m_definitions += generatorFormat(
            "\thkClass %sClass(\r\n\t\t\"%s\",\r\n\t\t%s,\r\n\t\t0,\r\n\t\t%s,\r\n\t\t%d,\r\n\t\t%s,\r\n\t\t%d,\r\n\t\t%s,\r\n"
            "\t\t%s,\r\n\t\t%s\r\n\t);\r\n",
            name.c_str(), name.c_str(), parent.c_str(), "HK_NULL", klass->getNumDeclaredInterfaces(), enums.c_str(),
            klass->getNumDeclaredEnums(), members.c_str(), count.c_str(), defaults.c_str());
    }

    // An item of value 2 named "X" becomes the row {2, "X"}. The caller chooses the table's
    // prefix: class and enumeration name, or the enumeration name alone for those outside any
    // class chain.
    static std::string itemTable(const std::string& global, const hkClassEnum& e) {
        std::string text = generatorFormat("\tstatic const hkInternalClassEnumItem %sEnumItems[] =\r\n\t{\r\n", global.c_str());
        for (int i = 0; i < e.getNumItems(); ++i)
            text += generatorFormat("\t\t{%d, \"%s\"},\r\n", e.getItem(i).getValue(), e.getItem(i).getName());
        return text + "\t};\r\n";
    }

    const std::string& declarations() const { return m_declarations; }
    const std::string& definitions() const { return m_definitions; }

private:
    bool done(const std::string& name) const {
        for (const std::string& d : m_done)
            if (d == name)
                return true;
        return false;
    }

    // Prints a struct that holds an offset table followed by one field per defaulted member, and a
    // constant of that type. Returns false without printing when no member has a default. For a
    // member a without a default and a real b of 0.5 in class A, the offsets are
    // "-1,HK_OFFSET_OF(A_DefaultStruct,m_b)," and the values "0.500000f,".
    bool writeDefaults(const hkClass& klass) {
        const std::string name = klass.getName();
        std::string fields, offsets, values;
        bool any = false;
        for (int i = 0; i < klass.getNumDeclaredMembers(); ++i) {
            const hkClassMember& m = klass.getDeclaredMember(i);
            hkTypedUnion value;
            // A member without a default still takes an entry, since the offset table is indexed
            // by member number.
            if (klass.getDeclaredDefault(i, value) != HK_SUCCESS) {
                offsets += "-1,";
                continue;
            }
            any = true;
            // Fields and values are appended in the same pass because the generated initializer
            // matches them by position only.
            fields += generatorFormat("\t\t\t%s m_%s;\r\n", generatorTypeText(m).c_str(), m.getName());
            offsets += generatorFormat("HK_OFFSET_OF(%s_DefaultStruct,m_%s),", name.c_str(), m.getName());
            values += generatorValue(value, m) + ",";
        }
        if (!any)
            return false;
        m_definitions += "\tnamespace\r\n\t{\r\n";
        // The offset table has to be the first field: the offsets count from the start of the
        // struct, and readers of the defaults expect the table there.
        m_definitions += generatorFormat(
            "\t\tstruct %s_DefaultStruct\r\n\t\t{\r\n\t\t\tint s_defaultOffsets[%d];\r\n\t\t\ttypedef hkInt8 _hkBool;\r\n"
            "\t\t\ttypedef hkReal _hkVector4[4];\r\n\t\t\ttypedef hkReal _hkQuaternion[4];\r\n"
            "\t\t\ttypedef hkReal _hkMatrix3[12];\r\n\t\t\ttypedef hkReal _hkRotation[12];\r\n"
            "\t\t\ttypedef hkReal _hkQsTransform[12];\r\n\t\t\ttypedef hkReal _hkMatrix4[16];\r\n"
            "\t\t\ttypedef hkReal _hkTransform[16];\r\n",
            name.c_str(), klass.getNumDeclaredMembers());
        m_definitions += fields + "\t\t};\r\n";
        m_definitions += generatorFormat("\t\tconst %s_DefaultStruct %s_Default =\r\n\t\t{\r\n\t\t\t{", name.c_str(),
                                         name.c_str());
        m_definitions += offsets + "},\r\n\t\t\t" + values + "\r\n\t\t};\r\n\t}\r\n";
        return true;
    }

    const hkClass* const* m_classes;
    std::vector<std::string> m_done;
    std::string m_declarations;
    std::string m_definitions;
};

// Written by length, without a terminating zero.
void generatorWrite(hkOstream& stream, const std::string& text) {
    stream.write(text.data(), static_cast<int>(text.size()));
}

} // namespace

// Declares the serializable classes of the list only; classes they merely refer to are not
// followed. Without a guard name the text has no include guard. A missing class list or registry
// name fails before anything reaches the stream.
hkResult hkReflectionSourceGenerator::writeHeader(hkOstream& stream, const char* guardName,
                                                  const hkClass* const* classes, const char* registryName) {
    if (!classes || !registryName)
        return HK_FAILURE;
    const std::string suffix = generatorSuffix();
    std::string text;
    if (guardName)
        text += generatorFormat("#ifndef %s\r\n#define %s\r\n", guardName, guardName) + "\r\n";
    text += GENERATOR_INCLUDES;
    text += generatorOpening(suffix, registryName);
    std::vector<std::string> seen;
    for (const hkClass* const* c = classes; *c; ++c) {
        if (!generatorSerializable(*c))
            continue;
        bool repeated = false;
        // Repeats are found by name, not by address, so two records of one name give a single
        // declaration.
        for (const std::string& s : seen)
            repeated = repeated || s == (*c)->getName();
        if (repeated)
            continue;
        seen.push_back((*c)->getName());
        text += generatorClassDeclaration(**c);
    }
    text += generatorFormat("} // namespace hkPhysics%sClasses\r\n", suffix.c_str());
    if (guardName)
        text += generatorFormat("#endif // %s", guardName) + "\r\n";
    generatorWrite(stream, text);
    return HK_SUCCESS;
}

// Builds the parts out of order and joins them at the end. The class list is walked several times
// and must end with null.
hkResult hkReflectionSourceGenerator::writeSource(hkOstream& stream, const hkClass* const* classes,
                                                  const char* headerPath, const char* registryName) {
    if (!classes || !registryName)
        return HK_FAILURE;
    const std::string suffix = generatorSuffix();
    std::string text;
    if (headerPath)
        text += std::string("#include <") + headerPath + ">\r\n";
    text += GENERATOR_INCLUDES;
    text += generatorOpening(suffix, registryName);

    GeneratorEmitter emitter(classes);
    std::string enumDeclarations;
    // Enumerations used by a member but declared by no class in its chain. They carry no class
    // prefix and share one table.
    std::vector<const hkClassEnum*> outside;
    for (const hkClass* const* c = classes; *c; ++c) {
        for (int i = 0; i < (*c)->getNumDeclaredEnums(); ++i)
            enumDeclarations += generatorFormat("\textern const hkClassEnum* %s%sEnum;\r\n", (*c)->getName(),
                                                (*c)->getDeclaredEnum(i).getName());
        for (int i = 0; i < (*c)->getNumDeclaredMembers(); ++i) {
            const hkClassEnum* e = (*c)->getDeclaredMember(i).getEnumClass();
            // Enumerations of the class or its bases are left to emit(), which prints them with
            // the class that declares them.
            if (!e || GeneratorEmitter::declaredInChain(**c, e))
                continue;
            bool known = false;
            // Several members may share one enumeration; the address decides, so its tables are
            // printed once.
            for (const hkClassEnum* o : outside)
                known = known || o == e;
            if (!known)
                outside.push_back(e);
        }
    }
    std::string outsideText;
    if (!outside.empty()) {
        std::string table = "\tstatic const hkInternalClassEnum Enums[] =\r\n\t{\r\n";
        std::string pointers;
        for (std::size_t i = 0; i < outside.size(); ++i) {
            const hkClassEnum& e = *outside[i];
            // The items go straight into the final text while the table rows and pointers wait in
            // their own strings, because a row names an item table that must already be defined.
            outsideText += GeneratorEmitter::itemTable(e.getName(), e);
            table += generatorFormat("\t\t{\"%s\", %sEnumItems, %d, HK_NULL, %d },\r\n", e.getName(), e.getName(),
                                     e.getNumItems(), int(e.m_flags));
            // The empty second name makes the shared table plain "Enums": the second outside
            // enumeration E yields EEnum pointing at &Enums[1].
            pointers += generatorFormat(
                "\textern const hkClassEnum* %sEnum = reinterpret_cast<const hkClassEnum*>(&%sEnums[%d]);\r\n",
                e.getName(), "", int(i));
        }
        outsideText += table + "\t};\r\n" + pointers;
    }

    // Has to finish before the next lines read the emitter, since a later class can still add
    // declarations that belong at the top.
    for (const hkClass* const* c = classes; *c; ++c)
        emitter.emit(*c);
    text += emitter.declarations() + "\r\n";
    if (!enumDeclarations.empty())
        text += enumDeclarations + "\r\n";
    // Goes ahead of the class definitions because member rows there use these enumeration
    // pointers.
    text += outsideText;
    text += emitter.definitions();

    std::string list;
    // Classes that are not serializable have no generated object, so the registry's list must skip
    // them.
    for (const hkClass* const* c = classes; *c; ++c)
        if (generatorSerializable(*c))
            list += generatorFormat("\t\t&%sClass,\r\n", (*c)->getName());
    // The list ends with HK_NULL. ClassVersion and VersionString are only declared by the opening
    // text, so the generated source needs their definitions from elsewhere.
    text += generatorFormat("\tstatic hkClass* const Classes[] =\r\n\t{\r\n%s\t\tHK_NULL\r\n\t};\r\n\r\n"
                            "\tconst hkStaticClassNameRegistry %s(Classes, ClassVersion, VersionString);\r\n",
                            list.c_str(), registryName);
    text += generatorFormat("} // namespace hkPhysics%sClasses\r\n", suffix.c_str());
    generatorWrite(stream, text);
    return HK_SUCCESS;
}
