#pragma once

// The physics engine's math types and functions.
#include "Common/Base/Math/Functions/hkFloatFunctions.h"
#include "Common/Base/Math/Matrix/hkMatrix3.h"
#include "Common/Base/Math/Matrix/hkMatrix4.h"
#include "Common/Base/Math/Matrix/hkRotation.h"
#include "Common/Base/Math/Matrix/hkTransform.h"
#include "Common/Base/Math/QsTransform/hkQsTransform.h"
#include "Common/Base/Math/Quaternion/hkQuaternion.h"
#include "Common/Base/Math/Vector/hkVector4.h"
