#pragma once
// D3DX on this platform layer: textures and cube textures from DDS, BMP, TGA and PNG files, and the constant
// tables of shader containers (docs/formats.md).
#include "platform/d3d9.h"

using D3DXHANDLE = const char*;

struct D3DXMATRIX {
    float m[16]; // row by row
};

struct D3DXVECTOR4 {
    float x, y, z, w;
};

enum D3DXREGISTER_SET : DWORD {
    D3DXRS_BOOL = 0,
    D3DXRS_INT4 = 1,
    D3DXRS_FLOAT4 = 2,
    D3DXRS_SAMPLER = 3,
};

struct D3DXCONSTANTTABLE_DESC {
    LPCSTR Creator;
    DWORD Version;
    UINT Constants;
};

struct ID3DXConstantTable : IUnknown {
    virtual HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* desc) = 0;
    // Constants are found by name at the top level (constant null); null when the table has no such name.
    virtual D3DXHANDLE GetConstantByName(D3DXHANDLE constant, LPCSTR name) = 0;
    // A float-vector constant's registers, row i of the matrix into register i, as given (no transpose).
    virtual HRESULT SetMatrix(IDirect3DDevice9* device, D3DXHANDLE constant, const D3DXMATRIX* matrix) = 0;
    virtual HRESULT SetVector(IDirect3DDevice9* device, D3DXHANDLE constant, const D3DXVECTOR4* vector) = 0;
    // The register becomes (value, 0, 0, 0).
    virtual HRESULT SetFloat(IDirect3DDevice9* device, D3DXHANDLE constant, float value) = 0;
    // The sampler register of a sampler constant; (UINT)-1 for any other handle.
    virtual UINT GetSamplerIndex(D3DXHANDLE constant) = 0;
};

// The size in bytes that a shader container declares; reads its first 8 bytes (magic and size), 0 when they
// are not a container's.
UINT D3DXGetShaderSize(const DWORD* function);
constexpr UINT D3DXSHADER_HEADER_SIZE = 8;

HRESULT D3DXGetShaderConstantTable(const DWORD* function, ID3DXConstantTable** table);

// The file's format as the texture's (DXT and uncompressed 32-bit DDS keep theirs; BMP, TGA and PNG become
// A8R8G8B8 with an alpha channel, X8R8G8B8 without); DDS files bring their own levels, the others get the
// full chain. Managed pool: the texture survives a Reset.
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, LPCSTR file, IDirect3DTexture9** texture);
// A DDS cube map with all six faces.
HRESULT D3DXCreateCubeTextureFromFileA(IDirect3DDevice9* device, LPCSTR file, IDirect3DCubeTexture9** texture);

constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);
