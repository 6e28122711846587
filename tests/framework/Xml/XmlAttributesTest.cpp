/*
 * Checks the typed readers and writers of XML attributes and the copying of elements. The readers
 * share one contract: they return true and store the value if the text qualifies, and otherwise
 * return false and leave the caller's variable alone. Tables of texts test this for numbers and
 * booleans through expectReads. A last round writes values into a document, prints and parses it
 * and reads them back, so both sides must agree on the format.
 */
#include "framework/Xml/XmlAttributes.h"

#include "framework/Xml/XmlFile.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <optional>
#include <string>

namespace {

// An element with the attribute "v" set to the text, or without it.
TiXmlElement elementWith(std::optional<const char*> text) {
    // Missing and empty are different cases: nothing leaves "v" out, while "" sets it to an empty
    // text, which the string reader accepts and the number readers refuse.
    TiXmlElement element("Object");
    if (text)
        element.SetAttribute("v", *text);
    return element;
}

template <class T> struct AttributeReadCase {
    std::optional<const char*> text; // nothing: the attribute is missing
    std::optional<T> read;           // nothing: refused, the value stays
};

// Runs one reader over a table. T is deduced from the reader, the table and the last argument, so
// the three must agree exactly; this is why the unsigned test passes 99u and not 99.
template <class T>
void expectReads(bool (*reader)(const TiXmlElement&, const char*, T&), const AttributeReadCase<T>* cases, std::size_t count,
                 T untouched) {
    for (std::size_t i = 0; i < count; ++i) {
        const AttributeReadCase<T>& c = cases[i];
        SCOPED_TRACE(c.text ? std::string("text \"") + *c.text + "\"" : std::string("missing"));
        // Starts from a known value in each round, so a reader that writes although it refuses is
        // caught. That works only if the value differs from what it might write.
        T value = untouched;
        EXPECT_EQ(reader(elementWith(c.text), "v", value), c.read.has_value());
        EXPECT_EQ(value, c.read.value_or(untouched));
    }
}

// The first is 1e39, which fits a double but not a float. The 400 nines exceed even a double,
// whose limit is about 1.8e308. Both are at namespace scope so that the pointers the tables take
// from them stay valid.
const std::string tooLargeForFloat = "1" + std::string(39, '0');
const std::string hugeNumber = std::string(400, '9');

TEST(XmlAttributesTest, FloatNeedsANumericTextInTheFloatRange) {
    // The largest float, written out in full, still belongs to the range. Anything above it is
    // refused here, whereas textToFloat turns it into infinity. "nan" is refused as well, although
    // strtod would read it.
    const AttributeReadCase<float> cases[] = {
        {"12", 12.0f},
        {"-.5", -0.5f},
        {"5.", 5.0f},
        {".", 0.0f},
        {"340282346638528859811704183484516925440.000000", FLT_MAX},
        {"1e3", std::nullopt},
        {"+1", std::nullopt},
        {"1.2.3", std::nullopt},
        {" 1", std::nullopt},
        {"", std::nullopt},
        {"nan", std::nullopt},
        {tooLargeForFloat.c_str(), std::nullopt},
        {hugeNumber.c_str(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    expectReads(&Game::readFloatAttribute, cases, std::size(cases), 7.0f);
}

TEST(XmlAttributesTest, IntNeedsAnIntegerTextInTheIntRange) {
    // Both limits are included. As in the text conversions, a lone minus sign reads as 0.
    const AttributeReadCase<int> cases[] = {
        {"-0", 0},
        {"007", 7},
        {"-12", -12},
        {"-", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", std::nullopt},
        {hugeNumber.c_str(), std::nullopt},
        {"12.0", std::nullopt},
        {"+1", std::nullopt},
        {"1-2", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    expectReads(&Game::readIntAttribute, cases, std::size(cases), 99);
}

TEST(XmlAttributesTest, UnsignedNeedsANonNegativeIntegerTextWithin32Bits) {
    // "-0" passes because its value is zero, while "-1" must be refused and not wrap round to
    // 4294967295. Values above 2147483647 do not fit an int, so they need a wider or unsigned
    // reading.
    const AttributeReadCase<unsigned> cases[] = {
        {"0", 0u},
        {"-0", 0u},
        {"4000000000", 4000000000u},
        {"4294967295", UINT_MAX},
        {"-1", std::nullopt},
        {"-2147483648", std::nullopt},
        {"4294967296", std::nullopt},
        {hugeNumber.c_str(), std::nullopt},
        {"+5", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    expectReads(&Game::readUnsignedAttribute, cases, std::size(cases), 99u);
}

TEST(XmlAttributesTest, BoolIsAWordInAnyCaseOrANumberTruncatedTowardZero) {
    // Cutting toward zero makes "0.5" false and "-2.7" true. The 400 nines are true although no
    // built-in number type need hold them.
    const AttributeReadCase<bool> cases[] = {
        {"TRUE", true},
        {"TrUe", true},
        {"false", false},
        {"0.5", false},
        {"2", true},
        {"-2.7", true},
        {hugeNumber.c_str(), true},
        {"yes", std::nullopt},
        {"1e9", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    expectReads(&Game::readBoolAttribute, cases, std::size(cases), true);
    // The table starts from true, so a refused text that wrote true would go unnoticed there. This
    // repeats the refusal starting from false.
    bool value = false;
    EXPECT_FALSE(Game::readBoolAttribute(elementWith("on"), "v", value));
    EXPECT_FALSE(value);
}

TEST(XmlAttributesTest, StringIsReadWhenPresentAndNamesMatchExactly) {
    std::string value = "kept";
    // An empty text is still present, so it replaces the old value.
    EXPECT_TRUE(Game::readStringAttribute(elementWith(""), "v", value));
    EXPECT_EQ(value, "");
    value = "kept";
    EXPECT_FALSE(Game::readStringAttribute(elementWith("x"), "V", value));
    EXPECT_EQ(value, "kept");
}

// Every kind written into a document, printed as a level file would be, parsed again and read back.
TEST(XmlAttributesTest, WrittenValuesRoundTripThroughTheFileText) {
    // Six decimals hold these values exactly. A float such as 1e-7 would be written as 0.000000
    // and come back as 0.
    const float floats[] = {0.0f, -1.5f, 12.25f, 1e20f, FLT_MAX, -FLT_MAX};
    const int ints[] = {INT_MIN, -1, 0, 7, INT_MAX};
    // Values on both sides of 2147483648, where writing or reading through a signed int would turn
    // them negative.
    const unsigned unsigneds[] = {0u, 2147483647u, 2147483648u, 4000000000u, UINT_MAX};
    // Markup characters and both kinds of quotes have to be escaped in the file and restored by
    // the parser, and the tab and line break must survive as well.
    const std::string strings[] = {"", "a b", "<&\"'>", "Level objects\tand\nlines"};

    TiXmlDocument written;
    // LinkEndChild hands the new node to its parent and returns it, so the document owns both
    // elements and frees them. The pointer is valid only as long as the document.
    TiXmlElement* element =
        written.LinkEndChild(new TiXmlElement("Level"))->LinkEndChild(new TiXmlElement("Car"))->ToElement();
    for (std::size_t i = 0; i < std::size(floats); ++i)
        Game::writeFloatAttribute(*element, ("f" + std::to_string(i)).c_str(), floats[i]);
    for (std::size_t i = 0; i < std::size(ints); ++i)
        Game::writeIntAttribute(*element, ("i" + std::to_string(i)).c_str(), ints[i]);
    for (std::size_t i = 0; i < std::size(unsigneds); ++i)
        Game::writeUnsignedAttribute(*element, ("u" + std::to_string(i)).c_str(), unsigneds[i]);
    for (std::size_t i = 0; i < std::size(strings); ++i)
        Game::writeStringAttribute(*element, ("s" + std::to_string(i)).c_str(), strings[i]);
    Game::writeBoolAttribute(*element, "yes", true);
    Game::writeBoolAttribute(*element, "no", false);

    TiXmlPrinter printer;
    written.Accept(&printer);
    TiXmlDocument read;
    ASSERT_TRUE(Game::parseXmlText(printer.CStr(), read)) << printer.CStr();
    // Refers into the parsed document, which therefore has to stay alive until the last check. The
    // first step gives Level, the second Car.
    const TiXmlElement& car = *read.FirstChildElement()->FirstChildElement();

    for (std::size_t i = 0; i < std::size(floats); ++i) {
        // A starting value that is not in the list, as is the 3 below, so a reader that returned
        // true without storing anything would be caught.
        float value = 0.5f;
        EXPECT_TRUE(Game::readFloatAttribute(car, ("f" + std::to_string(i)).c_str(), value));
        EXPECT_EQ(value, floats[i]);
    }
    for (std::size_t i = 0; i < std::size(ints); ++i) {
        int value = 3;
        EXPECT_TRUE(Game::readIntAttribute(car, ("i" + std::to_string(i)).c_str(), value));
        EXPECT_EQ(value, ints[i]);
    }
    for (std::size_t i = 0; i < std::size(unsigneds); ++i) {
        unsigned value = 3;
        EXPECT_TRUE(Game::readUnsignedAttribute(car, ("u" + std::to_string(i)).c_str(), value));
        EXPECT_EQ(value, unsigneds[i]);
    }
    for (std::size_t i = 0; i < std::size(strings); ++i) {
        std::string value;
        EXPECT_TRUE(Game::readStringAttribute(car, ("s" + std::to_string(i)).c_str(), value));
        EXPECT_EQ(value, strings[i]);
    }
    // Both start as the opposite of what is expected, for the same reason.
    bool yes = false;
    bool no = true;
    EXPECT_TRUE(Game::readBoolAttribute(car, "yes", yes));
    EXPECT_TRUE(Game::readBoolAttribute(car, "no", no));
    EXPECT_TRUE(yes);
    EXPECT_FALSE(no);
    // Looks at the text itself, as a matching mistake in writer and reader would cancel out above.
    // Written as a signed int, this value would appear as -294967296.
    EXPECT_STREQ(car.Attribute("u3"), "4000000000");
    EXPECT_STREQ(car.Attribute("f1"), "-1.500000");
}

TEST(XmlAttributesTest, CopyElementIsDeepAndIndependent) {
    TiXmlElement original("Car");
    original.SetAttribute("name", "first");
    original.LinkEndChild(new TiXmlElement("Wheel"))->ToElement()->SetAttribute("radius", "0.3");

    const TiXmlElement copy = Game::copyElement(original);
    // Changes both the element and its child after the copy. A copy that shared its children would
    // now show the radius 9.
    original.SetAttribute("name", "changed");
    original.FirstChildElement()->SetAttribute("radius", "9");

    EXPECT_STREQ(copy.Value(), "Car");
    EXPECT_STREQ(copy.Attribute("name"), "first");
    ASSERT_NE(copy.FirstChildElement("Wheel"), nullptr);
    EXPECT_STREQ(copy.FirstChildElement("Wheel")->Attribute("radius"), "0.3");
}

} // namespace
