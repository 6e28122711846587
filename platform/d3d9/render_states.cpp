/*
 * Turns stored Direct3D render states into OpenGL calls and supplies the values a device starts
 * from. States are kept as raw DWORDs in a DeviceStates table, so a caller stores the new value
 * first and then applies that state by its number. The apply step reads the value from the table
 * and translates it. Sampler states get their defaults here but are not applied by this code.
 */
#include "platform/d3d9/render_states.h"

#include <epoxy/gl.h>

namespace platform::d3d9 {
namespace {

// D3DCMP_ALWAYS shares the default with numbers outside the enumeration, so an unknown value lets
// depth tests pass instead of handing OpenGL an invalid enum.
GLenum comparison(DWORD function) {
    switch (function) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// D3DBLEND_ONE has no case of its own: it takes the default, as does any factor not listed.
GLenum blendFactor(DWORD blend) {
    switch (blend) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
    }
}

void enable(GLenum capability, bool on) {
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

} // namespace

DeviceStates defaultStates(bool autoDepthStencil) {
    DeviceStates states;
    states.render[D3DRS_ZENABLE] = autoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    states.render[D3DRS_ZWRITEENABLE] = TRUE;
    states.render[D3DRS_ALPHATESTENABLE] = FALSE;
    // These factors give source * 1 + destination * 0, so turning blending on without choosing
    // factors still just replaces the destination.
    states.render[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    states.render[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    states.render[D3DRS_CULLMODE] = D3DCULL_CCW;
    states.render[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    states.render[D3DRS_ALPHAREF] = 0;
    states.render[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    states.render[D3DRS_ALPHABLENDENABLE] = FALSE;
    for (auto& sampler : states.sampler) {
        sampler[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sampler[D3DSAMP_MAXANISOTROPY] = 1;
    }
    return states;
}

void applyRenderState(const DeviceStates& states, D3DRENDERSTATETYPE state) {
    const auto& render = states.render;
    switch (state) {
    case D3DRS_ZENABLE:
        // Compared with D3DZB_FALSE rather than D3DZB_TRUE, so that D3DZB_USEW turns the test on
        // too.
        enable(GL_DEPTH_TEST, render[D3DRS_ZENABLE] != D3DZB_FALSE);
        break;
    case D3DRS_ZWRITEENABLE:
        glDepthMask(render[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
        break;
    case D3DRS_ZFUNC:
        glDepthFunc(comparison(render[D3DRS_ZFUNC]));
        break;
    case D3DRS_CULLMODE:
        // Direct3D names the winding to drop; OpenGL keeps front faces, so the kept winding becomes the front.
        enable(GL_CULL_FACE, render[D3DRS_CULLMODE] != D3DCULL_NONE);
        glFrontFace(render[D3DRS_CULLMODE] == D3DCULL_CW ? GL_CCW : GL_CW);
        glCullFace(GL_BACK);
        break;
    case D3DRS_ALPHABLENDENABLE:
        enable(GL_BLEND, render[D3DRS_ALPHABLENDENABLE] != FALSE);
        break;
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
        // OpenGL takes both factors in one call, so a change to either state sends the pair.
        glBlendFunc(blendFactor(render[D3DRS_SRCBLEND]), blendFactor(render[D3DRS_DESTBLEND]));
        break;
    default:
        break;
    }
}

void applyAllRenderStates(const DeviceStates& states) {
    // D3DRS_DESTBLEND is left out because D3DRS_SRCBLEND already sends both factors. A state newly
    // handled in applyRenderState has to be added here too.
    for (D3DRENDERSTATETYPE state : {D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ZFUNC, D3DRS_CULLMODE,
                                     D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND})
        applyRenderState(states, state);
}

} // namespace platform::d3d9
