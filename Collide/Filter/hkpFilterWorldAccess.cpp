#include "Collide/Filter/hkpFilterWorldAccess.h"

hkpFilterWorldAccess& hkpFilterWorldAccess::get() {
    static hkpFilterWorldAccess access;
    return access;
}
