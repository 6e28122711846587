#pragma once
// The last singleton of the start-up list but one; start-up calls its one operation when the list is done.
#include "Common/Base/Object/hkReferencedObject.h"
#include "Common/Base/Singleton/hkSingleton.h"

class hkDummySingleton : public hkReferencedObject, public hkSingleton<hkDummySingleton> {
public:
    virtual void doNothing();
};
