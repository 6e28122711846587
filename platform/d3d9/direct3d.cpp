/*
 * Provides the entry point of Direct3D 9 and the adapter object behind it. Direct3DCreate9 goes
 * through a replaceable factory, which by default makes a Direct3D object. That object checks its
 * arguments, answers from the OpenGL caps and the format table, and hands device creation to
 * Device::create.
 */
#include "platform/d3d9.h"
#include "platform/d3d9/device.h"
#include "platform/d3d9/formats.h"
#include "platform/d3d9/gl_caps.h"
#include "platform/ref_counted.h"

namespace {

class Direct3D final : public platform::RefCounted<IDirect3D9> {
public:
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
        if (!caps || adapter != D3DADAPTER_DEFAULT || type != D3DDEVTYPE_HAL)
            return D3DERR_INVALIDCALL;
        return platform::d3d9::adapterCaps(*caps) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD, D3DPRESENT_PARAMETERS* parameters,
                         IDirect3DDevice9** device) override {
        // The out pointer is cleared before the other arguments are checked, so a refused call
        // leaves null in it.
        if (!device)
            return D3DERR_INVALIDCALL;
        *device = nullptr;
        if (!parameters || adapter != D3DADAPTER_DEFAULT || type != D3DDEVTYPE_HAL)
            return D3DERR_INVALIDCALL;
        return platform::d3d9::Device::create(focusWindow, *parameters, device);
    }

    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL,
                                       D3DMULTISAMPLE_TYPE samples, DWORD* qualityLevels) override {
        // Zeroed ahead of the checks, so every failure reports no quality levels.
        if (qualityLevels)
            *qualityLevels = 0;
        const platform::d3d9::FormatInfo* info = platform::d3d9::findFormat(format);
        if (adapter != D3DADAPTER_DEFAULT || type != D3DDEVTYPE_HAL || !info ||
            !(info->renderTarget || info->depthStencil))
            return D3DERR_INVALIDCALL;
        // With a limit of 8, counts 2 to 8 pass while 1 and 9 are refused. A limit of 0 leaves
        // only D3DMULTISAMPLE_NONE.
        if (samples != D3DMULTISAMPLE_NONE && (samples < 2 || samples > platform::d3d9::adapterMaxSamples()))
            return D3DERR_NOTAVAILABLE;
        if (qualityLevels)
            *qualityLevels = 1;
        return D3D_OK;
    }

private:
    ~Direct3D() override = default;
};

// Null for any SDK version other than the one compiled against.
IDirect3D9* createOpenGlDirect3D(UINT sdkVersion) {
    return sdkVersion == D3D_SDK_VERSION ? new Direct3D : nullptr;
}

platform::Direct3DFactory factory = &createOpenGlDirect3D;

} // namespace

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    return factory(sdkVersion);
}

namespace platform {

// A null replacement restores the OpenGL factory, so the pointer Direct3DCreate9 calls is not
// null.
void setDirect3DFactory(Direct3DFactory replacement) {
    factory = replacement ? replacement : &createOpenGlDirect3D;
}

} // namespace platform
