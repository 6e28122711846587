/*
 * Lets display code run against Direct3D interfaces with no GPU behind them. The scope registers a
 * factory whose object creates the fake device, and the device in turn owns two surfaces and makes
 * shaders. They share one process-wide record: settings are read from it at the moment of a call,
 * and what was asked is written back to it. Build the scope before choosing settings, because its
 * constructor replaces the whole record.
 */
#pragma once
// Test helper: a Direct3D object and device that record what the display asks of them, with adapter caps,
// cooperative level, Reset results and shader acceptance chosen by the test. Installed behind Direct3DCreate9 for its
// lifetime.
#include "platform/d3d9.h"
#include "platform/ref_counted.h"

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct FakeGpu {
    // Chosen by the test.
    DWORD adapterMaxAnisotropy = 16;
    DWORD maxSimultaneousTextures = 8;
    HRESULT createDeviceResult = D3D_OK;
    // A Reset that succeeds puts this back to D3D_OK, so a test that loses the device twice must
    // set it twice.
    HRESULT cooperativeLevel = D3D_OK;
    // Taken from the front by a Reset that gets past the surface check: with {D3DERR_DEVICELOST,
    // D3D_OK} the first such Reset fails and the second succeeds.
    std::deque<HRESULT> resetResults; // D3D_OK once empty
    bool acceptsAnyShader = false;    // CreateVertexShader and CreatePixelShader take any byte code

    // Recorded.
    std::vector<std::string> calls;                   // method names in call order
    // Copied on entry, so attempts that failed are here too.
    std::vector<D3DPRESENT_PARAMETERS> presentations; // CreateDevice, then every Reset
    // Keyed by sampler and state type, so a later value replaces an earlier one, while
    // renderStates keeps repeats in order.
    std::map<std::pair<DWORD, DWORD>, DWORD> samplerStates;
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> renderStates;
    std::vector<DWORD> textureStages; // of every SetTexture
    // A device counts as three, itself and its two surfaces; with the Direct3D object that made it
    // the figure is 4, and 0 once all are released.
    int liveObjects = 0;

    // Matches the whole name. Render states, sampler states, textures and CreateDevice go to their
    // own records or none, so asking for "SetRenderState" here gives 0.
    int count(const std::string& call) const {
        int n = 0;
        for (const auto& each : calls)
            n += each == call;
        return n;
    }
};

// A static local of an inline function is one object for the whole program, so test and display
// code in different source files see the same record.
inline FakeGpu& fakeGpu() {
    static FakeGpu gpu;
    return gpu;
}

template <class Interface> class FakeObject : public platform::RefCounted<Interface> {
public:
    FakeObject() { ++fakeGpu().liveObjects; }

protected:
    ~FakeObject() override { --fakeGpu().liveObjects; }
};

class FakeSurface final : public FakeObject<IDirect3DSurface9> {
public:
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override {
        *desc = D3DSURFACE_DESC{};
        return D3D_OK;
    }
};

class FakeVertexShader final : public FakeObject<IDirect3DVertexShader9> {};
class FakePixelShader final : public FakeObject<IDirect3DPixelShader9> {};

class FakeDevice final : public FakeObject<IDirect3DDevice9> {
public:
    // The device keeps one reference to each surface until it is destroyed; Reset relies on that.
    FakeDevice() : backBuffer(new FakeSurface), depthSurface(new FakeSurface) {}

    HRESULT TestCooperativeLevel() override { return fakeGpu().cooperativeLevel; }
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
        *caps = D3DCAPS9{};
        caps->MaxAnisotropy = fakeGpu().adapterMaxAnisotropy;
        caps->MaxSimultaneousTextures = fakeGpu().maxSimultaneousTextures;
        return D3D_OK;
    }
    // Like Direct3D, refuses while the caller holds the swap chain's surfaces.
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override {
        // Recorded ahead of the check below, so a refused Reset still shows up, yet it uses up no
        // entry of resetResults.
        record("Reset");
        fakeGpu().presentations.push_back(*parameters);
        // One reference is the device's own. A caller that got the back buffer from
        // GetRenderTarget and has not released it makes the count 2, and Reset fails.
        if (backBuffer->getReferenceCount() > 1 || depthSurface->getReferenceCount() > 1)
            return D3DERR_INVALIDCALL;
        auto& results = fakeGpu().resetResults;
        const HRESULT result = results.empty() ? D3D_OK : results.front();
        if (!results.empty())
            results.pop_front();
        if (SUCCEEDED(result))
            fakeGpu().cooperativeLevel = D3D_OK;
        return result;
    }
    HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override { return record("Present"); }
    HRESULT GetRenderTarget(DWORD, IDirect3DSurface9** surface) override {
        // The caller receives a reference of its own and must release it, or the next Reset is
        // refused.
        backBuffer->AddRef();
        *surface = backBuffer;
        return D3D_OK;
    }
    HRESULT SetRenderTarget(DWORD, IDirect3DSurface9*) override { return record("SetRenderTarget"); }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override {
        depthSurface->AddRef();
        *surface = depthSurface;
        return D3D_OK;
    }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9*) override { return record("SetDepthStencilSurface"); }
    HRESULT BeginScene() override { return record("BeginScene"); }
    HRESULT EndScene() override { return record("EndScene"); }
    HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR color, float, DWORD) override {
        lastClearColor = color;
        return record("Clear");
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        fakeGpu().renderStates.emplace_back(state, value);
        return D3D_OK;
    }
    // Fails and leaves the output untouched, so callers cannot read states back from the device.
    HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
        fakeGpu().samplerStates[{sampler, type}] = value;
        return D3D_OK;
    }
    HRESULT GetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetStreamSource(UINT, IDirect3DVertexBuffer9*, UINT, UINT) override { return record("SetStreamSource"); }
    HRESULT SetIndices(IDirect3DIndexBuffer9*) override { return record("SetIndices"); }
    BOOL ShowCursor(BOOL) override {
        record("ShowCursor");
        return TRUE;
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9*) override {
        fakeGpu().textureStages.push_back(stage);
        return D3D_OK;
    }
    HRESULT CreateVertexShader(const DWORD*, IDirect3DVertexShader9** shader) override {
        return createShader<FakeVertexShader>("CreateVertexShader", shader);
    }
    HRESULT CreatePixelShader(const DWORD*, IDirect3DPixelShader9** shader) override {
        return createShader<FakePixelShader>("CreatePixelShader", shader);
    }

    D3DCOLOR lastClearColor = 0;

private:
    // Gives up the device's own references; a surface still held elsewhere outlives the device and
    // stays in liveObjects.
    ~FakeDevice() override {
        backBuffer->Release();
        depthSurface->Release();
    }
    HRESULT record(const char* call) {
        fakeGpu().calls.push_back(call);
        return D3D_OK;
    }
    // The byte code is never looked at: acceptsAnyShader alone decides, and a refusal stores null
    // in the output. The call is recorded either way.
    template <class Shader, class Interface> HRESULT createShader(const char* call, Interface** shader) {
        record(call);
        *shader = fakeGpu().acceptsAnyShader ? new Shader : nullptr;
        return *shader ? D3D_OK : D3DERR_INVALIDCALL;
    }

    FakeSurface* backBuffer;
    FakeSurface* depthSurface;
};

class FakeDirect3D final : public FakeObject<IDirect3D9> {
public:
    // Reports the same two limits as the device does, with all other caps zero.
    HRESULT GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9* caps) override {
        *caps = D3DCAPS9{};
        caps->MaxAnisotropy = fakeGpu().adapterMaxAnisotropy;
        caps->MaxSimultaneousTextures = fakeGpu().maxSimultaneousTextures;
        return D3D_OK;
    }
    HRESULT CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS* parameters,
                         IDirect3DDevice9** device) override {
        // Recorded before the outcome is decided; a failing createDeviceResult then yields a null
        // device and that same code.
        fakeGpu().presentations.push_back(*parameters);
        *device = SUCCEEDED(fakeGpu().createDeviceResult) ? new FakeDevice : nullptr;
        return fakeGpu().createDeviceResult;
    }
};

// Puts the fake behind Direct3DCreate9 with a fresh record, and the OpenGL one back at the end.
class FakeDirect3DScope {
public:
    FakeDirect3DScope() {
        // Also sets liveObjects to 0, so fakes from an earlier scope must be gone by now, or their
        // destruction would take the count below zero.
        fakeGpu() = FakeGpu{};
        platform::setDirect3DFactory([](UINT) -> IDirect3D9* { return new FakeDirect3D; });
    }
    // The record itself is left alone, so calls and liveObjects can still be checked after the
    // scope ends.
    ~FakeDirect3DScope() { platform::setDirect3DFactory(nullptr); }
    FakeDirect3DScope(const FakeDirect3DScope&) = delete;
    FakeDirect3DScope& operator=(const FakeDirect3DScope&) = delete;
};

} // namespace testing_support
