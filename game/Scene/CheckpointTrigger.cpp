#include "game/Scene/CheckpointTrigger.h"

#include "framework/Xml/ObjectFactory.h"
#include "framework/Xml/XmlAttributes.h"

// Named in the game library's link options, so that every program linking the library registers the class.
extern "C" const int korvaldeCheckpointTriggerAnchor = 1;

namespace Game {
namespace {

const ObjectFactory::Registration checkpointTriggerRegistration("CheckpointTrigger", &CheckpointTrigger::create);

} // namespace

void CheckpointTrigger::writeXml(TiXmlElement& element) const {
    writeCommonXml(element);
    writeIntAttribute(element, "checkpointNum", checkpointNum);
}

void CheckpointTrigger::readXml(const TiXmlElement& element) {
    readCommonXml(element);
    readIntAttribute(element, "checkpointNum", checkpointNum);
}

} // namespace Game
