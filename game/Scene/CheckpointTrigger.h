#pragma once
// One checkpoint of the lap: an invisible box placed by its position, rotation and scale (the half extents),
// numbered by its place in the lap; the highest number is the finish. While managed, the box stands in the
// physics world as a phantom, and every update in which a car's body overlaps it reports it to the lap timer.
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
    // Reports to the lap timer, at most once, when any body of a car overlaps the box.
    void update(float timeStep) override;
    void onAddedToManager() override { rebuildPhantom(); }
    void onRemovedFromManager() override { removePhantom(); }
    // The box's half extents are the scale's magnitudes: the box is symmetric, so a negative scale (which a
    // level file may give) means the same box; unchecked it would give the broad phase an inverted box. A
    // rotation that is not finite places the box axis-aligned.
    void rebuildPhantom();

    std::int32_t checkpointNum = 0;
    hkpSimpleShapePhantom* phantom = nullptr; // one reference, in the physics scene's world while managed

private:
    void removePhantom();
};

} // namespace Game
