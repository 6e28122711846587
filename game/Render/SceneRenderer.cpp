/*
 * Draws one frame of the scene's objects, either as an opaque and a transparent pass straight to
 * the current target or, with effects, as a longer chain. In that chain the scene's depth is drawn
 * into depthTarget, which the edge, shadow and blur quads then read as a texture, while the colour
 * moves between colourTargetA, colourTargetB and the back buffer. The constructor settles what
 * exists and whether the chain may run; render() orders the passes. The passes rely on the target,
 * depth buffer, filtering and depth test that render() has set on the device, so their order
 * matters.
 */
#include "game/Render/SceneRenderer.h"

#include "framework/Graphics/Camera3D.h"
#include "framework/Graphics/DepthBuffer.h"
#include "framework/Graphics/Display.h"
#include "framework/Graphics/RenderTargetBase.h"
#include "framework/Settings/SettingsStore.h"
#include "framework/Window/Window.h"
#include "game/Core/GameCore.h"
#include "game/Render/GameSceneShader.h"
#include "game/Scene/GameObjectBase.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"

namespace Game {
namespace {

// About 0.19: with 8-bit alpha, 48 is the first step that is not below the cutoff.
constexpr float alphaCutoffValue = 48.0f / 255.0f;
constexpr float edgeSensitivityValue = 20.0f;
// A far plane at 600 units gives the blur shader a distance of 100.
constexpr float depthOfFieldReach = 0.16666667f; // of the far plane

// Null while there is no game core, so callers must check the result.
Window* sceneWindow() {
    return GameCore::instance ? GameCore::instance->window : nullptr;
}

// Asked of the window at each use, so the quad's size and texel offsets follow a resize. Without a
// window it falls back to a default WindowSize.
RenderTargetSize sceneClientSize() {
    const Window* window = sceneWindow();
    const WindowSize size = window ? window->getClientSize() : WindowSize{};
    return {static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)};
}

} // namespace

// The order counts: the settings decide what createTargetsAndShaders() makes, and checkReady()
// then judges the result. A missing window or display leaves device null, and no target or shader
// is created.
SceneRenderer::SceneRenderer(GameScene* scene) : scene(scene) {
    instance = this;
    const Window* window = sceneWindow();
    display = window ? window->getDisplay() : nullptr;
    device = display ? display->getDevice() : nullptr;
    shadowsEnabled = SettingsStore::getBool("ShadowMappingEnabled");
    edgeOutlinesEnabled = SettingsStore::getBool("EdgeShaderEnabled");
    depthOfFieldEnabled = SettingsStore::getBool("DepthOfFieldEnabled");
    createTargetsAndShaders();
    checkReady();
}

SceneRenderer::~SceneRenderer() {
    releaseReference(lightCamera);
    releaseReference(colourTargetA);
    releaseReference(colourTargetB);
    releaseReference(depthTarget);
    releaseReference(depthBuffer);
    releaseReference(shadowDepthBuffer);
    releaseReference(shadowMap);
    // Shaders of effects that were off are still null here, which delete accepts.
    delete depthOfFieldShader;
    delete depthShader;
    delete depthTransparentShader;
    delete edgeShader;
    delete shadowShader;
    quadDeclaration = VertexDeclaration();
    // A renderer constructed later has put itself into instance, and destroying this one must not
    // clear that.
    if (instance == this)
        instance = nullptr;
}

void SceneRenderer::createTargetsAndShaders() {
    // Without a display nothing can be drawn; the ready flag then keeps the plain passes.
    if (!display || !device)
        return;
    const RenderTargetSize client = sceneClientSize();
    // All three effects read the scene's depth and draw the quad, so any one of them needs this
    // group.
    if (shadowsEnabled || edgeOutlinesEnabled || depthOfFieldEnabled) {
        // Must match QuadVertex field for field: four floats of position, then two of texture
        // coordinates, 24 bytes in all.
        const std::uint8_t kinds[] = {VertexPosition, VertexTexCoord};
        const std::uint8_t types[] = {VertexFloat4, VertexFloat2};
        quadDeclaration = VertexDeclaration(display, 2, kinds, types);
        depthTarget = new MultiSampledRenderTarget(display, client, D3DFMT_G32R32F);
        depthBuffer = new DepthBuffer(display, client);
        depthShader = new GameSceneShader_Depth();
        depthTransparentShader = new GameSceneShader_DepthTransparent();
    }
    // Shadows alone are multiplied onto the back buffer and need no colour target. Edges alone
    // draw into A only; B comes into use with the blur, yet checkReady() asks for both in either
    // case.
    if (edgeOutlinesEnabled || depthOfFieldEnabled) {
        colourTargetA = new MultiSampledRenderTarget(display, client, D3DFMT_X8R8G8B8);
        colourTargetB = new MultiSampledRenderTarget(display, client, D3DFMT_X8R8G8B8);
    }
    if (edgeOutlinesEnabled)
        edgeShader = new GameSceneShader_Edge();
    if (depthOfFieldEnabled)
        depthOfFieldShader = new GameSceneShader_DepthOfField();
    if (shadowsEnabled) {
        shadowShader = new GameSceneShader_Shadow();
        // The shadow pixel shader is chosen by the same "ShadowDetail" setting, so map and shader
        // agree on the size. The light camera gets the same square size, for instance 1024 by 1024
        // for a detail of 1.
        const unsigned size = GameSceneShader_Shadow::shadowMapSize();
        lightCamera = new Camera3D({size, size}, Vector3(0.0f, 0.0f, 0.0f));
        shadowMap = new RenderTarget(display, {size, size});
        shadowDepthBuffer = new DepthBuffer(display, {size, size});
    }
}

// With no effect on, the renderer counts as ready even without a device, since render() then takes
// the plain passes. Otherwise one failed resource turns off all effects together, not just the one
// that needed it.
void SceneRenderer::checkReady() {
    ready = true;
    if (!(shadowsEnabled || edgeOutlinesEnabled || depthOfFieldEnabled))
        return;
    // The two depth shaders are used without a null check. That holds because they are created in
    // the same block as depthTarget, and the tests before them stop the expression when that block
    // did not run.
    ready = display && device && depthBuffer && depthBuffer->valid && depthTarget && depthTarget->valid &&
            depthShader->isValid() && depthTransparentShader->isValid() && quadDeclaration.valid;
    if (edgeOutlinesEnabled || depthOfFieldEnabled)
        ready = ready && colourTargetA && colourTargetA->valid && colourTargetB && colourTargetB->valid;
    if (shadowsEnabled)
        ready = ready && shadowMap && shadowMap->valid && shadowDepthBuffer && shadowDepthBuffer->valid &&
                shadowShader && shadowShader->isValid();
    if (depthOfFieldEnabled)
        ready = ready && depthOfFieldShader && depthOfFieldShader->isValid();
    if (edgeOutlinesEnabled)
        ready = ready && edgeShader && edgeShader->isValid();
}

// The references taken on the listed objects are given back at the end, on both paths, so an early
// return added in between would leak them.
void SceneRenderer::render() {
    ObjectList objects;
    scene->objects->listAll(objects);
    // Every listed object stays alive to the end of the frame, whatever its slots do.
    for (GameObjectBase* object : objects)
        addReference(object);

    // Copied once, so that a flag changed by an object's slot cannot switch the path in mid-frame.
    // An effect's shader exists only if its flag was on at construction: a flag may be cleared
    // later, but not newly set.
    const bool shadows = shadowsEnabled;
    const bool edges = edgeOutlinesEnabled;
    const bool blur = depthOfFieldEnabled;
    // The fallback changes no target or filter itself and draws onto whatever is current, normally
    // the back buffer.
    if (!ready || !(shadows || edges || blur)) {
        opaquePass(objects);
        transparentPass(objects);
    } else {
        // The opaque objects are drawn here against the device's own depth surface. The depth pass
        // then uses the separate depthBuffer, so the first surface keeps the opaque depth that
        // transparentPass() tests against later.
        if (edges || blur) {
            display->setRenderTarget(colourTargetA);
            // Cleared as the back buffer is: where no object draws, the last frame would stay, and the blur would
            // feed it back into the next.
            clearToBlack();
            opaquePass(objects);
            colourTargetA->resolve();
            display->setRenderTarget(depthTarget);
            display->setDepthBuffer(depthBuffer);
            // White is 1.0 in both float channels, the same far value that clearDepth() gives the
            // depth buffer, so pixels without an object count as farthest.
            clearToWhite();
            clearDepth();
            depthPass(objects);
        } else {
            // Both colour passes must be finished before the depth pass, because clearDepth()
            // below wipes the device's own depth surface that they test against.
            opaquePass(objects);
            transparentPass(objects);
            // The device's own depth-stencil surface stays: it matches the depth target's client size.
            display->setRenderTarget(depthTarget);
            clearToWhite();
            clearDepth();
            depthPass(objects);
            depthTransparentPass(objects);
            display->setRenderTarget(nullptr);
        }
        // The passes below sample the resolved texture. At this point it holds only opaque depth
        // when edges or blur are on, so transparent surfaces get no outlines.
        depthTarget->resolve();

        RenderTargetBase* current = nullptr; // the back buffer
        if (edges) {
            setPointFiltering();
            // This also stops depth writes: depthBuffer is still attached, and the quad would
            // otherwise overwrite the depth that the alpha-tested pass needs further down.
            setDepthTest(false);
            // The edge quad samples A and so cannot draw into it. With blur to follow the result
            // goes to B, otherwise straight to the back buffer.
            current = blur ? colourTargetB : nullptr;
            display->setRenderTarget(current);
            edgePass(colourTargetA);
            setLinearFiltering();
            setDepthTest(true);
        } else if (blur) {
            // Without edges the picture stays in A, and the transparent objects are added on top
            // of it.
            current = colourTargetA;
            display->setRenderTarget(current);
        }

        if (edges || blur) {
            // Back to the device's own depth surface, which still holds the opaque depth, so that
            // solid objects hide the transparent ones behind them.
            display->setDepthBuffer(nullptr);
            transparentPass(objects);
            // With edges alone nothing reads the depth texture again this frame, so the update is
            // skipped.
            if (shadows || blur) {
                // Not cleared again: the alpha-tested depth adds to the opaque depth.
                display->setRenderTarget(depthTarget);
                display->setDepthBuffer(depthBuffer);
                depthTransparentPass(objects);
                // Resolved a second time, so that the shadow and blur quads also see the
                // alpha-tested depth.
                depthTarget->resolve();
                display->setRenderTarget(current);
                display->setDepthBuffer(nullptr);
            }
        }

        // Shadows go onto the picture after the transparent objects and before the blur, so both
        // are darkened and then blurred with the rest. A null current means the back buffer.
        if (shadows) {
            setPointFiltering();
            shadowPass(current, objects);
        }

        if (blur) {
            display->setDepthBuffer(nullptr);
            setDepthTest(false);
            setPointFiltering();
            // Cannot be null here: with blur on, current is B after the edge pass and A without
            // it. It has been drawn into since its last resolve, so it must be resolved before it
            // is sampled.
            current->resolve();
            RenderTargetBase* source = current;
            // Each pass reads the target that the one before wrote. Starting from B the picture
            // goes B to A, A to B, B to A, and the fourth blur below takes it from A to the back
            // buffer; starting from A the letters swap.
            for (int pass = 0; pass < 3; ++pass) {
                RenderTargetBase* destination =
                    source == colourTargetA ? static_cast<RenderTargetBase*>(colourTargetB) : colourTargetA;
                display->setRenderTarget(destination);
                depthOfFieldPass(source);
                destination->resolve();
                source = destination;
            }
            display->setRenderTarget(nullptr);
            depthOfFieldPass(source);
        }
        // The shadow and blur steps leave the depth test off and point filtering on; what is drawn
        // after this frame expects the opposite.
        setDepthTest(true);
        setLinearFiltering();
    }

    for (GameObjectBase*& object : objects)
        releaseReference(object);
}

// Drawing the covering objects first lets the depth test reject the hidden ground pixels behind
// them. The two loops use opposite tests, so each object is drawn in one of them.
void SceneRenderer::opaquePass(const ObjectList& objects) const {
    // What covers the ground first, then the rest in the scene's order (the sky, the ground, what blends).
    for (GameObjectBase* object : objects)
        if (object->coversGround())
            object->render(scene->camera);
    for (GameObjectBase* object : objects)
        if (!object->coversGround())
            object->render(scene->camera);
}

// The objects are drawn in list order with no sorting by distance, so blending between overlapping
// ones depends on the scene's order.
void SceneRenderer::transparentPass(const ObjectList& objects) const {
    for (GameObjectBase* object : objects)
        object->renderTransparent(scene->camera);
}

void SceneRenderer::depthPass(const ObjectList& objects) const {
    depthShader->select();
    // shadowPass() draws with this shader too and does not set the bias. It relies on this zero,
    // and on objects that move the bias putting it back.
    depthShader->depthBias.setFloat(0.0f);
    for (GameObjectBase* object : objects)
        object->renderDepth(scene->camera, depthShader);
}

// Clears nothing: the caller decides whether this depth adds to what depthPass() left, as both
// paths of render() want.
void SceneRenderer::depthTransparentPass(const ObjectList& objects) const {
    depthTransparentShader->select();
    depthTransparentShader->depthBias.setFloat(0.0f);
    depthTransparentShader->alphaCutoff.setFloat(alphaCutoffValue);
    for (GameObjectBase* object : objects)
        object->renderDepthTransparent(scene->camera, depthTransparentShader);
}

// Samples neighbours one pixel away. Whoever calls this must have set a destination other than
// source.
void SceneRenderer::edgePass(RenderTargetBase* source) const {
    edgeShader->edgeSensitivity.setFloat(edgeSensitivityValue);
    fullScreenPass(*edgeShader, edgeShader->depthTexture, edgeShader->screenTexture, source, edgeShader->texcoordOffset,
                   1.0f);
}

// Reads neighbours 1.75 pixels away; render() runs it four times in a row, so the blur spreads
// wider than a single pass reaches.
void SceneRenderer::depthOfFieldPass(RenderTargetBase* source) const {
    depthOfFieldShader->farPlaneDistance.setFloat(scene->camera->far * depthOfFieldReach);
    fullScreenPass(*depthOfFieldShader, depthOfFieldShader->depthTexture, depthOfFieldShader->screenTexture, source,
                   depthOfFieldShader->texcoordOffset, 1.75f);
}

void SceneRenderer::fullScreenPass(const GameSceneShader_Base& shader, const ShaderConstant& depthTexture,
                                   const ShaderConstant& screenTexture, RenderTargetBase* source,
                                   const ShaderConstant& texcoordOffset, float offsetPixels) const {
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    shader.select();
    device->SetVertexDeclaration(quadDeclaration.declaration);
    // The shader reads beside each pixel. At the border, wrapping would fetch texels from the
    // opposite side of the screen, so the edge texel is repeated instead.
    setSamplerAddress(depthTexture, D3DTADDRESS_CLAMP);
    setSamplerAddress(screenTexture, D3DTADDRESS_CLAMP);
    depthTarget->bindToSampler(depthTexture.getSamplerIndex());
    source->bindToSampler(screenTexture.getSamplerIndex());
    shader.transform.setMatrix(quadMatrix());
    const RenderTargetSize client = sceneClientSize();
    // Pixels are turned into texture units: at 1280 by 720 an offset of 1 gives about 0.00078
    // across and 0.00139 down.
    texcoordOffset.setVector4(offsetPixels / static_cast<float>(client.width),
                              offsetPixels / static_cast<float>(client.height), 0.0f, 1.0f);
    drawQuad();
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // Both textures become render targets again later in the frame or in the next one, and
    // Direct3D 9 does not allow a surface to be drawn to while it is bound for sampling.
    source->unbindFromAllSamplers();
    depthTarget->unbindFromAllSamplers();
    // Wrapping is put back for the objects' own textures, which share these samplers.
    setSamplerAddress(depthTexture, D3DTADDRESS_WRAP);
    setSamplerAddress(screenTexture, D3DTADDRESS_WRAP);
}

void SceneRenderer::drawQuad() const {
    const RenderTargetSize client = sceneClientSize();
    const std::array<QuadVertex, 6> quad = buildQuad(client.width, client.height);
    // A draw from memory leaves the device without stream 0; the display's record must agree, or it would skip
    // binding an object's buffer again in the next frame.
    display->setVertexBuffer(nullptr, 0);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), sizeof(QuadVertex));
}

// Handles one caster at a time: its depth is drawn from the light into the one shared map, and the
// result is multiplied onto output before the next caster reuses the map. Overlapping shadows
// therefore add up: two that each keep half the light leave a quarter. The caller sets point
// filtering, and depthTarget must already be resolved.
void SceneRenderer::shadowPass(RenderTargetBase* output, const ObjectList& objects) const {
    setSamplerAddress(shadowShader->sceneDepthMap, D3DTADDRESS_WRAP);
    setSamplerAddress(shadowShader->shadowDepthMap, D3DTADDRESS_WRAP);
    for (GameObjectBase* caster : objects) {
        if (!caster->castsShadow())
            continue;
        // The origin and no turn are the starting values handed to the caster, which can replace
        // them with its view from the light.
        Vector3 position(0.0f, 0.0f, 0.0f);
        Matrix3 turn{{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}};
        caster->getShadowView(scene->camera, &scene->lightPosition, &position, &turn);
        lightCamera->position = position;
        lightCamera->orientation = Matrix4::identity();
        // Nine packed values go into the upper left of a 4 by 4 matrix: row 1, column 2 moves from
        // index 5 to index 6. The identity set above supplies the fourth row and column.
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                lightCamera->orientation.m[row * 4 + column] = turn.m[row * 3 + column];

        display->setRenderTarget(shadowMap);
        display->setDepthBuffer(shadowDepthBuffer);
        setDepthTest(true);
        // Cleared for each caster, or the shape of the one before would cast its shadow again
        // through this light view.
        clearToWhite();
        clearDepth();
        // Selected anew for each caster, because the quad of the previous one left the shadow
        // shader current.
        depthShader->select();
        caster->renderDepth(lightCamera, depthShader);
        display->setDepthBuffer(nullptr);
        display->setRenderTarget(output);
        // The quad must cover the whole output whatever depth is stored there, and must not write
        // its own.
        setDepthTest(false);
        shadowMap->resolve();

        // Set again for each caster, since drawing the caster's geometry may have put another
        // declaration in place.
        device->SetVertexDeclaration(quadDeclaration.declaration);
        shadowShader->select();
        shadowShader->transform.setMatrix(quadMatrix());
        // The shader needs both matrices: this one leads from a screen position and its stored
        // depth back to the world, and worldToLight leads from there into the caster's shadow map.
        shadowShader->screenToWorld.setMatrix(scene->camera->getInverseViewProjection());
        depthTarget->bindToSampler(shadowShader->sceneDepthMap.getSamplerIndex());
        shadowMap->bindToSampler(shadowShader->shadowDepthMap.getSamplerIndex());
        shadowShader->worldToLight.setMatrix(lightCamera->getViewProjection());
        // The frame is multiplied by the shader's colour: white keeps a pixel, grey darkens it.
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        drawQuad();
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        // The objects' usual blend factors are restored and blending is switched off, so the next
        // caster's depth is written unblended.
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    }
    setSamplerAddress(shadowShader->sceneDepthMap, D3DTADDRESS_WRAP);
    setSamplerAddress(shadowShader->shadowDepthMap, D3DTADDRESS_WRAP);
    depthTarget->unbindFromAllSamplers();
    shadowMap->unbindFromAllSamplers();
}

// Texture v runs downwards while clip-space y runs upwards, so the top corners carry v = 0. The
// third and fourth vertices are equal, as are the first and last: the two triangles share that
// diagonal.
std::array<SceneRenderer::QuadVertex, 6> SceneRenderer::buildQuad(unsigned clientWidth, unsigned clientHeight) {
    const float dx = 0.5f / static_cast<float>(clientWidth);
    const float dy = 0.5f / static_cast<float>(clientHeight);
    return {{{-1.0f - dx, 1.0f + dy, 0.0f, 1.0f, 0.0f, 0.0f},
             {1.0f - dx, 1.0f + dy, 0.0f, 1.0f, 1.0f, 0.0f},
             {1.0f - dx, -1.0f + dy, 0.0f, 1.0f, 1.0f, 1.0f},
             {1.0f - dx, -1.0f + dy, 0.0f, 1.0f, 1.0f, 1.0f},
             {-1.0f - dx, -1.0f + dy, 0.0f, 1.0f, 0.0f, 1.0f},
             {-1.0f - dx, 1.0f + dy, 0.0f, 1.0f, 0.0f, 0.0f}}};
}

Matrix4 SceneRenderer::quadMatrix() {
    Matrix4 matrix = Matrix4::identity();
    matrix.m[10] = -0.00010001f;
    return matrix;
}

// Covers as many samplers as the adapter can use at once, as setPointFiltering() does, so each
// call fully replaces the other's settings.
void SceneRenderer::setLinearFiltering() const {
    for (DWORD sampler = 0; sampler < display->getAdapterCaps().MaxSimultaneousTextures; ++sampler) {
        device->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
        device->SetSamplerState(sampler, D3DSAMP_MIPFILTER, display->getMipFilter());
    }
}

// Stored depths must not be averaged: between a near 0.2 and a far 0.8, linear filtering would
// return 0.5, a depth at which no surface lies.
void SceneRenderer::setPointFiltering() const {
    for (DWORD sampler = 0; sampler < display->getAdapterCaps().MaxSimultaneousTextures; ++sampler) {
        device->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    }
}

// Switches testing and writing together; a pass that should test without writing cannot use it.
void SceneRenderer::setDepthTest(bool on) const {
    device->SetRenderState(D3DRS_ZWRITEENABLE, on ? TRUE : FALSE);
    device->SetRenderState(D3DRS_ZENABLE, on ? TRUE : FALSE);
}

void SceneRenderer::setSamplerAddress(const ShaderConstant& sampler, DWORD mode) const {
    const UINT index = sampler.getSamplerIndex();
    device->SetSamplerState(index, D3DSAMP_ADDRESSU, mode);
    device->SetSamplerState(index, D3DSAMP_ADDRESSV, mode);
}

// Like the two clears below, it acts on whatever is attached at the moment, so the target has to
// be set first. The depth buffer is left alone.
void SceneRenderer::clearToWhite() const {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
}

void SceneRenderer::clearToBlack() const {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
}

// 1.0 is the far end of the depth range, so the first surface drawn at a pixel passes the test.
void SceneRenderer::clearDepth() const {
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
}

} // namespace Game
