#pragma once
// One named constant of a loaded shader: the record through which renderers set a matrix, a vector, a float
// or a texture sampler.
#include "framework/Math/Matrix4.h"
#include "framework/Math/Vector2.h"
#include "framework/Math/Vector3.h"
#include "framework/Resources/ShaderManager.h"
#include "framework/Resources/TextureManager.h"
#include "platform/d3dx9.h"

namespace Game {

// A plain record copied by value; each copy holds its own references on the table and the device.
class ShaderConstant {
public:
    ShaderConstant() = default;
    ShaderConstant(const ShaderConstant& other);
    ShaderConstant& operator=(const ShaderConstant& other);
    ~ShaderConstant();

    // Invalid for an unloaded handle, a null name or a name the shader lacks.
    static ShaderConstant fromVertexShader(const VertexShaderHandle& shader, const char* name);
    static ShaderConstant fromPixelShader(const PixelShaderHandle& shader, const char* name);

    bool isValid() const { return table && handle && device; }
    // The set operations do nothing on an invalid record.
    // The matrix as it is stored, row by row: register i receives row i.
    void setMatrix(const Matrix4& matrix) const;
    void setVector4(float x, float y, float z, float w) const;
    void setVector3(const Vector3& v) const; // w = 1
    void setVector2(const Vector2& v) const; // z = 0, w = 1
    void setFloat(float value) const;
    // SetTexture on the sampler of this constant, with the texture's own entry's device.
    void setTexture(const TextureHandle& texture) const;
    void setCubeTexture(const CubeTextureHandle& texture) const;
    UINT getSamplerIndex() const;

    ID3DXConstantTable* table = nullptr;
    D3DXHANDLE handle = nullptr;
    IDirect3DDevice9* device = nullptr;

private:
    ShaderConstant(ID3DXConstantTable* table, D3DXHANDLE handle, IDirect3DDevice9* device);
};

} // namespace Game
