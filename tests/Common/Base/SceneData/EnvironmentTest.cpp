// The scene-data environment: its text form and parser (the parser's table row by row through small texts,
// random environments printed and parsed back), ownership of the parser's copies, and the alignment options.
#include "Common/Base/Reflection/Catalogue/hkSceneDataClasses.h"
#include "Common/Base/Reflection/hkTypeInfo.h"
#include "Common/Base/Types/SceneData/Environment/hkxEnvironment.h"
#include "Common/Base/Types/SceneData/Scene/hkAlignSceneToNodeOptions.h"
#include "Common/serialization/Registry/hkBuiltinTypeRegistry.h"
#include "support/BaseTestContext.h"

#include <cstring>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using EnvironmentTest = BaseTestContext;

using Variables = std::vector<std::pair<std::string, std::string>>;

Variables environmentVariables(const hkxEnvironment& environment) {
    Variables out;
    for (int i = 0; i < environment.getNumVariables(); ++i)
        out.emplace_back(environment.getVariableName(i),
                         environment.getVariableValue(i) ? environment.getVariableValue(i) : "<null>");
    return out;
}

std::string environmentText(const hkxEnvironment& environment) {
    hkGrowableString text;
    environment.convertToString(text);
    return text.cString();
}

TEST_F(EnvironmentTest, PrintsQuotingOnlyWhatNeedsIt) {
    hkxEnvironment environment;
    EXPECT_EQ(environmentText(environment), "");
    environment.setVariable("a", "1");
    environment.setVariable("b", "x y");
    environment.setVariable("c=d", "e;f");
    environment.setVariable("g", "\xC3\xA9");
    EXPECT_EQ(environmentText(environment), "a=1; b=\"x y\"; \"c=d\"=\"e;f\"; g=\"\xC3\xA9\"");
}

// The text form has no way to write '"' (quotes do not nest and there is no escape): such a name or value is
// refused with a Warning when set, and one that reached the array otherwise (a loaded file) is left out of the
// printed text with a Warning, rather than printed as a text that parses back to something else.
TEST_F(EnvironmentTest, TextsHoldingAQuoteAreRefusedWithAWarning) {
    struct Row {
        const char* name;
        const char* value;
    };
    const Row rows[] = {{"c", "say \"hi\""}, {"a\"b;c", "d"}, {"f\"g", "1"}, {"h", "\""}, {"\"", ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " = " + row.value);
        m_error.reports.clear();
        hkxEnvironment environment;
        environment.setVariable("a", "1");
        EXPECT_EQ(environment.setVariable(row.name, row.value), 1);
        EXPECT_EQ(environmentVariables(environment), (Variables{{"a", "1"}}));
        ASSERT_EQ(reports().size(), 1u);
        EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_WARNING);
        EXPECT_EQ(reports()[0].id, 0xABBA7882u);
        const std::string refused = std::strchr(row.name, '"') ? row.name : row.value;
        EXPECT_EQ(reports()[0].text, "Environment text cannot hold '\"': '" + refused + "'");

        m_error.reports.clear();
        environment.variables.pushBack({row.name, row.value});
        environment.setVariable("b", "2");
        const std::string text = environmentText(environment);
        EXPECT_EQ(text, "a=1; b=2");
        ASSERT_EQ(reports().size(), 1u);
        EXPECT_EQ(reports()[0].id, 0xABBA7882u);
        hkxEnvironment parsed;
        EXPECT_EQ(parsed.interpretString(hkGrowableString(text.c_str())), 0);
        EXPECT_EQ(environmentVariables(parsed), (Variables{{"a", "1"}, {"b", "2"}}));
        // A variable that cannot be printed can still be removed.
        EXPECT_EQ(environment.setVariable(row.name, nullptr), 0);
        environment.variables.clear();
    }
}

TEST_F(EnvironmentTest, ParsesEveryKindOfAssignment) {
    struct Row {
        const char* text;
        int result;
        Variables variables; // after parsing into an environment holding a=old
    };
    const Row rows[] = {
        {"a=1; b=\"x y\"", 0, {{"a", "1"}, {"b", "x y"}}},
        {"", 0, {{"a", "old"}}},
        {" ; ;", 0, {{"a", "old"}}},
        {"a=", 0, {}},
        {"A = ;b=2", 0, {{"b", "2"}}},
        {"b=2 ;c=3", 0, {{"a", "old"}, {"b", "2"}, {"c", "3"}}},
        {"\"b c\" = \"d;e=f\" ;", 0, {{"a", "old"}, {"b c", "d;e=f"}}},
        {"A=new", 0, {{"a", "new"}}},
        {"b=\"\"", 0, {{"a", "old"}, {"b", ""}}},
        {"\"\"=1", 0, {{"a", "old"}, {"", "1"}}},
        {"b=1\t;\nc=2\n", 0, {{"a", "old"}, {"b", "1"}, {"c", "2"}}},
        // Errors: what was set before the fault stays set.
        {"a b=1", 1, {{"a", "old"}}},
        {"b=1 c=2", 1, {{"a", "old"}, {"b", "1"}}},
        {"b=1; c", 1, {{"a", "old"}, {"b", "1"}}},
        {"=1", 1, {{"a", "old"}}},
        {"b==1", 1, {{"a", "old"}}},
        {"b=1=2", 1, {{"a", "old"}}},
        {"b=x\"", 1, {{"a", "old"}}},
        {"b=\"x", 1, {{"a", "old"}}},
        {"\"b", 1, {{"a", "old"}}},
        {"b=\"x\"y", 1, {{"a", "old"}, {"b", "x"}}},
        {"b\"=1", 1, {{"a", "old"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        m_error.reports.clear();
        hkxEnvironment environment;
        environment.setVariable("a", "old");
        EXPECT_EQ(environment.interpretString(hkGrowableString(row.text)), row.result);
        EXPECT_EQ(environmentVariables(environment), row.variables);
        if (row.result == 0) {
            EXPECT_TRUE(reports().empty());
        } else {
            ASSERT_EQ(reports().size(), 1u);
            EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_WARNING);
            EXPECT_EQ(reports()[0].id, 0xABBA7881u);
            EXPECT_EQ(reports()[0].text, std::string("Error parsing environment string: '") + row.text + "'");
            EXPECT_EQ(reports()[0].line, 313);
        }
    }
}

TEST_F(EnvironmentTest, SetVariableStoresPointersAndMatchesNamesInAnyCase) {
    hkxEnvironment environment;
    const char* value = "v";
    EXPECT_EQ(environment.setVariable("Name", value), 0);
    EXPECT_EQ(environment.getVariable("nAME"), value);
    EXPECT_EQ(environment.setVariable("NAME", "w"), 0);
    EXPECT_EQ(environment.getNumVariables(), 1);
    EXPECT_STREQ(environment.getVariableName(0), "Name");
    EXPECT_STREQ(environment.getVariable("name"), "w");
    environment.setVariable("b", "1");
    environment.setVariable("c", "2");
    EXPECT_EQ(environment.setVariable("name", nullptr), 0);
    EXPECT_EQ(environment.setVariable("name", nullptr), 1);
    EXPECT_EQ(environmentVariables(environment), (Variables{{"c", "2"}, {"b", "1"}}));
    EXPECT_EQ(environment.findVariableIndex("missing"), -1);
    EXPECT_EQ(environment.getVariable("missing"), nullptr);
}

// The parser's copies are freed when replaced, removed, cleared or with the environment; they used to stay
// allocated for ever. A caller's texts are never freed.
TEST_F(EnvironmentTest, TheParsersCopiesAreFreedAndCallersTextsKept) {
    m_threadMemory->releaseCachedMemory();
    const int before = poolBytesInUse();
    {
        hkxEnvironment environment;
        environment.setVariable("keep", "mine");
        environment.interpretString("a=1; b=2; A=3; c=4");
        environment.interpretString("b=");
        environment.interpretString("keep=theirs");
        environment.interpretString("d=\"x y\"");
        EXPECT_EQ(environmentVariables(environment),
                  (Variables{{"keep", "theirs"}, {"a", "3"}, {"c", "4"}, {"d", "x y"}}));
        environment.clear();
        EXPECT_EQ(environment.getNumVariables(), 0);
        environment.interpretString("e=5; f=6");
        environment.setVariable("e", "caller");
    }
    m_threadMemory->releaseCachedMemory();
    EXPECT_EQ(poolBytesInUse(), before);
}

// A text the environment hands out may be given back to it as another variable's name or value; the copy stays
// until no variable holds it, rather than being freed under the other variable.
TEST_F(EnvironmentTest, AParsedTextGivenBackLivesAsLongAsAVariableHoldsIt) {
    m_threadMemory->releaseCachedMemory();
    const int before = poolBytesInUse();
    {
        hkxEnvironment environment;
        environment.interpretString("a=1; b=2");
        environment.setVariable("c", environment.getVariable("b"));
        environment.setVariable(environment.getVariable("a"), "x");
        environment.interpretString("b=");
        environment.interpretString("a=3");
        // Memory freed too early would be handed out again here.
        environment.interpretString("d=4; e=5; f=6");
        EXPECT_EQ(environmentVariables(environment),
                  (Variables{{"a", "3"}, {"1", "x"}, {"c", "2"}, {"d", "4"}, {"e", "5"}, {"f", "6"}}));
        environment.setVariable("c", nullptr);
        environment.setVariable("1", nullptr);
        EXPECT_EQ(environmentVariables(environment), (Variables{{"a", "3"}, {"e", "5"}, {"f", "6"}, {"d", "4"}}));
    }
    m_threadMemory->releaseCachedMemory();
    EXPECT_EQ(poolBytesInUse(), before);
}

const hkTypeInfo* environmentTypeInfo() {
    for (const hkTypeInfo* const* info = hkBuiltinTypeRegistry::StaticLinkedTypeInfos; *info; ++info)
        if (std::strcmp((*info)->getTypeName(), "hkxEnvironment") == 0)
            return *info;
    return nullptr;
}

// An environment as loading leaves it: its array over the file's records and texts, the bytes behind the reflected
// field whatever the file held. Finishing keeps the loaded variables; the environment then works as any other,
// and cleaning up frees what it made without touching the loaded texts.
TEST_F(EnvironmentTest, ALoadedEnvironmentIsFinishedUsedAndCleanedUp) {
    const hkTypeInfo* typeInfo = environmentTypeInfo();
    ASSERT_NE(typeInfo, nullptr);
    static const char loadedName[] = "Scene";
    static const char loadedValue[] = "x y";
    hkxEnvironmentVariable loaded[2] = {{loadedName, loadedValue}, {"other", "1"}};
    m_threadMemory->releaseCachedMemory();
    const int before = poolBytesInUse();

    alignas(hkxEnvironment) unsigned char image[sizeof(hkxEnvironment)];
    std::memset(image, 0xCD, sizeof image);
    ::new (image + hkxEnvironmentClass.getMemberByName("variables")->getOffset())
        hkArray<hkxEnvironmentVariable>(loaded, 2, 2);
    typeInfo->finishLoadedObject(image, 1);
    auto* environment = reinterpret_cast<hkxEnvironment*>(image);
    EXPECT_EQ(environment->getVariable("scene"), loadedValue);
    EXPECT_EQ(environmentText(*environment), "Scene=\"x y\"; other=1");

    // Two more than the file held: the array moves to storage of its own.
    EXPECT_EQ(environment->interpretString("scene=new; other=; more=2; third=3"), 0);
    EXPECT_EQ(environmentVariables(*environment), (Variables{{"Scene", "new"}, {"more", "2"}, {"third", "3"}}));
    EXPECT_EQ(environment->getVariableName(0), loadedName);
    typeInfo->cleanupLoadedObject(image);
    EXPECT_STREQ(loadedName, "Scene");
    EXPECT_STREQ(loadedValue, "x y");
    m_threadMemory->releaseCachedMemory();
    EXPECT_EQ(poolBytesInUse(), before);
}

TEST_F(EnvironmentTest, RandomEnvironmentsSurvivePrintAndParse) {
    std::mt19937 random(5);
    // Every class of byte the parser tells apart: letters, digits and other printable bytes, whitespace and control
    // bytes, bytes from 0x80, '=', ';' and '"' (refused with a Warning).
    const std::string alphabet = "abcXYZ019 =;_-\t\n\x01\x7F\x80\xFF.\"";
    const auto randomText = [&](bool allowEmpty) {
        std::string text;
        const int length = static_cast<int>(random() % 8) + (allowEmpty ? 0 : 1);
        for (int i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        return text;
    };
    int refused = 0;
    for (int round = 0; round < 1000; ++round) {
        std::vector<std::string> storage;
        hkxEnvironment original;
        const int count = static_cast<int>(random() % 6);
        storage.reserve(2 * count);
        for (int i = 0; i < count; ++i) {
            storage.push_back(randomText(false));
            storage.push_back(randomText(true));
            const bool quoted = (storage[2 * i] + storage[2 * i + 1]).find('"') != std::string::npos;
            EXPECT_EQ(original.setVariable(storage[2 * i].c_str(), storage[2 * i + 1].c_str()), quoted ? 1 : 0);
            refused += quoted;
        }
        const std::string text = environmentText(original);
        SCOPED_TRACE(text);
        hkxEnvironment parsed;
        ASSERT_EQ(parsed.interpretString(hkGrowableString(text.c_str())), 0);
        EXPECT_EQ(environmentVariables(parsed), environmentVariables(original));
    }
    EXPECT_GT(refused, 0);
    ASSERT_EQ(int(reports().size()), refused);
    for (const auto& report : reports())
        EXPECT_EQ(report.id, 0xABBA7882u);
}

TEST_F(EnvironmentTest, AlignmentOptionsCopyTheNodeName) {
    hkAlignSceneToNodeOptions options;
    EXPECT_EQ(options.getNodeName(), nullptr);
    options.setNodeName("root");
    EXPECT_STREQ(options.getNodeName(), "root");
    options.setNodeName("a much longer node name");
    EXPECT_STREQ(options.getNodeName(), "a much longer node name");
    EXPECT_EQ(options.nodeName.getSize(), 24);
    options.setNodeName(options.getNodeName());
    EXPECT_STREQ(options.getNodeName(), "a much longer node name");
    // The end of its own name: source and destination overlap (the sanitizer build sees a plain copy).
    options.setNodeName(options.getNodeName() + 7);
    EXPECT_STREQ(options.getNodeName(), "longer node name");
    options.setNodeName("");
    EXPECT_STREQ(options.getNodeName(), "");
}

} // namespace
