/*
 * Creates vertex and pixel shaders from compiled files and binds them to the device. Both kinds
 * run through the same templates: an entry's load calls loadShader, shaderProblem does the steps
 * and names the first that fails, and unloadShader clears whatever was made. The device travels as
 * the entry's untyped context, so the managers must be given an IDirect3DDevice9 pointer there.
 */
#include "framework/Resources/ShaderManager.h"
#include "framework/Core/DiskFile.h"
#include "framework/Resources/LoadReport.h"
#include "platform/d3dx9.h"

#include <type_traits>

namespace Game {
namespace {

// A shader container holds one shader's source and constants.
constexpr std::uint64_t largestShaderFile = std::uint64_t{4} << 20;

// The two overloads differ in the type of the last argument, so shaderProblem picks the right
// device call from the type of entry.data.
HRESULT createShader(IDirect3DDevice9* device, const DWORD* code, IDirect3DVertexShader9** shader) {
    return device->CreateVertexShader(code, shader);
}

HRESULT createShader(IDirect3DDevice9* device, const DWORD* code, IDirect3DPixelShader9** shader) {
    return device->CreatePixelShader(code, shader);
}

template <class Shader> void unloadShader(ResourceEntry<Shader*>& entry) {
    if (entry.data)
        entry.data->Release();
    if (entry.extra)
        entry.extra->Release();
    // The entry's destructor unloads again after any earlier unload; null pointers keep that from
    // releasing an object twice.
    entry.data = nullptr;
    entry.extra = nullptr;
    entry.loaded = false;
}

// Why the shader could not be made from the file; "" when it was.
template <class Shader> std::string shaderProblem(ResourceEntry<Shader*>& entry, IDirect3DDevice9* device) {
    DiskFile file(largestShaderFile);
    file.load(entry.name);
    if (!file.isValid()) {
        // An empty answer means the file itself can be opened, which leaves the size limit of 4 <<
        // 20 = 4194304 bytes as the reason.
        const std::string problem = fileOpenProblem(entry.name);
        return problem.empty() ? "the file is larger than a shader can be" : problem;
    }
    // The code carries its own size; a file shorter than that would be read past its end.
    const auto* code = reinterpret_cast<const DWORD*>(file.getData());
    if (file.getSize() < D3DXSHADER_HEADER_SIZE || D3DXGetShaderSize(code) > file.getSize())
        return "the file is shorter than its shader";
    if (FAILED(createShader(device, code, &entry.data)) || !entry.data)
        return "the shader does not compile (the compiler's log is above)";
    // A shader without its table counts as a failure, because constantOf uses the table of a
    // loaded entry without testing it. The shader made just above is then still in entry.data, and
    // loadShader releases it.
    if (FAILED(D3DXGetShaderConstantTable(code, &entry.extra)) || !entry.extra)
        return "the shader's constant table cannot be read";
    return {};
}

// The file is read whole and handed to the device; the code is not kept.
template <class Shader> void loadShader(ResourceEntry<Shader*>& entry) {
    unloadShader(entry);
    auto* device = static_cast<IDirect3DDevice9*>(entry.context);
    // The entry stays not loaded and no failure is reported for the file, which is not the cause.
    if (!device)
        return;
    const std::string problem = shaderProblem(entry, device);
    entry.loaded = problem.empty();
    if (entry.loaded)
        return;
    unloadShader(entry);
    reportLoadFailure(entry.name, problem);
}

template <class Shader> void bindShader(const ResourceHandle<Shader*>& handle) {
    if (!handle.isLoaded())
        return;
    // The device cannot be null here: loadShader leaves an entry not loaded when it has none.
    auto* device = static_cast<IDirect3DDevice9*>(handle.getEntry()->context);
    if constexpr (std::is_same_v<Shader, IDirect3DVertexShader9>)
        device->SetVertexShader(handle.getData());
    else
        device->SetPixelShader(handle.getData());
}

} // namespace

template <> void ResourceEntry<IDirect3DVertexShader9*>::load() {
    loadShader(*this);
}

template <> void ResourceEntry<IDirect3DVertexShader9*>::unload() {
    unloadShader(*this);
}

template <> void ResourceEntry<IDirect3DPixelShader9*>::load() {
    loadShader(*this);
}

template <> void ResourceEntry<IDirect3DPixelShader9*>::unload() {
    unloadShader(*this);
}

VertexShaderHandle VertexShaderManager::getShader(const char* name) {
    // A null name becomes the empty one, since std::string cannot be built from a null pointer.
    VertexShaderHandle handle(this, name ? name : "");
    return handle;
}

PixelShaderHandle PixelShaderManager::getShader(const char* name) {
    PixelShaderHandle handle(this, name ? name : "");
    return handle;
}

void bindVertexShader(const VertexShaderHandle& shader) {
    bindShader(shader);
}
void bindPixelShader(const PixelShaderHandle& shader) {
    bindShader(shader);
}

} // namespace Game
