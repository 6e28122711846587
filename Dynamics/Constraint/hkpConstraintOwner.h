#pragma once
// Whatever owns constraints while the world is locked: a simulation island, or a deferred owner of a job. One
// interface for the contact managers of the agents and for the world, so both reach the same operations.
#include "agents/Agent/hkpConstraintOwner.h"
