#pragma once
// Scenery that spins about an axis of its own (a windmill's blades, a turning sign). The spin is applied in the
// object's own frame for the duration of each drawing slot only, so the stored rotation never drifts.
#include "game/Objects/DecorObject.h"

namespace Game {

class RotatingDecorObject : public DecorObject {
public:
    static XmlSerializeable* create() { return new RotatingDecorObject(); }

    const char* getTypeName() const override { return "RotatingDecorObject"; }
    // The decor attributes, then "rotate_speed" and the axis; the angle is not kept.
    void writeXml(TiXmlElement& element) const override;
    void readXml(const TiXmlElement& element) override;
    void render(Camera3D* camera) override;
    void renderTransparent(Camera3D* camera) override;
    void renderDepth(Camera3D* camera, GameSceneShader_Depth* shader) override;
    void renderDepthTransparent(Camera3D* camera, GameSceneShader_DepthTransparent* shader) override;
    // timeStep (s): the angle advances by speed per 1/60 s and stays within (-2 pi, 2 pi).
    void update(float timeStep) override;

    Vector3 rotateAxis;       // not normalised; a zero axis scales the model by cos(angle)
    float rotateSpeed = 0.0f; // (rad per 1/60 s)
    float angle = 0.0f;       // (rad)

private:
    // Runs a drawing slot with the spin applied and the stored rotation restored afterwards.
    template <class Slot> void spun(Slot slot);
};

} // namespace Game
