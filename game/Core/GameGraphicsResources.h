#pragma once
// The game's drawing resources: the resource managers every level object, screen and renderer loads through,
// the quad, point and line renderers, and the four fonts of the game's texts.
#include "framework/Core/ObjectBase.h"
#include "framework/Fonts/BitmapFontManager.h"
#include "platform/d3d9.h"

namespace Game {

class BufferedLineRenderer;
class BufferedPointRenderer;
class CubeTextureManager;
class GameCore;
class MeshManager;
class PixelShaderManager;
class PrimitivesRenderer;
class TextureManager;
class VertexShaderManager;

class GameGraphicsResources final : public ObjectBase {
public:
    // Everything on the core's window's display.
    explicit GameGraphicsResources(GameCore* core);
    // The fonts and renderers go before the managers they load through.
    ~GameGraphicsResources() override;
    GameGraphicsResources(const GameGraphicsResources&) = delete;
    GameGraphicsResources& operator=(const GameGraphicsResources&) = delete;

    const char* getTypeName() const override { return "GameGraphicsResources"; }

    static inline GameGraphicsResources* instance = nullptr;

    GameCore* core;
    TextureManager* textures = nullptr;
    CubeTextureManager* cubeTextures = nullptr;
    PixelShaderManager* pixelShaders = nullptr;
    VertexShaderManager* vertexShaders = nullptr;
    BitmapFontManager* fonts = nullptr;
    MeshManager* meshes = nullptr;
    PrimitivesRenderer* primitives = nullptr;
    BufferedPointRenderer* points = nullptr;
    BufferedLineRenderer* lines = nullptr;
    BitmapFontHandle game48;
    BitmapFontHandle game48Shadow;
    BitmapFontHandle game24;
    BitmapFontHandle game24Shadow;
};

// Screen overlays (the start and loading screens) draw without depth, blended, from both sides; the scene
// states come back afterwards. Nothing without a device.
void setOverlayRenderStates(IDirect3DDevice9* device);
void restoreSceneRenderStates(IDirect3DDevice9* device);

} // namespace Game
