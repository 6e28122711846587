/*
 * Serves the constants of a parsed shader container as a D3DX constant table. A caller looks up a
 * name, receives a handle and passes it back to set registers or to ask for a sampler's index. The
 * setters arrange their values as whole registers of four floats and share one path, which checks
 * the handle and chooses the vertex or pixel shader call by the container's kind.
 */
#include "platform/d3d9/shader_container.h"
#include "platform/d3dx9.h"
#include "platform/ref_counted.h"

#include <cstring>

namespace {

using platform::d3d9::ShaderConstantRecord;
using platform::d3d9::ShaderContainer;
using platform::d3d9::ShaderKind;

class ConstantTable final : public platform::RefCounted<ID3DXConstantTable> {
public:
    explicit ConstantTable(ShaderContainer container) : shader(std::move(container)) {}

    // The version is the shader model 3.0 token whatever the container holds: high word 0xFFFE for
    // a vertex shader, 0xFFFF for a pixel shader.
    HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* desc) override {
        if (!desc)
            return D3DERR_INVALIDCALL;
        *desc = {"Korvalde shader packer", shader.kind == ShaderKind::vertex ? 0xFFFE0300u : 0xFFFF0300u,
                 static_cast<UINT>(shader.constants.size())};
        return D3D_OK;
    }

    D3DXHANDLE GetConstantByName(D3DXHANDLE constant, LPCSTR name) override {
        if (constant || !name)
            return nullptr;
        // Compares text, and the first record wins if a name occurs twice. The returned pointer is
        // the record's own storage, so it is valid only while this table lives.
        for (const ShaderConstantRecord& record : shader.constants)
            if (record.name == name)
                return record.name.c_str();
        return nullptr;
    }

    HRESULT SetMatrix(IDirect3DDevice9* device, D3DXHANDLE constant, const D3DXMATRIX* matrix) override {
        return matrix ? setFloats(device, constant, matrix->m, 4) : D3DERR_INVALIDCALL;
    }

    HRESULT SetVector(IDirect3DDevice9* device, D3DXHANDLE constant, const D3DXVECTOR4* vector) override {
        if (!vector)
            return D3DERR_INVALIDCALL;
        const float values[4] = {vector->x, vector->y, vector->z, vector->w};
        return setFloats(device, constant, values, 1);
    }

    HRESULT SetFloat(IDirect3DDevice9* device, D3DXHANDLE constant, float value) override {
        const float values[4] = {value, 0.0f, 0.0f, 0.0f};
        return setFloats(device, constant, values, 1);
    }

    UINT GetSamplerIndex(D3DXHANDLE constant) override {
        const ShaderConstantRecord* record = find(constant);
        return record && record->registerSet == platform::d3d9::registerSetSampler ? record->registerIndex
                                                                                   : static_cast<UINT>(-1);
    }

private:
    ~ConstantTable() override = default;

    // Handles are the addresses of the table's own names.
    const ShaderConstantRecord* find(D3DXHANDLE constant) const {
        // Compares addresses, not text: a string literal spelled like the constant finds nothing,
        // nor does a handle from another table. Null matches no record, since c_str() is never
        // null.
        for (const ShaderConstantRecord& record : shader.constants)
            if (record.name.c_str() == constant)
                return &record;
        return nullptr;
    }

    // Writes up to rows registers, no more than the constant has.
    HRESULT setFloats(IDirect3DDevice9* device, D3DXHANDLE constant, const float* values, UINT rows) {
        const ShaderConstantRecord* record = find(constant);
        if (!device || !record || record->registerSet != platform::d3d9::registerSetFloat4)
            return D3DERR_INVALIDCALL;
        // A four-row matrix given to a constant of three registers writes three rows, so the
        // register after them, which may belong to another constant, keeps its value.
        const UINT count = rows < record->registerCount ? rows : record->registerCount;
        return shader.kind == ShaderKind::vertex
                   ? device->SetVertexShaderConstantF(record->registerIndex, values, count)
                   : device->SetPixelShaderConstantF(record->registerIndex, values, count);
    }

    // The records must stay in place after construction: a short name can be stored inside its
    // string object, so moving a record would invalidate handles already given out.
    ShaderContainer shader;
};

} // namespace

UINT D3DXGetShaderSize(const DWORD* function) {
    return function ? platform::d3d9::declaredShaderContainerSize(reinterpret_cast<const unsigned char*>(function)) : 0;
}

HRESULT D3DXGetShaderConstantTable(const DWORD* function, ID3DXConstantTable** table) {
    if (!table)
        return D3DERR_INVALIDCALL;
    *table = nullptr;
    // The output is already null at this point, so a failed parse leaves the caller no stale
    // pointer.
    std::optional<ShaderContainer> container = platform::d3d9::parseShaderFunction(function);
    if (!container)
        return D3DXERR_INVALIDDATA;
    container->body.clear(); // the table needs the constants only
    *table = new ConstantTable(std::move(*container));
    return D3D_OK;
}
