/*
 * Checks that the factory makes an object of the class registered under an element's tag, already
 * filled from the attributes, and gives null for an unknown tag. The registry is shared by the
 * whole process, so the test that replaces an entry puts the usual one back.
 */
#include "framework/Xml/ObjectFactory.h"

#include "support/TestLevelObjects.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

namespace {

using Game::ObjectFactory;
using Game::XmlSerializeable;
using Game::Testing::TestCamera;
using Game::Testing::TestCar;

// Derived from TestCamera, so that a dynamic_cast tells which of the two creators ran.
class WideCamera : public TestCamera {
public:
    static XmlSerializeable* create() { return new WideCamera(); }
};

// The test classes registered themselves during static initialisation, before main.
TEST(ObjectFactoryTest, CreatesTheRegisteredClassThatHasReadACopyOfTheElement) {
    TiXmlElement element("Car");
    element.SetAttribute("name", "Blue");
    element.SetAttribute("gear", "4");

    Game::Testing::LevelObjects objects;
    objects.emplace_back(ObjectFactory::create(element));
    const auto* car = dynamic_cast<const TestCar*>(objects[0].get());
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->name, "Blue");
    EXPECT_EQ(car->gear, 4);
    EXPECT_EQ(car->referenceCount, 1);
    EXPECT_STREQ(element.Attribute("name"), "Blue");
}

TEST(ObjectFactoryTest, TagsMatchRegisteredNamesExactly) {
    // Near misses: other letter cases, a trailing space, an unregistered name and no name.
    for (const char* tag : {"car", "CAR", "Car ", "Boat", ""}) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(ObjectFactory::create(TiXmlElement(tag)), nullptr);
    }
}

TEST(ObjectFactoryTest, RegisteringANameAgainKeepsTheSecondCreator) {
    ObjectFactory::registerType("Camera", &WideCamera::create);
    Game::Testing::LevelObjects objects;
    objects.emplace_back(ObjectFactory::create(TiXmlElement("Camera")));
    // Restored once the object exists, as later tests expect "Camera" to give a TestCamera.
    ObjectFactory::registerType("Camera", &TestCamera::create);
    EXPECT_NE(dynamic_cast<const WideCamera*>(objects[0].get()), nullptr);
}

} // namespace
