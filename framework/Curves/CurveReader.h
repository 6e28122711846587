#pragma once
#include "framework/Curves/Curve.h"

class TiXmlDocument;

namespace Game {

// The tyre curve of the vehicle model, "PhysicsFunctions/SlipAngleToLateralForceNormalized.xml" relative
// to the working directory.
Curve loadSlipAngleCurve();

// Curves are stored as XNA curve content: <XnaContent xmlns:Framework="Microsoft.Xna.Framework"> holding an
// <Asset Type="Framework:Curve"> with <PreLoop>, <PostLoop> and <Keys>, five tokens per key. Any mismatch
// (missing file, wrong root, namespace or asset type, no key list, a key list that is not whole keys) gives
// the empty curve, as does a number beyond the float range; a malformed number inside the key list reads as 0.
Curve loadCurveFile(const char* path);
Curve readCurve(const TiXmlDocument& document);

} // namespace Game
