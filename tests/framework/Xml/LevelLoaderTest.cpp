/*
 * Feeds level texts to the loader and checks which objects come out, in what order and with what
 * values. A test writes its text into a scratch folder and calls loadLevelFile, which fills a list
 * of plain pointers; takeObjects then turns them into objects the fixture owns. Damage is handled
 * on two levels: a bad attribute costs only its own value, while a text that is not well-formed
 * makes the whole load fail and leaves the list as it was.
 */
#include "framework/Xml/LevelLoader.h"

#include "support/RecordedMessages.h"
#include "support/ScratchFolder.h"
#include "support/TestLevelObjects.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Game::XmlSerializeable;
using Game::Testing::TestCamera;
using Game::Testing::TestCar;

class LevelLoaderTest : public ::testing::Test {
protected:
    // Loads the level text from "Levels/Level.xml" into objects; the result of loadLevelFile.
    bool load(const std::string& level) {
        folder.write("Levels/Level.xml", level);
        // A fresh list per call, and the assignment below replaces the objects of an earlier load,
        // so a test can load several times and sees just the latest result.
        std::vector<XmlSerializeable*> created;
        const bool loaded = Game::loadLevelFile(created);
        objects = Game::Testing::takeObjects(created);
        return loaded;
    }

    // Each test gets a new fixture and with it a new folder. MissingFileGivesFalse relies on
    // finding no level from another test.
    Game::Testing::ScratchFolder folder;
    Game::Testing::LevelObjects objects;
};

TEST_F(LevelLoaderTest, CreatesRegisteredObjectsInFileOrderAndSkipsOtherTags) {
    // Two of these elements become objects. Boat has no registered class, "car" differs from "Car"
    // in case, and Lens is a child of an object rather than of the root. The colour is above the
    // largest int, so it has to be read as unsigned.
    ASSERT_TRUE(load(R"(<?xml version="1.0"?>
<Level>
  <!-- a comment and text between objects are not objects -->
  <Car name="Red" mass="950.5" gear="3" colour="4000000000" automatic="FALSE"/>
  stray text
  <Boat name="Blue"/>
  <car name="lower-case tag"/>
  <Camera fieldOfView="0.75"><Lens/></Camera>
</Level>)"));

    // Must hold before the list is indexed; a shorter list would be read past its end.
    ASSERT_EQ(objects.size(), 2u);
    const auto* car = dynamic_cast<const TestCar*>(objects[0].get());
    const auto* camera = dynamic_cast<const TestCamera*>(objects[1].get());
    ASSERT_NE(car, nullptr);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(car->name, "Red");
    EXPECT_EQ(car->mass, 950.5f);
    EXPECT_EQ(car->gear, 3);
    EXPECT_EQ(car->colour, 4000000000u);
    EXPECT_FALSE(car->automatic);
    EXPECT_EQ(camera->fieldOfView, 0.75f);
    // The single reference is the one now owned by the fixture. One more, held by the loader,
    // would keep the object alive for good.
    EXPECT_EQ(car->referenceCount, 1);
    EXPECT_EQ(camera->referenceCount, 1);
}

TEST_F(LevelLoaderTest, MalformedAttributesKeepTheConstructorsValues) {
    // Each attribute fails for its own reason: an exponent, a fraction, a negative value for an
    // unsigned, and a word that is no boolean. The load succeeds all the same.
    ASSERT_TRUE(load(R"(<Level><Car mass="1e3" gear="2.5" colour="-1" automatic="maybe"/></Level>)"));
    ASSERT_EQ(objects.size(), 1u);
    const TestCar defaults;
    // Casting to a reference throws on a wrong type, which fails the test without a separate null
    // check.
    const auto& car = dynamic_cast<const TestCar&>(*objects[0]);
    EXPECT_EQ(car.name, defaults.name);
    EXPECT_EQ(car.mass, defaults.mass);
    EXPECT_EQ(car.gear, defaults.gear);
    EXPECT_EQ(car.colour, defaults.colour);
    EXPECT_EQ(car.automatic, defaults.automatic);
}

// A number the level spells wrongly or beyond the float range keeps the default and is reported where it stands.
TEST_F(LevelLoaderTest, FloatsThatAreNotFiniteNumbersAreReportedWithFileLineElementAndAttribute) {
    const testing_support::RecordedMessages messages;
    // A one and 39 zeros is 1e39, above the largest float of about 3.4e38.
    const std::string tooLarge = "1" + std::string(39, '0');
    ASSERT_TRUE(load("<Level>\n<Car name=\"A\" mass=\"nan\"/>\n<Car name=\"B\" mass=\"" + tooLarge +
                     "\"/>\n<Car name=\"C\" mass=\"12\"/>\n<Car name=\"D\"/>\n</Level>"));
    ASSERT_EQ(objects.size(), 4u);
    const TestCar defaults;
    const float masses[] = {defaults.mass, defaults.mass, 12.0f, defaults.mass};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(dynamic_cast<const TestCar&>(*objects[i]).mass, masses[i]) << i;
    const std::string log = messages.text();
    // The report names the file with a backslash, as the loader does, not with the slash used to
    // write it.
    EXPECT_NE(log.find("Levels\\Level.xml, line 2: attribute \"mass\" of <Car> is \"nan\", not a finite number"),
              std::string::npos)
        << log;
    EXPECT_NE(
        log.find("Levels\\Level.xml, line 3: attribute \"mass\" of <Car> is \"" + tooLarge + "\", not a finite number"),
        std::string::npos)
        << log;
    std::size_t reports = 0;
    // Searching on from at + 1 steps past the report just found; from at itself the loop would
    // never end.
    for (std::size_t at = log.find("attribute "); at != std::string::npos; at = log.find("attribute ", at + 1))
        ++reports;
    EXPECT_EQ(reports, 2u) << "a number that reads, or none at all, is not reported";
}

// A damaged level can hold megabytes in one attribute: the report quotes only its start.
TEST_F(LevelLoaderTest, AnOverlongNumberIsQuotedOnlyByItsStart) {
    const testing_support::RecordedMessages messages;
    ASSERT_TRUE(load("<Level><Car name=\"A\" mass=\"" + std::string(100000, '9') + "\"/></Level>"));
    const std::string log = messages.text();
    // The quote holds 64 of the 100000 digits and three dots. The limit on the whole log below
    // shows that the value is not printed elsewhere either.
    EXPECT_NE(log.find("attribute \"mass\" of <Car> is \"" + std::string(64, '9') + "...\", not a finite number"),
              std::string::npos)
        << log.substr(0, 300);
    EXPECT_LT(log.size(), 400u);
}

TEST_F(LevelLoaderTest, EmptyRootLoadsWithNoObjects) {
    EXPECT_TRUE(load("<Level/>"));
    EXPECT_TRUE(objects.empty());
    // The declaration and the line breaks around and inside the root count as no objects.
    EXPECT_TRUE(load("<?xml version=\"1.0\"?>\r\n<Level>\r\n</Level>\r\n"));
    EXPECT_TRUE(objects.empty());
}

TEST_F(LevelLoaderTest, BrokenFilesGiveFalseAndLeaveTheListUnchanged) {
    // A million open tags, about 3 MB. A parser that goes one call deeper per element would run
    // out of stack, so such a text has to be refused by its depth.
    const std::string deepNesting = [] {
        std::string text;
        for (int i = 0; i < 1000000; ++i)
            text += "<a>";
        return text;
    }();
    // Besides missing and mismatched ends there is a doubled attribute and a text that stops after
    // F0, the first byte of a four-byte UTF-8 character. The deep nesting comes once behind a
    // complete root and once inside it.
    const std::string broken[] = {
        "",
        "   \n",
        "<Level><Car name=\"unterminated/></Level>",
        "<Level><Car/></Levle>",
        "<Level><Car/>",
        "<Level><Car name=\"a\" name=\"b\"/></Level>",
        std::string("<Level><Car name=\"") + "\xF0",
        "<Level><Car/></Level>" + deepNesting,
        "<Level>" + deepNesting,
    };
    for (const std::string& level : broken) {
        // Shortened because the nested texts would fill the output with megabytes.
        SCOPED_TRACE(level.substr(0, 60));
        folder.write("Levels/Level.xml", level);
        // Lives on the stack and is only lent to the list, so the loader must not delete it. Some
        // broken texts hold a complete Car before the damage, so nothing may be added to the list
        // until the whole text has been read.
        TestCamera existing;
        std::vector<XmlSerializeable*> list{&existing};
        EXPECT_FALSE(Game::loadLevelFile(list));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0], &existing);
    }
}

TEST_F(LevelLoaderTest, MissingFileGivesFalse) {
    std::vector<XmlSerializeable*> list;
    EXPECT_FALSE(Game::loadLevelFile(list));
    EXPECT_TRUE(list.empty());
}

// The level is named "Levels\Level.xml"; on Linux the folder and file are found whatever their letter case.
TEST_F(LevelLoaderTest, FindsTheFileInAnyLetterCase) {
    // Written directly, since load() would create the file in its usual spelling and hide the
    // difference.
    folder.write("levels/LEVEL.XML", "<Level><Camera/></Level>");
    std::vector<XmlSerializeable*> created;
    EXPECT_TRUE(Game::loadLevelFile(created));
    objects = Game::Testing::takeObjects(created);
    EXPECT_EQ(objects.size(), 1u);
}

} // namespace
