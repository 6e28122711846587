#pragma once
// One checkpoint of the lap: an invisible box placed by its position, rotation and scale (the half extents),
// numbered by its place in the lap; the highest number is the finish.
#include "game/Scene/GameObjectBase.h"

#include <cstdint>

namespace Game {

class CheckpointTrigger : public GameObjectBase {
public:
    static XmlSerializeable* create() { return new CheckpointTrigger(); }

    const char* getTypeName() const override { return "CheckpointTrigger"; }
    // The common attributes, then "checkpointNum".
    void writeXml(TiXmlElement& element) const override;
    void readXml(const TiXmlElement& element) override;

    std::int32_t checkpointNum = 0;
};

} // namespace Game
