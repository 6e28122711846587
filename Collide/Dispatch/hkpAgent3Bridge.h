#pragma once
// The two stream agents every dispatcher starts with: the null stream agent (record 0, pairs with type 0), which
// keeps no data, and the bridge (record 1), whose entry data is one pointer to the object agent the dispatcher
// names for the pair, so that any pair can live in an agent track.
#include "Collide/Agent/hkpAgent3Funcs.h"

namespace hkNullAgent3 {
// Create, destroy and process only.
hkpAgent3Funcs getFuncs();
} // namespace hkNullAgent3

namespace hkpAgent3Bridge {
// The entry kind of a bridge entry; bit 3 of the previous kind is kept beside it.
constexpr hkUint8 BRIDGE_KIND = 6;
// Bytes of agent data a bridge entry takes: the agent pointer, padded to the entries' 16-byte alignment.
constexpr int DATA_SIZE = 16;
// Every function but cleanup and sepNormal; predictive. Its statistics report the object agent as a child.
hkpAgent3Funcs getFuncs();
} // namespace hkpAgent3Bridge
