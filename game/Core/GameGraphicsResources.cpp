/*
 * Builds the resource managers on the core's display, then the fonts and renderers that load
 * through them. The order follows the constructor arguments: the font manager needs the textures
 * and both shader managers, the mesh manager the textures, and the renderers the shaders. Two free
 * functions switch the device between the states for flat overlays and those for the scene.
 */
#include "game/Core/GameGraphicsResources.h"

#include "framework/Graphics/BufferedPrimitiveRenderer.h"
#include "framework/Graphics/PrimitivesRenderer.h"
#include "framework/Resources/MeshManager.h"
#include "framework/Resources/ShaderManager.h"
#include "framework/Resources/TextureManager.h"
#include "framework/Window/Window.h"
#include "game/Core/GameCore.h"

namespace Game {

GameGraphicsResources::GameGraphicsResources(GameCore* core) : core(core) {
    Display* display = core->window->getDisplay();
    textures = GameCore::noteCreated(new TextureManager(display));
    cubeTextures = GameCore::noteCreated(new CubeTextureManager(display));
    pixelShaders = GameCore::noteCreated(new PixelShaderManager(display));
    vertexShaders = GameCore::noteCreated(new VertexShaderManager(display));
    fonts = GameCore::noteCreated(new BitmapFontManager(textures, display, vertexShaders, pixelShaders));
    meshes = GameCore::noteCreated(new MeshManager(display, textures));
    game48 = fonts->getFont("Fonts\\Game48.xml");
    game48Shadow = fonts->getFont("Fonts\\Game48Shadow.xml");
    game24 = fonts->getFont("Fonts\\Game24.xml");
    game24Shadow = fonts->getFont("Fonts\\Game24Shadow.xml");
    primitives = GameCore::noteCreated(new PrimitivesRenderer(vertexShaders, display, pixelShaders));
    points = GameCore::noteCreated(new BufferedPointRenderer(vertexShaders, display, pixelShaders));
    lines = GameCore::noteCreated(new BufferedLineRenderer(vertexShaders, display, pixelShaders));
    // Set last, so nothing built above can reach this object through instance while it is still
    // incomplete.
    instance = this;
}

GameGraphicsResources::~GameGraphicsResources() {
    if (instance == this)
        instance = nullptr;
    game48 = BitmapFontHandle();
    game48Shadow = BitmapFontHandle();
    game24 = BitmapFontHandle();
    game24Shadow = BitmapFontHandle();
    releaseReference(points);
    releaseReference(lines);
    releaseReference(primitives);
    releaseReference(fonts);
    releaseReference(meshes);
    releaseReference(cubeTextures);
    releaseReference(textures);
    releaseReference(pixelShaders);
    releaseReference(vertexShaders);
}

void setOverlayRenderStates(IDirect3DDevice9* device) {
    if (!device)
        return;
    // With the depth test off, whatever is drawn later covers what came before, so callers must
    // draw from back to front. The blend factors are left as the device has them.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
}

// Writes fixed values, not the ones found before the overlay: a caller that had other states must
// set them again itself.
void restoreSceneRenderStates(IDirect3DDevice9* device) {
    if (!device)
        return;
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

} // namespace Game
