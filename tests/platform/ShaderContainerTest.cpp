/*
 * Tests shader containers, which hold a shader's kind, its constants with their registers, and its
 * body as one block of bytes. The cases start from one small valid container, write it to bytes
 * and either read it back or spoil it first and expect a refusal. The last test goes on to the
 * D3DX constant table built from such bytes and uses a recording device to see which registers a
 * call sets.
 */
#include "platform/d3d9/shader_container.h"
#include "platform/d3dx9.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using platform::d3d9::ShaderContainer;
using platform::d3d9::ShaderKind;

// The valid container the tests begin with: "Transform" takes float registers 0 to 3, and
// "Texture" takes sampler 2. The variants below change these entries by position, so their order
// matters.
ShaderContainer vertexShader() {
    return {
        ShaderKind::vertex,
        {{"Transform", platform::d3d9::registerSetFloat4, 0, 4}, {"Texture", platform::d3d9::registerSetSampler, 2, 1}},
        "void main() {}\n"};
}

TEST(ShaderContainerTest, WrittenContainersReadBack) {
    const std::vector<unsigned char> bytes = platform::d3d9::writeShaderContainer(vertexShader());
    const auto read = platform::d3d9::parseShaderContainer(bytes.data(), bytes.size());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, ShaderKind::vertex);
    ASSERT_EQ(read->constants.size(), 2u);
    EXPECT_EQ(read->constants[0].name, "Transform");
    EXPECT_EQ(read->constants[1].registerIndex, 2u);
    EXPECT_EQ(read->body, "void main() {}\n");
    // This call gets no length, only a pointer, so it has to work out the size from the bytes
    // themselves.
    EXPECT_EQ(D3DXGetShaderSize(reinterpret_cast<const DWORD*>(bytes.data())), bytes.size());
}

// One way to spoil a container: a name that becomes part of the test's name, and a change applied
// before writing. GoogleTest allows only letters, digits and underscores in such names.
struct Variant {
    const char* name;
    std::function<void(ShaderContainer&)> change;
};

class ShaderContainerVariantTest : public ::testing::TestWithParam<Variant> {};

// The writer turns the spoiled container into bytes without refusing it, so the checks tested here
// are those of the parser.
TEST_P(ShaderContainerVariantTest, IsRefused) {
    ShaderContainer container = vertexShader();
    GetParam().change(container);
    const std::vector<unsigned char> bytes = platform::d3d9::writeShaderContainer(container);
    EXPECT_FALSE(platform::d3d9::parseShaderContainer(bytes.data(), bytes.size()));
}

// The register limits follow from start plus count. Four registers from 253 reach 256, one past
// the last vertex register, 255. Samplers run from 0 to 15, so 16 is the first that is refused.
INSTANTIATE_TEST_SUITE_P(
    Variants, ShaderContainerVariantTest,
    ::testing::Values(Variant{"UnknownKind", [](ShaderContainer& c) { c.kind = static_cast<ShaderKind>(3); }},
                      Variant{"EmptyBody", [](ShaderContainer& c) { c.body.clear(); }},
                      Variant{"ZeroInBody", [](ShaderContainer& c) { c.body += '\0'; }},
                      Variant{"DuplicateName", [](ShaderContainer& c) { c.constants[1].name = "Transform"; }},
                      Variant{"NameNotAnIdentifier", [](ShaderContainer& c) { c.constants[0].name = "1x"; }},
                      Variant{"EmptyName", [](ShaderContainer& c) { c.constants[0].name.clear(); }},
                      Variant{"RegistersPastTheVertexFile",
                              [](ShaderContainer& c) { c.constants[0].registerIndex = 253; }},
                      Variant{"RegistersPastThePixelFile",
                              [](ShaderContainer& c) {
                                  // Registers 221 to 224 would still fit a vertex shader. The kind
                                  // is changed as well because a pixel shader's float registers
                                  // end at 223.
                                  c.kind = ShaderKind::pixel;
                                  c.constants[0].registerIndex = 221;
                              }},
                      Variant{"SamplerPastSixteen", [](ShaderContainer& c) { c.constants[1].registerIndex = 16; }},
                      Variant{"NoRegisters", [](ShaderContainer& c) { c.constants[0].registerCount = 0; }},
                      Variant{"IntegerRegisters", [](ShaderContainer& c) { c.constants[0].registerSet = 1; }}),
    [](const ::testing::TestParamInfo<Variant>& info) { return info.param.name; });

TEST(ShaderContainerTest, ASizeThatDisagreesWithTheBytesIsRefused) {
    std::vector<unsigned char> bytes = platform::d3d9::writeShaderContainer(vertexShader());
    // Covers each shorter length, including 0, where there is not even a header to read.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        const std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(platform::d3d9::parseShaderContainer(cut.data(), cut.size())) << "cut to " << length;
    }
    // One byte too many is refused as well, so the size must match exactly and not merely be large
    // enough.
    bytes.push_back(0);
    EXPECT_FALSE(platform::d3d9::parseShaderContainer(bytes.data(), bytes.size()));
    // With its first byte changed the data is no longer recognised as a shader, and the size is
    // given as 0.
    bytes[0] = 'X';
    EXPECT_EQ(D3DXGetShaderSize(reinterpret_cast<const DWORD*>(bytes.data())), 0u);
}

TEST(ConstantTableTest, SetsRowsOfFloatRegistersAndFindsSamplers) {
    const std::vector<unsigned char> bytes = platform::d3d9::writeShaderContainer(vertexShader());
    ID3DXConstantTable* table = nullptr;
    ASSERT_EQ(D3DXGetShaderConstantTable(reinterpret_cast<const DWORD*>(bytes.data()), &table), D3D_OK);
    const D3DXHANDLE transform = table->GetConstantByName(nullptr, "Transform");
    const D3DXHANDLE texture = table->GetConstantByName(nullptr, "Texture");
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(table->GetConstantByName(nullptr, "Missing"), nullptr);
    EXPECT_EQ(table->GetSamplerIndex(texture), 2u);
    // A constant that is not a sampler has no sampler index. The result is -1 as an unsigned
    // number, which a caller must check before using it as a stage.
    EXPECT_EQ(table->GetSamplerIndex(transform), static_cast<UINT>(-1));

    // A device that records the vertex registers it is given.
    struct RecordingDevice final : IDirect3DDevice9 {
        // The device lives on the test's stack, so its reference calls return a fixed number and
        // never delete it.
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT TestCooperativeLevel() override { return D3D_OK; }
        HRESULT GetDeviceCaps(D3DCAPS9*) override { return D3D_OK; }
        HRESULT Reset(D3DPRESENT_PARAMETERS*) override { return D3D_OK; }
        HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override { return D3D_OK; }
        HRESULT GetRenderTarget(DWORD, IDirect3DSurface9**) override { return D3D_OK; }
        HRESULT SetRenderTarget(DWORD, IDirect3DSurface9*) override { return D3D_OK; }
        HRESULT GetDepthStencilSurface(IDirect3DSurface9**) override { return D3D_OK; }
        HRESULT SetDepthStencilSurface(IDirect3DSurface9*) override { return D3D_OK; }
        HRESULT BeginScene() override { return D3D_OK; }
        HRESULT EndScene() override { return D3D_OK; }
        HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return D3D_OK; }
        HRESULT SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return D3D_OK; }
        HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return D3D_OK; }
        HRESULT SetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD) override { return D3D_OK; }
        HRESULT GetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD*) override { return D3D_OK; }
        HRESULT SetStreamSource(UINT, IDirect3DVertexBuffer9*, UINT, UINT) override { return D3D_OK; }
        HRESULT SetIndices(IDirect3DIndexBuffer9*) override { return D3D_OK; }
        BOOL ShowCursor(BOOL) override { return FALSE; }
        HRESULT SetVertexShaderConstantF(UINT start, const float* values, UINT count) override {
            this->start = start;
            // The count is in registers of four floats each, so a matrix of four registers gives
            // 16 floats. They are copied because the caller's array need not outlive the call.
            registers.assign(values, values + count * 4);
            return D3D_OK;
        }
        UINT start = 0;
        std::vector<float> registers;
    } device;

    D3DXMATRIX matrix;
    // Sixteen different numbers in order, so that swapped rows and columns would show up in the
    // comparison.
    for (int i = 0; i < 16; ++i)
        matrix.m[i] = static_cast<float>(i);
    ASSERT_EQ(table->SetMatrix(&device, transform, &matrix), D3D_OK);
    EXPECT_EQ(device.start, 0u);
    EXPECT_EQ(device.registers, std::vector<float>(matrix.m, matrix.m + 16)); // rows as given, no transpose
    // A single float fills one whole register, with zeros after it. Only that register is sent,
    // although the constant covers four.
    ASSERT_EQ(table->SetFloat(&device, transform, 2.5f), D3D_OK);
    EXPECT_EQ(device.registers, (std::vector<float>{2.5f, 0, 0, 0}));
    // A sampler has no float registers to take a matrix, so the call is refused.
    EXPECT_EQ(table->SetMatrix(&device, texture, &matrix), D3DERR_INVALIDCALL);
    // Gives back the reference that came with the table when it was created from the bytes.
    table->Release();
}

} // namespace
