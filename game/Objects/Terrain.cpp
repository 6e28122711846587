/*
 * Turns a height image and four blend images into one indexed triangle grid in memory, uploads it
 * and draws it in a colour pass and a depth pass. readXml stores the attributes, calls rebuild
 * when the grid is due and ends with checkReady, whose flag gates both passes. rebuild runs
 * readImageTexels, buildGrid and gridIndices in that order. Failures travel as empty images, null
 * buffers or a false ready, so a terrain that cannot be built is simply not drawn.
 */
#include "game/Objects/Terrain.h"

#include "framework/Graphics/Camera3D.h"
#include "framework/Graphics/Display.h"
#include "framework/Graphics/IndexBuffer.h"
#include "framework/Graphics/VertexBuffer.h"
#include "framework/Window/Window.h"
#include "framework/Xml/ObjectFactory.h"
#include "framework/Xml/XmlAttributes.h"
#include "game/Core/GameCore.h"
#include "game/Core/GameGraphicsResources.h"
#include "game/Objects/LightMap.h"
#include "game/Objects/ObjectMath.h"
#include "game/Render/GameSceneShader.h"
#include "game/Scene/GameScene.h"
#include "platform/d3dx9.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

// Named in the game library's link options, so that every program linking the library registers the class.
extern "C" const int korvaldeTerrainAnchor = 1;

namespace Game {
namespace {

const ObjectFactory::Registration terrainRegistration("Terrain", &Terrain::create);

Display* terrainDisplay() {
    const GameCore* core = GameCore::instance;
    return core && core->window ? core->window->getDisplay() : nullptr;
}

// The components of a unit weight vector raised to the bias, scaled so that the largest is 1 (the caller
// normalises after): taken through logarithms so that a weak layer under a strongly negative bias cannot overflow
// to infinity. Zero stays zero whatever the bias, so a bias of 0 or below cannot turn an absent layer into 1.
void raiseTerrainWeights(float w[4], float bias) {
    double logs[4] = {};
    double top = -HUGE_VAL;
    for (int m = 0; m < 4; ++m)
        if (w[m] > 0.0f) {
            // For weights 0.8 and 0.6 at bias 4 the logs are about -0.893 and -2.043. Less the top
            // they give exp(0) = 1 and exp(-1.15), about 0.316, which is 0.6 / 0.8 to the fourth
            // power.
            logs[m] = static_cast<double>(bias) * std::log(static_cast<double>(w[m]));
            top = std::max(top, logs[m]);
        }
    for (int m = 0; m < 4; ++m)
        w[m] = w[m] > 0.0f ? static_cast<float>(std::exp(logs[m] - top)) : 0.0f;
}

// Scales to unit length, so it is the squares that add up to 1 and not the weights: two equal
// layers end at about 0.707 each. Four zeros stay zeros, as there is no length to divide by.
void normaliseTerrainWeights(float w[4]) {
    const float length = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + w[3] * w[3]);
    if (length > 0.0f && std::isfinite(length))
        for (int m = 0; m < 4; ++m)
            w[m] /= length;
}

} // namespace

const char* const Terrain::constantNames[constantCount] = {
    "tex_diffuse1",     "tex_diffuse2",     "tex_diffuse3",     "tex_diffuse4",    "tex_normal1",
    "tex_normal2",      "tex_detail",       "tex_lightmap",     "detail_scale",    "detail_range",
    "light_position",   "light_color",      "scene_ambient",    "lightmap_pos",    "lightmap_axis_x",
    "lightmap_axis_z",  "lightmap_scale_x", "lightmap_scale_z", "camera_transform"};

const char* const Terrain::textureAttributes[textureCount] = {"tex_diffuse1", "tex_diffuse2", "tex_diffuse3",
                                                              "tex_diffuse4", "tex_normal1",  "tex_normal2",
                                                              "tex_detail"};

// Leaves early when the resources or a shader are missing; the constants then stay unset, and
// checkReady refuses a terrain whose shaders are not loaded. The grid has to wait for readXml,
// which brings the image names.
Terrain::Terrain() {
    scale = Vector3(8.0f, 128.0f, 8.0f);
    // The elements follow the field order of TerrainVertex, and their sizes add up to its stride:
    // four of 12 bytes, one of 8 and one of 16 make 72. A field moved or added there needs the
    // same change in both arrays.
    const std::uint8_t kinds[6] = {VertexPosition, VertexTangent,  VertexNormal,
                                   VertexBinormal, VertexTexCoord, VertexColor};
    const std::uint8_t types[6] = {VertexFloat3, VertexFloat3, VertexFloat3, VertexFloat3, VertexFloat2, VertexFloat4};
    vertexDeclaration = VertexDeclaration(terrainDisplay(), 6, kinds, types);
    GameGraphicsResources* graphics = GameGraphicsResources::instance;
    if (!graphics)
        return;
    vertexShader = graphics->vertexShaders->getShader("Shaders\\Terrain.vsh.bin");
    pixelShader = graphics->pixelShaders->getShader("Shaders\\Terrain.psh.bin");
    if (!vertexShader.isLoaded() || !pixelShader.isLoaded())
        return;
    for (int i = 0; i < constantCount; ++i) {
        // Each constant is looked up in the one shader that declares it. The range test relies on
        // lightMapPos to lightMapScaleZ being adjacent in the enum; texLightMap lies outside the
        // range and goes to the pixel shader.
        const bool inVertexShader = i == cameraTransform || i == detailScaleConstant || i == lightPosition ||
                                    (i >= lightMapPos && i <= lightMapScaleZ);
        constants[i] = inVertexShader ? ShaderConstant::fromVertexShader(vertexShader, constantNames[i])
                                      : ShaderConstant::fromPixelShader(pixelShader, constantNames[i]);
    }
}

Terrain::~Terrain() {
    freeGrid();
}

// Drops the grid in memory and on the device together, so that width and height never describe
// buffers that are gone. ready keeps its old value, so checkReady has to run before the next draw.
void Terrain::freeGrid() {
    releaseReference(vertexBuffer);
    releaseReference(indexBuffer);
    vertices.reset();
    width = height = 0;
}

TerrainImage Terrain::texelsOfTexture(IDirect3DTexture9* texture, std::uint32_t sourceWidth,
                                      std::uint32_t sourceHeight) {
    D3DSURFACE_DESC level{};
    // A level 0 smaller than the source holds fewer rows and columns than the copy would read.
    if (!texture || FAILED(texture->GetLevelDesc(0, &level)) || level.Width < sourceWidth ||
        level.Height < sourceHeight)
        return {};
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
        return {};
    TerrainImage image{sourceWidth, sourceHeight,
                       std::vector<std::uint8_t>(static_cast<std::size_t>(sourceWidth) * sourceHeight * 4)};
    const std::size_t rowBytes = static_cast<std::size_t>(sourceWidth) * 4;
    // Copied row by row because Pitch, the distance between rows in locked memory, can exceed
    // rowBytes: a row of 100 texels is 400 bytes, yet the next one may start at byte 512.
    for (std::size_t row = 0; row < sourceHeight; ++row)
        std::memcpy(image.texels.data() + row * rowBytes,
                    static_cast<const std::uint8_t*>(locked.pBits) + row * static_cast<std::size_t>(locked.Pitch),
                    rowBytes);
    texture->UnlockRect(0);
    return image;
}

TerrainImage Terrain::readImageTexels(const std::string& file) {
    Display* display = terrainDisplay();
    IDirect3DDevice9* device = display ? display->getDevice() : nullptr;
    if (!device)
        return {};
    IDirect3DTexture9* texture = nullptr;
    D3DXIMAGE_INFO info{};
    // With default sizes D3DX rounds each edge up to a power of two, and without a filter it
    // leaves the source unscaled in the top left corner: a 100 x 100 file gives a 128 x 128 level
    // 0. info holds the file's own size, so the padding is not copied.
    const HRESULT result = D3DXCreateTextureFromFileExA(
        device, file.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
        D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, &info, nullptr, &texture);
    TerrainImage image;
    if (SUCCEEDED(result) && info.Width != 0 && info.Height != 0 && info.Format == D3DFMT_A8R8G8B8 &&
        info.Width <= largestImageEdge && info.Height <= largestImageEdge)
        image = texelsOfTexture(texture, info.Width, info.Height);
    if (texture)
        texture->Release();
    return image;
}

// Frees the old grid before testing the input, so that a false result leaves no grid rather than a
// stale one. The first pass places every vertex; the second reads the neighbours' positions,
// including those below and to the right, and so cannot be merged into it.
bool Terrain::buildGrid(const TerrainImage& heightMap, const TerrainImage* const blendMaps[4]) {
    freeGrid();
    const std::uint32_t w = heightMap.width, h = heightMap.height;
    // Two columns and two rows are the least that form a cell. The averages below depend on it: it
    // gives each vertex at least one face and one horizontal edge, so neither count they divide by
    // is zero.
    if (w < 2 || h < 2 || w > largestImageEdge || h > largestImageEdge)
        return false;
    const std::size_t count = static_cast<std::size_t>(w) * h;
    for (int m = 0; m < 4; ++m)
        if (!blendMaps[m] || blendMaps[m]->width != w || blendMaps[m]->height != h ||
            blendMaps[m]->texels.size() < count * 4)
            return false;
    if (heightMap.texels.size() < count * 4)
        return false;
    width = w;
    height = h;
    vertices = std::make_unique<TerrainVertex[]>(count);
    TerrainVertex* grid = vertices.get();
    // Red is the third byte of each texel.
    for (std::uint32_t r = 0; r < h; ++r)
        for (std::uint32_t k = 0; k < w; ++k) {
            const std::size_t i = k + static_cast<std::size_t>(w) * r;
            TerrainVertex& vertex = grid[i];
            // With the constructor's scale, a red value of 10 at column 3, row 2 puts the vertex
            // at position + (24, 1280, 16).
            vertex.position = addVectors(position, Vector3(scale.x * static_cast<float>(k),
                                                           scale.y * static_cast<float>(heightMap.texels[4 * i + 2]),
                                                           scale.z * static_cast<float>(r)));
            vertex.u = diffuseScale * static_cast<float>(k);
            vertex.v = diffuseScale * static_cast<float>(r);
            float* weight = vertex.weights;
            for (int m = 0; m < 4; ++m)
                weight[m] = static_cast<float>(blendMaps[m]->texels[4 * i + 2]) / 255.0f;
            // A higher bias sharpens the border between layers. Reds of 204 and 153 give 0.8 and
            // 0.6; bias 4 makes them 1 and 0.316, and the last step about 0.953 and 0.302. A texel
            // that is black in all four maps keeps four zero weights.
            normaliseTerrainWeights(weight);
            raiseTerrainWeights(weight, blendBias);
            normaliseTerrainWeights(weight);
        }
    const auto at = [&](std::uint32_t r, std::uint32_t k) { return grid[k + static_cast<std::size_t>(w) * r].position; };
    for (std::uint32_t r = 0; r < h; ++r)
        for (std::uint32_t k = 0; k < w; ++k) {
            TerrainVertex& vertex = grid[k + static_cast<std::size_t>(w) * r];
            const Vector3 p = vertex.position;
            const bool up = r > 0, down = r + 1 < h, left = k > 0, right = k + 1 < w;
            const Vector3 toUp = up ? subtractVectors(at(r - 1, k), p) : Vector3();
            const Vector3 toDown = down ? subtractVectors(at(r + 1, k), p) : Vector3();
            const Vector3 toLeft = left ? subtractVectors(at(r, k - 1), p) : Vector3();
            const Vector3 toRight = right ? subtractVectors(at(r, k + 1), p) : Vector3();
            Vector3 normal;
            int faces = 0;
            const auto addFace = [&](bool present, const Vector3& a, const Vector3& b) {
                if (!present)
                    return;
                normal = addVectors(normal, normaliseVector(crossVectors(a, b)));
                ++faces;
            };
            // The pairs go round the vertex in one rotational sense, so that on level ground all
            // the products point the same way; swapping one pair would make its face cancel
            // another. A corner vertex gets one face, a border vertex two and an inner vertex
            // four.
            addFace(up && left, toUp, toLeft);
            addFace(down && left, toLeft, toDown);
            addFace(down && right, toDown, toRight);
            addFace(up && right, toRight, toUp);
            vertex.surfaceNormal = normaliseVector(scaleVector(normal, 1.0f / static_cast<float>(faces)));
            // Starting from the x axis makes the result lean towards the column direction. The
            // left edge is negated so that, like the right one, it points towards larger k.
            Vector3 tangent(1.0f, 0.0f, 0.0f);
            int edges = 0;
            if (left) {
                tangent = addVectors(tangent, normaliseVector(scaleVector(toLeft, -1.0f)));
                ++edges;
            }
            if (right) {
                tangent = addVectors(tangent, normaliseVector(toRight));
                ++edges;
            }
            vertex.uDirection = normaliseVector(scaleVector(tangent, 1.0f / static_cast<float>(edges)));
            // With u along +x and the normal along +y this order gives +z, the way r and v grow;
            // swapping the operands would turn it round.
            vertex.vDirection = normaliseVector(crossVectors(vertex.uDirection, vertex.surfaceNormal));
        }
    return true;
}

std::vector<std::uint32_t> Terrain::gridIndices(std::uint32_t columns, std::uint32_t rows) {
    // Six entries per vertex as the buffer's size; only the cells' six per cell are drawn, the rest stay zero.
    std::vector<std::uint32_t> indices(static_cast<std::size_t>(columns) * rows * 6, 0);
    std::size_t next = 0;
    for (std::uint32_t r = 0; r + 1 < rows; ++r)
        for (std::uint32_t k = 0; k + 1 < columns; ++k) {
            // With 3 columns and 2 rows the first cell is 0, 1, 3 and 3, 1, 4, the second 1, 2, 4
            // and 4, 2, 5, which fills 12 of the 36 entries. Both triangles of a cell wind the
            // same way and share the edge from top + 1 to bottom.
            const std::uint32_t top = k + columns * r, bottom = k + columns * (r + 1);
            const std::uint32_t cell[6] = {top, top + 1, bottom, bottom, top + 1, bottom + 1};
            std::memcpy(indices.data() + next, cell, sizeof cell);
            next += 6;
        }
    return indices;
}

// An unreadable image comes back as 0 x 0 and makes buildGrid refuse, so it needs no test of its
// own here. ready is not updated: run checkReady afterwards, as readXml does.
void Terrain::rebuild() {
    freeGrid();
    const TerrainImage heightMap = readImageTexels(heightMapFile);
    TerrainImage blends[4];
    for (int m = 0; m < 4; ++m)
        blends[m] = readImageTexels(blendMapFiles[m]);
    const TerrainImage* const blendMaps[4] = {&blends[0], &blends[1], &blends[2], &blends[3]};
    if (!buildGrid(heightMap, blendMaps))
        return;
    Display* display = terrainDisplay();
    if (!display)
        return;
    // Both sizes stay far inside 32 bits: the images are at most largestImageEdge on each side.
    const std::size_t count = static_cast<std::size_t>(width) * height;
    const std::size_t vertexBytes = count * sizeof(TerrainVertex);
    vertexBuffer = new VertexBuffer(display, static_cast<std::uint32_t>(vertexBytes));
    if (vertexBuffer->getBuffer())
        vertexBuffer->setData(vertices.get(), static_cast<std::uint32_t>(vertexBytes));
    const std::vector<std::uint32_t> indices = gridIndices(width, height);
    indexBuffer = new IndexBuffer(display, static_cast<std::uint32_t>(indices.size()));
    if (indexBuffer->getBuffer())
        indexBuffer->setData(indices.data(), static_cast<std::uint32_t>(indices.size()));
}

// One unloaded texture, or one constant that is not valid, is enough to keep the terrain undrawn.
// Run it again after a change to the textures or buffers, since the passes test only the stored
// flag.
void Terrain::checkReady() {
    bool loaded = vertexShader.isLoaded() && pixelShader.isLoaded() && vertexDeclaration.valid;
    for (const TextureHandle& texture : textures)
        loaded = loaded && texture.isLoaded();
    for (const ShaderConstant& constant : constants)
        loaded = loaded && constant.isValid();
    ready = loaded && vertexBuffer && vertexBuffer->getBuffer() && indexBuffer && indexBuffer->getBuffer();
}

void Terrain::writeXml(TiXmlElement& element) const {
    writeCommonXml(element);
    writeStringAttribute(element, "tex_height", heightMapFile);
    for (int m = 0; m < 4; ++m)
        writeStringAttribute(element, ("tex_blend" + std::to_string(m + 1)).c_str(), blendMapFiles[m]);
    for (int t = 0; t < textureCount; ++t)
        writeStringAttribute(element, textureAttributes[t], textures[t].getName());
    writeFloatAttribute(element, "diffuse_scale", diffuseScale);
    writeFloatAttribute(element, "blend_bias", blendBias);
    writeFloatAttribute(element, "detailRange", detailRange);
    writeFloatAttribute(element, "detailScale", detailScale);
    writeStringAttribute(element, "lightMapObjectName", lightMapObjectName);
}

void Terrain::readXml(const TiXmlElement& element) {
    readCommonXml(element);
    // Without a grid a rebuild is due even when no attribute changed, so a build that failed, say
    // for an absent image, is tried again at the next read.
    bool due = !vertices;
    const auto readFile = [&](const char* name, std::string& stored) {
        std::string text;
        if (readStringAttribute(element, name, text) && text != stored) {
            stored = text;
            due = true;
        }
    };
    readFile("tex_height", heightMapFile);
    for (int m = 0; m < 4; ++m)
        readFile(("tex_blend" + std::to_string(m + 1)).c_str(), blendMapFiles[m]);
    GameGraphicsResources* graphics = GameGraphicsResources::instance;
    for (int t = 0; t < textureCount; ++t) {
        std::string file;
        if (readStringAttribute(element, textureAttributes[t], file))
            textures[t] = graphics ? graphics->textures->getTextureForString(file) : TextureHandle();
    }
    // Both values are baked into the vertices, one into u and v, the other into the weights, so a
    // change needs a new grid. An equal value does not, which spares reading five images again.
    for (auto [name, field] : {std::pair{"diffuse_scale", &diffuseScale}, std::pair{"blend_bias", &blendBias}}) {
        float value = *field;
        if (readFloatAttribute(element, name, value) && value != *field) {
            *field = value;
            due = true;
        }
    }
    readFloatAttribute(element, "detailRange", detailRange);
    readFloatAttribute(element, "detailScale", detailScale);
    readStringAttribute(element, "lightMapObjectName", lightMapObjectName);
    if (due)
        rebuild();
    checkReady();
}

// Device state is touched only after the checks, and ready already implies that both buffers
// exist. No shader is bound here, which lets the colour and depth passes share it.
bool Terrain::bindGrid() const {
    Display* display = terrainDisplay();
    IDirect3DDevice9* device = vertexDeclaration.device;
    if (!ready || !display || !device)
        return false;
    device->SetVertexDeclaration(vertexDeclaration.declaration);
    display->setVertexBuffer(vertexBuffer, sizeof(TerrainVertex));
    display->setIndexBuffer(indexBuffer);
    return true;
}

// Call only after bindGrid returned true, as display and device are not tested again. A grid of 3
// columns and 2 rows draws 2 * 2 * 1 = 4 triangles, or 12 indices, so the zero padding is never
// reached.
void Terrain::drawGrid() const {
    vertexDeclaration.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, width * height, 0,
                                                   2 * (width - 1) * (height - 1));
    // The display keeps no reference to the grid's buffers between draws.
    Display* display = terrainDisplay();
    display->setVertexBuffer(nullptr, 0);
    display->setIndexBuffer(nullptr);
}

void Terrain::render(Camera3D* camera) {
    if (!ready || !terrainDisplay() || !vertexDeclaration.device)
        return;
    bindPixelShader(pixelShader);
    bindVertexShader(vertexShader);
    if (!bindGrid())
        return;
    applyLightMap(findFirstLightMap(manager),
                  LightMapConstants{&constants[texLightMap], &constants[lightMapPos], &constants[lightMapAxisX],
                                    &constants[lightMapAxisZ], &constants[lightMapScaleX], &constants[lightMapScaleZ]});
    constants[cameraTransform].setMatrix(camera->getViewProjection());
    // The Texture enum runs in the same order as the first seven entries of Constant; that is what
    // makes texDiffuse1 + t the sampler for textures[t].
    for (int t = 0; t < textureCount; ++t)
        constants[texDiffuse1 + t].setTexture(textures[t]);
    if (const GameScene* scene = GameScene::instance) {
        constants[lightPosition].setVector4(scene->lightPosition.x, scene->lightPosition.y, scene->lightPosition.z,
                                            1.0f);
        constants[lightColor].setVector4(scene->lightColor.r, scene->lightColor.g, scene->lightColor.b,
                                         scene->lightColor.a);
        constants[sceneAmbient].setVector4(scene->sceneAmbient.r, scene->sceneAmbient.g, scene->sceneAmbient.b,
                                           scene->sceneAmbient.a);
    }
    constants[detailRangeConstant].setFloat(detailRange);
    constants[detailScaleConstant].setFloat(detailScale);
    drawGrid();
}

void Terrain::renderDepth(Camera3D* camera, GameSceneShader_Depth* shader) {
    if (!bindGrid())
        return;
    shader->transform.setMatrix(camera->getViewProjection());
    drawGrid();
}

} // namespace Game
