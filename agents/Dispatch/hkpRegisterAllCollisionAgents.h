#pragma once
// Registers every collision agent of the engine with a fresh dispatcher, in the one order that makes the more
// specialised agents win: alternate types first, then the container agents, then the convex pairs.
class hkpCollisionDispatcher;

void hkpRegisterAllCollisionAgents(hkpCollisionDispatcher* dispatcher);
