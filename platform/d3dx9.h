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

// What the Ex loader tells of the file it read.
enum D3DXIMAGE_FILEFORMAT : DWORD {
    D3DXIFF_BMP = 0,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
};

struct D3DXIMAGE_INFO {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format; // the source's: its DDS format, or A8R8G8B8, X8R8G8B8 or R8G8B8 after an image's channels
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

struct PALETTEENTRY {
    unsigned char peRed, peGreen, peBlue, peFlags;
};

constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr DWORD D3DX_FILTER_NONE = 1;

// A 2D texture from a DDS, BMP, TGA or PNG file, converted to 32-bit texels: format A8R8G8B8 or X8R8G8B8
// (D3DFMT_UNKNOWN or D3DX_DEFAULT: A8R8G8B8 when the source has alpha); width and height 0 or D3DX_DEFAULT take
// the source's, and every size is clamped to the device's largest texture. A texture of another size than its
// source gets the source's top-left corner with D3DX_FILTER_NONE (the rest zero), nearest texels otherwise. Mip
// levels 0 or D3DX_DEFAULT: the full chain, built from level 0 (box-filtered; with the mip filter
// D3DX_FILTER_NONE each level is level 0's top-left corner). Texels equal to a colour key other than 0 become
// transparent black. Info, when asked for, describes the source, not the texture; the palette is not used. An
// image file larger than the device's largest texture is refused; a DDS file is clamped.
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, LPCSTR file, UINT width, UINT height, UINT mipLevels,
                                     DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                     D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                     IDirect3DTexture9** texture);

constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);
