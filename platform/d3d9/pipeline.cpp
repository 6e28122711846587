/*
 * Turns Direct3D draw calls into OpenGL ones. The setters only record shaders, textures, the
 * declaration and register values; nothing reaches OpenGL until a draw calls prepare(), which
 * finds or links the program, uploads stale registers and sets up the samplers. bindVertices()
 * then describes the vertex layout and the draw is issued. The calls that draw from memory first
 * copy their data into buffers kept for that purpose and then join the same path. Version counters
 * tell each program whether its copy of the registers is out of date.
 */
#include "platform/d3d9/pipeline.h"
#include "platform/d3d9/buffers.h"
#include "platform/d3d9/shaders.h"
#include "platform/d3d9/textures.h"
#include "platform/d3d9/vertex_declaration.h"
#include "platform/ref_counted.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace platform::d3d9 {
namespace {

// The OpenGL mode and the number of vertices a draw consumes, which for indexed draws is the
// number of indices.
struct Primitives {
    GLenum mode;
    UINT vertices;
};

// Nullopt for an unknown type or a count whose vertices would not fit in 32 bits.
std::optional<Primitives> primitivesOf(D3DPRIMITIVETYPE type, UINT count) {
    // The limit suits the largest multiplier: 0x3FFFFFFF triangles of 3 vertices make 0xBFFFFFFD,
    // which still fits. An empty draw is refused as well.
    if (count == 0 || count > 0x3FFFFFFFu)
        return std::nullopt;
    switch (type) {
    case D3DPT_POINTLIST:
        return Primitives{GL_POINTS, count};
    case D3DPT_LINELIST:
        return Primitives{GL_LINES, count * 2};
    case D3DPT_LINESTRIP:
        // Each further line of a strip adds one vertex, so 4 lines take 5.
        return Primitives{GL_LINE_STRIP, count + 1};
    case D3DPT_TRIANGLELIST:
        return Primitives{GL_TRIANGLES, count * 3};
    case D3DPT_TRIANGLESTRIP:
        // After the first triangle each one adds a single vertex: 4 triangles take 6 vertices
        // here, against 12 in a list.
        return Primitives{GL_TRIANGLE_STRIP, count + 2};
    case D3DPT_TRIANGLEFAN:
        return Primitives{GL_TRIANGLE_FAN, count + 2};
    default:
        return std::nullopt;
    }
}

GLint addressMode(DWORD address) {
    switch (address) {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    // Wrapping and every mode not listed above end up as repeat.
    default:
        return GL_REPEAT;
    }
}

// OpenGL folds both Direct3D filters into one value. Anisotropic minification counts as linear
// here, so together with a point mip filter it gives GL_LINEAR_MIPMAP_NEAREST.
GLint minification(DWORD minFilter, DWORD mipFilter) {
    const bool linear = minFilter != D3DTEXF_POINT && minFilter != D3DTEXF_NONE;
    switch (mipFilter) {
    case D3DTEXF_POINT:
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    case D3DTEXF_LINEAR:
        return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    // Without a mip filter only the base level is sampled.
    default:
        return linear ? GL_LINEAR : GL_NEAREST;
    }
}

// Gives 0 for a null shader and for an object that is not a CompiledShader; prepare() takes 0 as a
// reason not to draw.
GLuint shaderName(IUnknown* shader) {
    const auto* compiled = dynamic_cast<const CompiledShader*>(shader);
    return compiled ? compiled->glName() : 0;
}

HRESULT setRegisters(float* registers, UINT available, UINT start, const float* values, UINT count,
                     std::uint64_t& version) {
    // Testing start first keeps the subtraction from wrapping, and subtracting avoids an overflow
    // in start + count. With 256 registers and start 250, a count of 6 passes and 7 is refused.
    if (!values || start > available || count > available - start)
        return D3DERR_INVALIDCALL;
    // A register is four floats, or 16 bytes, so register 3 begins at float 12.
    std::memcpy(registers + static_cast<std::size_t>(start) * 4, values, static_cast<std::size_t>(count) * 16);
    // The new version makes every program upload the registers again the next time it is used.
    ++version;
    return D3D_OK;
}

} // namespace

Pipeline::Pipeline() {
    // A core context draws nothing without a vertex array object; this one stays bound.
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &memoryVertices);
    glGenBuffers(1, &memoryIndices);
    // One sampler object per stage holds the filter and address modes, so they follow the stage
    // and not the texture bound to it.
    glGenSamplers(static_cast<GLsizei>(samplers.size()), samplers.data());
    // Remembered because the anisotropy parameter may be set only where the implementation knows
    // it.
    anisotropic = epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") ||
                  epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic");
}

// The OpenGL objects go with the device's context.
Pipeline::~Pipeline() = default;

void Pipeline::setDeclaration(IDirect3DVertexDeclaration9* next) {
    replaceHeld(declaration, next);
}
void Pipeline::setVertexShader(IDirect3DVertexShader9* next) {
    replaceHeld(vertexShader, next);
}
void Pipeline::setPixelShader(IDirect3DPixelShader9* next) {
    replaceHeld(pixelShader, next);
}

HRESULT Pipeline::setTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    // A null texture is accepted and empties the stage. Other objects must be a SampledTexture,
    // the type bindSamplers() takes the OpenGL target and name from.
    if (stage >= textures.size() || (texture && !dynamic_cast<SampledTexture*>(texture)))
        return D3DERR_INVALIDCALL;
    replaceHeld(textures[stage], texture);
    return D3D_OK;
}

HRESULT Pipeline::setVertexConstants(UINT start, const float* values, UINT count) {
    return setRegisters(vertexRegisters.data(), vertexFloatRegisters, start, values, count, vertexVersion);
}

HRESULT Pipeline::setPixelConstants(UINT start, const float* values, UINT count) {
    return setRegisters(pixelRegisters.data(), pixelFloatRegisters, start, values, count, pixelVersion);
}

// OpenGL may hand a deleted shader's name to a new one, and programFor() would then find a program
// linked from the old code.
void Pipeline::forgetShader(GLuint shader) {
    const auto linkedWith = [shader](const Program& program) {
        return program.vertexShader == shader || program.pixelShader == shader;
    };
    // The OpenGL programs are deleted first, as their names are lost once the entries are erased.
    for (const Program& program : programs)
        if (linkedWith(program))
            glDeleteProgram(program.name);
    std::erase_if(programs, linkedWith);
}

void Pipeline::clearBindings() {
    replaceHeld(declaration, static_cast<IDirect3DVertexDeclaration9*>(nullptr));
    replaceHeld(vertexShader, static_cast<IDirect3DVertexShader9*>(nullptr));
    replaceHeld(pixelShader, static_cast<IDirect3DPixelShader9*>(nullptr));
    for (IDirect3DBaseTexture9*& texture : textures)
        replaceHeld(texture, static_cast<IDirect3DBaseTexture9*>(nullptr));
}

// Returns the program for a shader pair, linking it on first use, or null if linking fails. A
// failed pair is not stored, so the next draw with it links again. The pointer refers into the
// vector and holds only until programs next changes.
Pipeline::Program* Pipeline::programFor(GLuint vertex, GLuint pixel) {
    for (Program& program : programs)
        if (program.vertexShader == vertex && program.pixelShader == pixel)
            return &program;
    const GLuint name = glCreateProgram();
    glAttachShader(name, vertex);
    glAttachShader(name, pixel);
    glLinkProgram(name);
    GLint linked = GL_FALSE;
    glGetProgramiv(name, GL_LINK_STATUS, &linked);
    if (!linked) {
        glDeleteProgram(name);
        return nullptr;
    }
    // glUniform1i writes to the program in use, so the new one must be made current first.
    glUseProgram(name);
    for (unsigned sampler = 0; sampler < samplerCount; ++sampler) {
        // Sampler n reads texture unit n, the unit bindSamplers() fills from stage n. This is set
        // once, as it never changes for a program. A sampler the shaders do not use has location
        // -1 and is skipped.
        const GLint location = glGetUniformLocation(name, samplerUniform(sampler).c_str());
        if (location >= 0)
            glUniform1i(location, static_cast<GLint>(sampler));
    }
    // The compiler may trim a register file to the registers the code reads.
    const auto registerFile = [name](const char* uniform, GLint& location, GLint& count) {
        location = glGetUniformLocation(name, uniform);
        count = 0;
        // glGetActiveUniformsiv wants a uniform's index, which is not the same as its location, so
        // both are looked up.
        const GLuint index = [&] {
            GLuint found = GL_INVALID_INDEX;
            const char* names[] = {uniform};
            glGetUniformIndices(name, 1, names, &found);
            return found;
        }();
        if (location >= 0 && index != GL_INVALID_INDEX)
            glGetActiveUniformsiv(name, 1, &index, GL_UNIFORM_SIZE, &count);
    };
    // Versions start at 0 here but at 1 in the pipeline, so the first prepare() uploads both
    // register files.
    Program program{vertex, pixel, name, -1, 0, -1, 0, -1, -1, 0, 0};
    registerFile("vc", program.vertexRegisters, program.vertexRegisterCount);
    registerFile("pc", program.pixelRegisters, program.pixelRegisterCount);
    program.alphaFunction = glGetUniformLocation(name, alphaFunctionUniform);
    program.alphaReference = glGetUniformLocation(name, alphaReferenceUniform);
    programs.push_back(program);
    return &programs.back();
}

// Makes everything current that a draw needs apart from the vertices. It returns false, before
// changing render state, if the declaration or a shader is absent or the pair does not link.
bool Pipeline::prepare(const DeviceStates& states) {
    const GLuint vertex = shaderName(vertexShader);
    const GLuint pixel = shaderName(pixelShader);
    if (!declaration || !vertex || !pixel)
        return false;
    Program* program = programFor(vertex, pixel);
    if (!program)
        return false;
    glUseProgram(program->name);
    // Uniform values belong to each program separately. If the registers are at version 5 and this
    // program last saw version 3, they are uploaded; switching back to a program already at 5
    // costs nothing.
    if (program->vertexVersion != vertexVersion) {
        if (program->vertexRegisters >= 0)
            glUniform4fv(program->vertexRegisters, program->vertexRegisterCount, vertexRegisters.data());
        program->vertexVersion = vertexVersion;
    }
    if (program->pixelVersion != pixelVersion) {
        if (program->pixelRegisters >= 0)
            glUniform4fv(program->pixelRegisters, program->pixelRegisterCount, pixelRegisters.data());
        program->pixelVersion = pixelVersion;
    }
    const auto& render = states.render;
    // Function 0 stands for the test being off; the D3DCMP values start at 1, so it cannot be
    // confused with one. If the program lacks the uniform its location is -1, which OpenGL
    // ignores.
    glUniform1i(program->alphaFunction,
                render[D3DRS_ALPHATESTENABLE] ? static_cast<GLint>(render[D3DRS_ALPHAFUNC]) : 0);
    // Only the low byte counts: a reference of 0x180 is taken as 0x80 and becomes 128 / 255, about
    // 0.5.
    glUniform1f(program->alphaReference, static_cast<float>(render[D3DRS_ALPHAREF] & 0xFF) / 255.0f);
    // Direct3D culls by the winding seen on screen; the rows stored top first mirror what OpenGL sees.
    const bool keepClockwise = render[D3DRS_CULLMODE] != D3DCULL_CW;
    // Triangles clockwise on screen look counter-clockwise to OpenGL, so GL_CCW makes them the
    // front faces. D3DCULL_NONE takes this branch too.
    glFrontFace(keepClockwise ? GL_CCW : GL_CW);
    bindSamplers(states);
    return true;
}

void Pipeline::bindSamplers(const DeviceStates& states) {
    for (unsigned stage = 0; stage < samplerCount; ++stage) {
        const auto* texture = dynamic_cast<const SampledTexture*>(textures[stage]);
        if (!texture)
            continue;
        const auto& sampler = states.sampler[stage];
        const GLuint object = samplers[stage];
        // glBindTexture acts on the active unit, so the unit is chosen first; glBindSampler takes
        // the unit as an argument.
        glActiveTexture(GL_TEXTURE0 + stage);
        glBindTexture(texture->glTarget(), texture->glName());
        // A bound sampler object overrides the parameters stored in the texture itself.
        glBindSampler(stage, object);
        glSamplerParameteri(object, GL_TEXTURE_WRAP_S, addressMode(sampler[D3DSAMP_ADDRESSU]));
        glSamplerParameteri(object, GL_TEXTURE_WRAP_T, addressMode(sampler[D3DSAMP_ADDRESSV]));
        glSamplerParameteri(object, GL_TEXTURE_WRAP_R, addressMode(sampler[D3DSAMP_ADDRESSW]));
        // Magnification has no mip choice, and every filter other than point is linear.
        glSamplerParameteri(object, GL_TEXTURE_MAG_FILTER,
                            sampler[D3DSAMP_MAGFILTER] == D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR);
        glSamplerParameteri(object, GL_TEXTURE_MIN_FILTER,
                            minification(sampler[D3DSAMP_MINFILTER], sampler[D3DSAMP_MIPFILTER]));
        // Without anisotropic minification the value goes back to 1, because the sampler object
        // keeps what an earlier draw set. A requested maximum of 0 is raised to 1, the least
        // OpenGL accepts.
        if (anisotropic)
            glSamplerParameterf(object, GL_TEXTURE_MAX_ANISOTROPY,
                                sampler[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC
                                    ? static_cast<float>(std::max<DWORD>(1, sampler[D3DSAMP_MAXANISOTROPY]))
                                    : 1.0f);
    }
    // Unit 0 is left active so that the loop's last unit does not linger as the target of later
    // texture calls.
    glActiveTexture(GL_TEXTURE0);
}

void Pipeline::bindVertices(const VertexStream& stream) {
    const auto* inputs = dynamic_cast<const VertexDeclaration*>(declaration);
    // glVertexAttribPointer records the buffer bound at that moment, so this has to come before
    // the loop.
    glBindBuffer(GL_ARRAY_BUFFER, stream.buffer);
    bool enabled[16] = {};
    for (const VertexAttribute& attribute : inputs->attributes()) {
        glEnableVertexAttribArray(attribute.location);
        // The pointer argument is a byte offset into the bound buffer: a stream offset of 64 and
        // an attribute offset of 12 give 76.
        glVertexAttribPointer(
            attribute.location, attribute.components, attribute.type, attribute.normalized,
            static_cast<GLsizei>(stream.stride),
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(stream.offset) + attribute.offset));
        enabled[attribute.location] = true;
    }
    // The one vertex array object is shared by all draws, so inputs enabled by an earlier
    // declaration must be switched off, or they would go on reading their old buffers.
    for (GLuint location = 0; location < 16; ++location)
        if (!enabled[location])
            glDisableVertexAttribArray(location);
}

HRESULT Pipeline::draw(const DeviceStates& states, D3DPRIMITIVETYPE type, const VertexStream& stream, UINT bufferSize,
                       UINT startVertex, UINT primitiveCount) {
    const std::optional<Primitives> primitives = primitivesOf(type, primitiveCount);
    // First byte past the last vertex read, computed in 64 bits so large arguments cannot wrap.
    // Two listed triangles from vertex 4 with a stride of 32 and no offset end at (4 + 6) * 32 =
    // 320, so a buffer of 320 bytes is just enough.
    const std::uint64_t end =
        stream.offset +
        (static_cast<std::uint64_t>(startVertex) + (primitives ? primitives->vertices : 0)) * stream.stride;
    // prepare() comes last in the condition, so a call with bad arguments is refused before any
    // OpenGL state changes.
    if (!primitives || stream.stride == 0 || end > bufferSize || !prepare(states))
        return D3DERR_INVALIDCALL;
    bindVertices(stream);
    glDrawArrays(primitives->mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(primitives->vertices));
    return D3D_OK;
}

HRESULT Pipeline::drawIndexed(const DeviceStates& states, D3DPRIMITIVETYPE type, const VertexStream& stream,
                              const IndexStream& indices, INT baseVertex, UINT startIndex, UINT primitiveCount) {
    const std::optional<Primitives> primitives = primitivesOf(type, primitiveCount);
    // Comparing with what is left after startIndex avoids an overflow in the sum. With 36 indices
    // and a start of 30, two listed triangles fit exactly and three are refused.
    if (!primitives || stream.stride == 0 || startIndex > indices.count ||
        primitives->vertices > indices.count - startIndex || !prepare(states))
        return D3DERR_INVALIDCALL;
    bindVertices(stream);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.buffer);
    // OpenGL adds baseVertex to each index after reading it. The start is passed in bytes: index 6
    // of 2-byte indices lies at byte 12.
    glDrawElementsBaseVertex(primitives->mode, static_cast<GLsizei>(primitives->vertices),
                             indices.indexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                             reinterpret_cast<const void*>(static_cast<std::uintptr_t>(startIndex) * indices.indexSize),
                             baseVertex);
    return D3D_OK;
}

HRESULT Pipeline::drawFromMemory(const DeviceStates& states, D3DPRIMITIVETYPE type, UINT primitiveCount,
                                 const void* vertices, UINT stride) {
    const std::optional<Primitives> primitives = primitivesOf(type, primitiveCount);
    if (!primitives || !vertices || stride == 0)
        return D3DERR_INVALIDCALL;
    const std::uint64_t bytes = static_cast<std::uint64_t>(primitives->vertices) * stride;
    // The limit also makes the narrowing to UINT in the call to draw() lossless.
    if (bytes > 0x7FFFFFFFu)
        return D3DERR_INVALIDCALL;
    glBindBuffer(GL_ARRAY_BUFFER, memoryVertices);
    // The data is copied here, so the caller's memory is not needed after the call. New storage
    // each time spares waiting for earlier draws that still read the old contents.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), vertices, GL_STREAM_DRAW);
    // The buffer holds exactly the bytes this draw reads, so the range check in draw() is met with
    // nothing to spare.
    return draw(states, type, {memoryVertices, 0, stride}, static_cast<UINT>(bytes), 0, primitiveCount);
}

HRESULT Pipeline::drawIndexedFromMemory(const DeviceStates& states, D3DPRIMITIVETYPE type, UINT vertexCount,
                                        UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                        const void* vertices, UINT stride) {
    const std::optional<Primitives> primitives = primitivesOf(type, primitiveCount);
    const UINT size = indexSize(indexFormat);
    if (!primitives || !indexData || !vertices || size == 0 || stride == 0 || vertexCount == 0)
        return D3DERR_INVALIDCALL;
    const std::uint64_t vertexBytes = static_cast<std::uint64_t>(vertexCount) * stride;
    const std::uint64_t indexBytes = static_cast<std::uint64_t>(primitives->vertices) * size;
    // Checked before the loop below, whose byte offsets rely on it: i * 2 stays within 32 bits.
    if (vertexBytes > 0x7FFFFFFFu || indexBytes > 0x7FFFFFFFu)
        return D3DERR_INVALIDCALL;
    // The indices are at hand, so none may reach past the vertices handed over.
    for (UINT i = 0; i < primitives->vertices; ++i) {
        std::uint32_t index = 0;
        if (size == 2) {
            std::uint16_t small = 0;
            // Copied byte by byte because the caller's index data need not be aligned for its
            // type.
            std::memcpy(&small, static_cast<const unsigned char*>(indexData) + i * 2, 2);
            index = small;
        } else {
            std::memcpy(&index, static_cast<const unsigned char*>(indexData) + static_cast<std::size_t>(i) * 4, 4);
        }
        // With 4 vertices the indices 0 to 3 are valid. One bad index refuses the whole call
        // before anything is uploaded.
        if (index >= vertexCount)
            return D3DERR_INVALIDCALL;
    }
    glBindBuffer(GL_ARRAY_BUFFER, memoryVertices);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexBytes), vertices, GL_STREAM_DRAW);
    // This binding is recorded in the vertex array object, which stays bound, and drawIndexed()
    // binds the same buffer again.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, memoryIndices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexBytes), indexData, GL_STREAM_DRAW);
    // The upload starts at the first index and holds just those needed, so both the base vertex
    // and the start index are 0.
    return drawIndexed(states, type, {memoryVertices, 0, stride}, {memoryIndices, size, primitives->vertices}, 0, 0,
                       primitiveCount);
}

} // namespace platform::d3d9
