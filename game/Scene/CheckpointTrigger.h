#pragma once
// One checkpoint of the lap: an invisible box placed by its position, rotation and scale (the half extents),
// numbered by its place in the lap; the highest number is the finish. While managed, the box stands in the
// physics world as a phantom, and the update in which a car's body comes to overlap it reports it to the lap timer.
#include "game/Scene/GameObjectBase.h"

#include <cstdint>

class hkpSimpleShapePhantom;

namespace Game {

class CheckpointTrigger : public GameObjectBase {
public:
    static XmlSerializeable* create() { return new CheckpointTrigger(); }

    const char* getTypeName() const override { return "CheckpointTrigger"; }
    // The common attributes, then "checkpointNum".
    void writeXml(TiXmlElement& element) const override;
    void readXml(const TiXmlElement& element) override;
    // Each stores the value and, while managed, moves the phantom to it.
    void setScale(const Vector3& value) override;
    void setPosition(const Vector3& value) override;
    void setRotation(const Matrix3& value) override;
    // Reports to the lap timer, once, when a car enters the box: in the first update in which any body of a car
    // overlaps it after one in which none did. A car staying inside is not passing the checkpoint again.
    void update(float timeStep) override;
    void onAddedToManager() override { rebuildPhantom(); }
    void onRemovedFromManager() override {
        removePhantom();
        carInside = false;
    }
    // The box's half extents are the scale's magnitudes: the box is symmetric, so a negative scale (which a
    // level file may give) means the same box; unchecked it would give the broad phase an inverted box. A
    // rotation that is not finite places the box axis-aligned.
    void rebuildPhantom();

    std::int32_t checkpointNum = 0;
    hkpSimpleShapePhantom* phantom = nullptr; // one reference, in the physics scene's world while managed
    bool carInside = false;                   // a car's body overlapped the box in the last update

private:
    void removePhantom();
};

} // namespace Game
