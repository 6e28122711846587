#pragma once
// Reaches the game through a path that starts in the framework: the check must refuse it.
#include "framework/../game/Core/GameCore.h"
