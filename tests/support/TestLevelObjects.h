#pragma once
// Small level-object classes registered with the factory as "Car" and "Camera" before main.
#include "framework/Xml/XmlSerializeable.h"

#include <memory>
#include <string>
#include <vector>

namespace Game::Testing {

class TestCar : public XmlSerializeable {
public:
    static XmlSerializeable* create() { return new TestCar(); }
    const char* getTypeName() const override { return "Car"; }
    void writeXml(TiXmlElement& element) const override;
    void readXml(const TiXmlElement& element) override;

    std::string name = "unnamed";
    float mass = 1200.0f; // (kg)
    int gear = 1;
    unsigned colour = 0xFF0000FFu;
    bool automatic = true;
};

class TestCamera : public XmlSerializeable {
public:
    static XmlSerializeable* create() { return new TestCamera(); }
    const char* getTypeName() const override { return "Camera"; }
    void writeXml(TiXmlElement& element) const override;
    void readXml(const TiXmlElement& element) override;

    float fieldOfView = 1.0f; // (rad)
};

// Owns loaded objects for a test: each holds its creator's reference.
struct ReleaseObject {
    void operator()(XmlSerializeable* object) const { releaseReference(object); }
};
using LevelObjects = std::vector<std::unique_ptr<XmlSerializeable, ReleaseObject>>;

LevelObjects takeObjects(std::vector<XmlSerializeable*>& objects);

} // namespace Game::Testing
