#pragma once

#include "Common/Base/Math/SweptTransform/hkMotionState.h"

// Transforms along a motion state's step at which a shape's bounding boxes, each grown by the sample's
// radius factor, together cover the shape over the whole rotation of the step.
struct hkpSweptTransformSamples {
    static constexpr int MAX_SAMPLES = 4;

    const hkMotionState* motionState;
    // The w of each sample's translation holds the factor by which distances from the centre of mass
    // are scaled.
    hkTransform samples[MAX_SAMPLES];
    int numSamples;               // 0 to 4
    hkTransform startTransform;   // the pose at the start of the step
    hkTransform inverseTransform; // inverse of the motion state's current transform
};

// Fills the samples of a motion state's step: none for a body that does not move in time, one for a
// swept angle up to pi/4, up to four beyond.
void hkpCalcSweptTransformSubSteps(const hkMotionState* motionState, hkpSweptTransformSamples& out);
