#pragma once
// Bitmap fonts described by small XML files: a glyph texture of 16 x 16 character cells, per-character
// metrics, the shaders and a style.
#include "framework/Core/MemoryStack.h"
#include "framework/Graphics/VertexDeclaration.h"
#include "framework/Resources/ShaderConstant.h"

#include <array>

namespace Game {

class Display;

// The style: copied by value, each copy with its own shader handles and constant references.
struct BitmapFontDescription {
    float size = 32.0f; // glyph height, and the unit of the other widths
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
    float charSpacing = 4.0f;      // after every glyph and blank
    float lineSpacing = 24.0f;     // added to size for every line break
    float whiteSpaceWidth = 0.35f; // a blank's width as a fraction of size
    VertexShaderHandle vertexShader;
    PixelShaderHandle pixelShader;
    ShaderConstant transform; // of the vertex shader
};

// Texture coordinates of a character: U and S place it across its cell's row (S also gives its width);
// V and T are kept but not drawn with.
struct CharMetric {
    float U = 0.0f, V = 0.0f, S = 0.0f, T = 0.0f;
};

struct BitmapFontResourceData {
    std::array<CharMetric, 256> metrics{};
    BitmapFontDescription description;
    TextureHandle texture;
};

using BitmapFontHandle = ResourceHandle<BitmapFontResourceData*>;

template <> void ResourceEntry<BitmapFontResourceData*>::load();
template <> void ResourceEntry<BitmapFontResourceData*>::unload();

// A glyph vertex.
struct GlyphVertex {
    float x, y, z;
    float red, green, blue, alpha;
    float u, v;
};
static_assert(sizeof(GlyphVertex) == 36);

class BitmapFontManager : public ResourceManager<BitmapFontResourceData*> {
public:
    // The vertex space for text: 4096 glyph vertices.
    static constexpr std::size_t vertexStackSize = 0x24000;

    BitmapFontManager(TextureManager* textureManager, Display* display, VertexShaderManager* vertexShaderManager,
                      PixelShaderManager* pixelShaderManager);
    ~BitmapFontManager() override;
    const char* getTypeName() const { return "BitmapFontManager"; }

    BitmapFontHandle getFont(const char* path);

    TextureManager* textureManager;           // counted
    VertexShaderManager* vertexShaderManager; // counted
    PixelShaderManager* pixelShaderManager;   // counted
    MemoryStack vertexStack;
    IDirect3DDevice9* device = nullptr;
    VertexDeclaration fontDeclaration; // position FLOAT3, colour FLOAT4, texture coordinate FLOAT2
};

} // namespace Game
