/*
 * Looks up a shader's constant by name and passes values to it through the constant table.
 * constantOf turns a loaded shader handle into a record of table, handle and device, and the set
 * methods use that record without touching the shader entry again. A record holds all three or
 * none, which is what isValid tests and what lets a failed lookup be used as a silent no-op.
 */
#include "framework/Resources/ShaderConstant.h"

#include <algorithm>
#include <utility>

namespace Game {
namespace {

// A function pointer builds the record because the constructor is private: the lambdas in the two
// static members may call it, this free template may not. A loaded shader entry has a constant
// table, so the table needs no test here; an unknown name gives a null handle, which the
// constructor turns into an invalid record.
template <class Shader>
ShaderConstant constantOf(const ResourceHandle<Shader*>& shader, const char* name,
                          ShaderConstant (*build)(ID3DXConstantTable*, D3DXHANDLE, IDirect3DDevice9*)) {
    if (!shader.isLoaded() || !name)
        return {};
    ID3DXConstantTable* table = shader.getConstantTable();
    return build(table, table->GetConstantByName(nullptr, name),
                 static_cast<IDirect3DDevice9*>(shader.getEntry()->context));
}

template <class Texture>
void bindToSampler(const ShaderConstant& constant, const ResourceHandle<Texture*>& texture) {
    if (!constant.isValid())
        return;
    const UINT sampler = constant.table->GetSamplerIndex(constant.handle);
    const ResourceEntry<Texture*>* entry = texture.getEntry();
    // Without a texture nothing is bound, so the sampler keeps what it had before.
    if (entry && entry->data && entry->context)
        static_cast<IDirect3DDevice9*>(entry->context)->SetTexture(sampler, entry->data);
}

} // namespace

// Members are set only when all three arguments exist, so the destructor releases exactly what was
// counted here.
ShaderConstant::ShaderConstant(ID3DXConstantTable* table, D3DXHANDLE handle, IDirect3DDevice9* device) {
    if (!table || !handle || !device)
        return;
    table->AddRef();
    device->AddRef();
    this->table = table;
    this->handle = handle;
    this->device = device;
}

ShaderConstant::ShaderConstant(const ShaderConstant& other) : ShaderConstant(other.table, other.handle, other.device) {}

ShaderConstant& ShaderConstant::operator=(const ShaderConstant& other) {
    if (this == &other)
        return *this;
    // The copy takes its references first; after the swaps it holds the old ones and releases them
    // as it goes out of scope.
    ShaderConstant copy(other);
    std::swap(table, copy.table);
    std::swap(handle, copy.handle);
    std::swap(device, copy.device);
    return *this;
}

ShaderConstant::~ShaderConstant() {
    if (table)
        table->Release();
    if (device)
        device->Release();
}

ShaderConstant ShaderConstant::fromVertexShader(const VertexShaderHandle& shader, const char* name) {
    return constantOf(shader, name, [](ID3DXConstantTable* t, D3DXHANDLE h, IDirect3DDevice9* d) {
        return ShaderConstant(t, h, d);
    });
}

ShaderConstant ShaderConstant::fromPixelShader(const PixelShaderHandle& shader, const char* name) {
    return constantOf(shader, name, [](ID3DXConstantTable* t, D3DXHANDLE h, IDirect3DDevice9* d) {
        return ShaderConstant(t, h, d);
    });
}

void ShaderConstant::setMatrix(const Matrix4& matrix) const {
    if (!isValid())
        return;
    D3DXMATRIX rows;
    std::copy(matrix.m, matrix.m + 16, rows.m);
    table->SetMatrix(device, handle, &rows);
}

void ShaderConstant::setVector4(float x, float y, float z, float w) const {
    if (!isValid())
        return;
    const D3DXVECTOR4 vector{x, y, z, w};
    table->SetVector(device, handle, &vector);
}

void ShaderConstant::setVector3(const Vector3& v) const { setVector4(v.x, v.y, v.z, 1.0f); }
void ShaderConstant::setVector2(const Vector2& v) const { setVector4(v.x, v.y, 0.0f, 1.0f); }

void ShaderConstant::setFloat(float value) const {
    if (isValid())
        table->SetFloat(device, handle, value);
}

void ShaderConstant::setTexture(const TextureHandle& texture) const { bindToSampler(*this, texture); }
void ShaderConstant::setCubeTexture(const CubeTextureHandle& texture) const { bindToSampler(*this, texture); }

UINT ShaderConstant::getSamplerIndex() const {
    // An invalid record gives 0xFFFFFFFF, because 0 is a real sampler number.
    return isValid() ? table->GetSamplerIndex(handle) : static_cast<UINT>(-1);
}

} // namespace Game
