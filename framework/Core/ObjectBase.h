#pragma once
#include "framework/Core/ReferencedObject.h"

namespace Game {

// A referenced object that names its class: each class returns its own name ("GameCore", "Display", ...).
class ObjectBase : public ReferencedObject {
public:
    virtual const char* getTypeName() const { return "ObjectBase"; }
};

} // namespace Game
