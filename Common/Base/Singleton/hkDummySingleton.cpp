/*
 * Defines the empty virtual operation, so calling it changes nothing.
 */
#include "Common/Base/Singleton/hkDummySingleton.h"

void hkDummySingleton::doNothing() {}
