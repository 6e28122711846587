/*
 * Checks how the name, position, scale and rotation that level objects share are read from XML and
 * written to it. A table of cases reads one element into a managed object with a known start
 * state, then compares the pose, the setter calls and the manager's name index; a second test
 * writes random poses and reads them back. Rotations are held as 3x3 matrices with the local axes
 * as rows but stored as quaternions, so they are compared with a tolerance.
 */
#include "game/Scene/GameObjectBase.h"
#include "framework/Math/Matrix3.h"
#include "framework/Math/Vector4.h"
#include "framework/Xml/XmlFile.h"
#include "game/Scene/GameObjectManager.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>

namespace {

using Game::Matrix3;
using Game::Vector3;

// Reads and writes only the common attributes and counts the setter calls that reading makes.
class PoseRecordingObject : public Game::GameObjectBase {
public:
    const char* getTypeName() const override { return "PoseRecordingObject"; }
    void writeXml(TiXmlElement& element) const override { writeCommonXml(element); }
    void readXml(const TiXmlElement& element) override { readCommonXml(element); }
    // Only calls through the virtual setters are counted. The tests prepare objects by assigning
    // the fields directly, which leaves the counters at 0.
    void setScale(const Vector3& value) override {
        ++scaleSets;
        GameObjectBase::setScale(value);
    }
    void setPosition(const Vector3& value) override {
        ++positionSets;
        GameObjectBase::setPosition(value);
    }
    void setRotation(const Matrix3& value) override {
        ++rotationSets;
        GameObjectBase::setRotation(value);
    }

    int positionSets = 0;
    int scaleSets = 0;
    int rotationSets = 0;
};

TiXmlElement elementOf(const std::string& attributes) {
    TiXmlDocument document;
    EXPECT_TRUE(Game::parseXmlText("<PoseRecordingObject " + attributes + "/>", document));
    // Returns a copy, since the document destroys its own elements when the function ends.
    return *document.RootElement();
}

const Matrix3 identityRotation{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
// A quarter turn about y: the local x axis points along world -z.
const Matrix3 quarterTurnY{{0, 0, -1, 0, 1, 0, 1, 0, 0}};

void expectRotationNear(const Matrix3& actual, const Matrix3& expected, float tolerance, const std::string& label) {
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << label << ", element " << i;
}

// A tolerance of 0 demands exact equality.
void expectVectorNear(const Vector3& actual, const Vector3& expected, float tolerance, const std::string& label) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << label;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << label;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << label;
}

struct CommonAttributesCase {
    const char* label;
    Matrix3 startRotation; // the object starts at position (7, 8, 9), scale 1, named "Old", managed
    const char* attributes;
    Vector3 position;
    Vector3 scale;
    Matrix3 rotation;
    const char* name;
    // Each setter runs at most once per read, however many of its components are present: the last
    // case gives three position attributes and expects one call.
    int positionSets, scaleSets, rotationSets;
    std::optional<Vector3> worldOfUnitX; // where the world matrix takes the model point (1, 0, 0)
};

// In the first case the quarter turn takes (1, 0, 0) to (0, 0, -1), and adding the position (7,
// -2.5, 9) gives (7, -2.5, 8). In the last, 1 * 2 + 1 gives x = 3, while y and z are just the
// translation. Four zeros are no usable quaternion and must give the identity, and a lone w of 2
// must be normalised to it; both still go through setRotation once.
const CommonAttributesCase commonAttributesCases[] = {
    {"only position_y",
     quarterTurnY,
     R"(position_y="-2.5")",
     {7, -2.5f, 9},
     {1, 1, 1},
     quarterTurnY,
     "Old",
     1,
     0,
     0,
     Vector3(7, -2.5f, 8)},
    {"no pose attribute: no setter, so nothing is rebuilt",
     quarterTurnY,
     R"(checkpointNum="3" colour="red")",
     {7, 8, 9},
     {1, 1, 1},
     quarterTurnY,
     "Old",
     0,
     0,
     0,
     std::nullopt},
    {"four zero rotation attributes",
     quarterTurnY,
     R"(rotation_x="0" rotation_y="0" rotation_z="0" rotation_w="0")",
     {7, 8, 9},
     {1, 1, 1},
     identityRotation,
     "Old",
     0,
     0,
     1,
     std::nullopt},
    {"rotation_w 2 alone, from the identityRotation",
     identityRotation,
     R"(rotation_w="2")",
     {7, 8, 9},
     {1, 1, 1},
     identityRotation,
     "Old",
     0,
     0,
     1,
     std::nullopt},
    {"exponent texts are not numbers",
     quarterTurnY,
     R"(position_x="1e3" scale_z="2E1" rotation_w="1e0")",
     {7, 8, 9},
     {1, 1, 1},
     quarterTurnY,
     "Old",
     0,
     0,
     0,
     std::nullopt},
    {"a rename moves the object in the name index",
     quarterTurnY,
     R"(name="Brand New")",
     {7, 8, 9},
     {1, 1, 1},
     quarterTurnY,
     "Brand New",
     0,
     0,
     0,
     std::nullopt},
    {"world matrix: scale, then translation",
     identityRotation,
     R"(position_x="1" position_y="2" position_z="3" scale_x="2" scale_y="2" scale_z="2")",
     {1, 2, 3},
     {2, 2, 2},
     identityRotation,
     "Old",
     1,
     1,
     0,
     Vector3(3, 2, 3)},
};

class CommonAttributesTest : public ::testing::TestWithParam<CommonAttributesCase> {};

TEST_P(CommonAttributesTest, ReadingAppliesOnlyWhatIsPresentAndNumeric) {
    const CommonAttributesCase& c = GetParam();
    SCOPED_TRACE(c.label);
    auto* manager = new Game::GameObjectManager();
    auto* object = new PoseRecordingObject();
    object->position = Vector3(7, 8, 9);
    object->rotation = c.startRotation;
    object->name = "Old";
    // Added after the name is set, so the manager has the object under "Old" and a rename while
    // reading has an index entry to move.
    manager->add(object);

    object->readXml(elementOf(c.attributes));

    expectVectorNear(object->position, c.position, 0.0f, "position");
    expectVectorNear(object->scale, c.scale, 0.0f, "scale");
    expectRotationNear(object->rotation, c.rotation, 1e-6f, "rotation");
    EXPECT_EQ(object->name, c.name);
    EXPECT_EQ(object->positionSets, c.positionSets);
    EXPECT_EQ(object->scaleSets, c.scaleSets);
    EXPECT_EQ(object->rotationSets, c.rotationSets);
    EXPECT_EQ(manager->findByName(c.name), object);
    if (std::string(c.name) != "Old") {
        // The index ignores the case of A to Z, so this query would find an entry left under
        // "Old".
        EXPECT_EQ(manager->findByName("old"), nullptr) << "still indexed under its old name";
    }
    if (c.worldOfUnitX) {
        const Game::Matrix4 world = object->getWorldMatrix();
        // The row vector (1, 0, 0, 1) times the matrix: row 0 plus row 3.
        expectVectorNear(Vector3(world.m[0] + world.m[12], world.m[1] + world.m[13], world.m[2] + world.m[14]),
                         *c.worldOfUnitX, 1e-6f, "world point");
        EXPECT_EQ(world.m[15], 1.0f);
    }

    // The manager and its object hold each other. Clearing breaks that tie, and the two releases
    // then give up the creator's references.
    manager->clear();
    Game::releaseReference(object);
    Game::releaseReference(manager);
}

// Test names may hold only letters, digits and underscores, so the cases are numbered and their
// labels appear through SCOPED_TRACE instead.
INSTANTIATE_TEST_SUITE_P(LevelObjectBaseTest, CommonAttributesTest, ::testing::ValuesIn(commonAttributesCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// With no manager there is no index to update, so setName must work while the manager pointer is
// null.
TEST(LevelObjectBaseTest, RenamingAnUnmanagedObjectOnlyChangesItsName) {
    PoseRecordingObject object;
    object.setName("Loose");
    EXPECT_EQ(object.name, "Loose");
    EXPECT_EQ(object.manager, nullptr);
}

// Written attributes read back into a fresh object give the same pose, for any rotation: half turns too, whose
// quaternion has w = 0 and cannot come from the skew part divided by 4w.
TEST(LevelObjectBaseTest, WrittenCommonAttributesReadBackTheSamePose) {
    // The fixed seed repeats the same poses in each run, so a failing rotation number can be
    // reproduced.
    std::mt19937 random(20261212);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<Matrix3> rotations = {
        identityRotation,
        quarterTurnY,
        {{1, 0, 0, 0, -1, 0, 0, 0, -1}}, // half turns about x, y and z: 1 + trace is exactly 0
        {{-1, 0, 0, 0, 1, 0, 0, 0, -1}},
        {{-1, 0, 0, 0, -1, 0, 0, 0, 1}},
    };
    for (int i = 0; i < 200; ++i) {
        // The axis is not brought to unit length here; the round trip relies on fromAxisAngle
        // giving a pure rotation for it all the same.
        const Vector3 axis(unit(random), unit(random), unit(random));
        // Every fourth a half turn about a random axis, the others any angle.
        const float angle = i % 4 == 0 ? 3.14159265f : 3.14159265f * unit(random);
        rotations.push_back(Matrix3::fromAxisAngle(axis, angle));
    }
    for (std::size_t i = 0; i < rotations.size(); ++i) {
        PoseRecordingObject written;
        written.name = "Gate \"" + std::to_string(i) + "\"";
        written.position = Vector3(unit(random) * 1000, unit(random) * 1000, unit(random) * 1000);
        // Components range from -10 to 10, so mirrored scales must keep their sign.
        written.scale = Vector3(unit(random) * 10, unit(random) * 10, unit(random) * 10);
        written.rotation = rotations[i];
        TiXmlElement element("PoseRecordingObject");
        written.writeXml(element);
        // A quaternion made by dividing by a w of 0 would be written as an infinity or NaN text.
        // stod accepts such texts, so the check on the parsed value catches them.
        for (const char* component : {"rotation_x", "rotation_y", "rotation_z", "rotation_w"})
            EXPECT_TRUE(std::isfinite(std::stod(element.Attribute(component)))) << component << ", rotation " << i;

        PoseRecordingObject read;
        // The element is handed over in memory, without printing or parsing a document, but the
        // numbers still pass through decimal text.
        read.readXml(element);
        const std::string label = "rotation " + std::to_string(i);
        EXPECT_EQ(read.name, written.name);
        expectVectorNear(read.position, written.position, 1e-3f, label); // "%f": six decimals of up to 1000
        expectVectorNear(read.scale, written.scale, 1e-5f, label);
        // Six decimals leave an error of up to 5e-7 in each quaternion component, which the
        // products that form a matrix element enlarge; hence a wider tolerance than for the scale.
        expectRotationNear(read.rotation, written.rotation, 2e-5f, label);
    }
}

} // namespace
