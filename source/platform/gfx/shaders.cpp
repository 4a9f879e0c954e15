// Shaders from compiled-shader containers, programs of a vertex and a fragment shader, and uniforms by name.

#include "platform/gfx/context.h"
#include "platform/gfx/memory_block.h"

#include <algorithm>
#include <cstring>

namespace bgfx
{

using zarn::gfx::sContext;

namespace
{

// The container stores a name's length in one byte, so no name read from a container exceeds this
// limit.
constexpr size_t kMaxUniformName = 255;

} // namespace

// One record exists per name. Asking again for a live name returns the same handle and counts
// another reference, so each successful call needs its own destroy. createShader takes its
// uniforms through here as well, which is how shaders that name the same uniform come to share one
// handle.
UniformHandle createUniform(const char* name, UniformType::Enum type, uint16_t num)
{
    const UniformHandle invalid = BGFX_INVALID_HANDLE;
    if (sContext == nullptr)
    {
        return invalid;
    }
    const size_t length = name != nullptr ? std::strlen(name) : 0;
    if (length == 0 || length > kMaxUniformName)
    {
        ZARN_GFX_TRACE("createUniform: name empty or longer than %zu bytes\n", kMaxUniformName);
        return invalid;
    }
    // createShader casts a raw byte from the container to this enum, so the value may be none of
    // the enumerators.
    if (type != UniformType::Sampler && type != UniformType::Vec4 && type != UniformType::Mat3 &&
        type != UniformType::Mat4)
    {
        ZARN_GFX_TRACE("createUniform: '%s' has no usable type (%d)\n", name, int(type));
        return invalid;
    }
    // An element count of 0 is taken as 1.
    num = std::max<uint16_t>(num, 1);
    auto found = sContext->mUniformsByName.find(name);
    if (found != sContext->mUniformsByName.end())
    {
        zarn::gfx::cUniformRecord& record = sContext->mUniforms[found->second];
        if (record.type != type)
        {
            ZARN_GFX_TRACE("createUniform: '%s' exists with type %d, asked for %d\n", name, int(record.type),
                           int(type));
            return invalid;
        }
        ++record.refs;
        // The element count only grows. A uniform made with 4 elements and asked for with 8 is
        // created again in the back end under the same handle. Asked for with 2, it stays at 4.
        if (num > record.num)
        {
            record.num = num;
            sContext->mRenderer->CreateUniform(found->second, record);
        }
        return UniformHandle{found->second};
    }
    const uint16_t handle = sContext->mUniformHandles.Alloc();
    if (handle == kInvalidHandle)
    {
        ZARN_GFX_TRACE("createUniform: all %u handles in use\n", zarn::gfx::kMaxUniforms);
        return invalid;
    }
    zarn::gfx::cUniformRecord& record = sContext->mUniforms[handle];
    record.alive = true;
    record.refs = 1;
    record.name = name;
    record.type = type;
    record.num = num;
    sContext->mUniformsByName.emplace(record.name, handle);
    sContext->mRenderer->CreateUniform(handle, record);
    return UniformHandle{handle};
}

// An invalid handle gives type Count, an empty name and 0 elements, so callers can tell it by the
// type.
void getUniformInfo(UniformHandle handle, UniformInfo& info)
{
    std::memset(&info, 0, sizeof(info));
    if (sContext == nullptr || !sContext->IsUniform(handle.idx))
    {
        info.type = UniformType::Count;
        return;
    }
    const zarn::gfx::cUniformRecord& record = sContext->mUniforms[handle.idx];
    // Copies at most one byte less than the field holds. The memset above has already zeroed that
    // last byte, so a name cut short still ends in a terminator.
    std::memcpy(info.name, record.name.c_str(), std::min(record.name.size(), sizeof(info.name) - 1));
    info.type = record.type;
    info.num = record.num;
}

void destroy(UniformHandle handle)
{
    if (sContext == nullptr)
    {
        return;
    }
    if (!sContext->IsUniform(handle.idx))
    {
        ZARN_GFX_TRACE("destroy: invalid uniform %u\n", handle.idx);
        return;
    }
    // Gives back one reference. A shader that lists this uniform holds a reference of its own.
    sContext->ReleaseUniform(handle.idx);
}

// The memory block is handed over whatever the result: it is released at once without a context
// and passed to Consume otherwise. On failure every uniform reference taken so far is given back.
ShaderHandle createShader(const Memory* mem)
{
    const ShaderHandle invalid = BGFX_INVALID_HANDLE;
    if (sContext == nullptr)
    {
        zarn::gfx::ReleaseMemory(mem);
        return invalid;
    }
    // The container is parsed from mem after this call, so Consume must leave the bytes in place
    // until this function is done.
    sContext->Consume(mem);
    if (mem == nullptr)
    {
        ZARN_GFX_TRACE("createShader: no data\n");
        return invalid;
    }
    zarn::gfx::ShaderContainer container;
    std::string error;
    if (!zarn::gfx::ReadShaderContainer(mem->data, mem->size, container, error))
    {
        ZARN_GFX_TRACE("createShader: not a compiled shader: %s\n", error.c_str());
        return invalid;
    }
    // Holds one entry for each reference this call keeps. releaseUniforms gives back exactly
    // these, so a handle must be added only once its reference is to be kept.
    std::vector<uint16_t> uniforms;
    auto releaseUniforms = [&uniforms]()
    {
        for (uint16_t uniform : uniforms)
        {
            sContext->ReleaseUniform(uniform);
        }
    };
    for (const zarn::gfx::ShaderUniform& uniform : container.uniforms)
    {
        const UniformHandle handle = createUniform(uniform.name.c_str(), UniformType::Enum(uniform.type), uniform.num);
        if (!isValid(handle))
        {
            releaseUniforms();
            return invalid;
        }
        // A name listed twice yields the same handle with a second reference. The extra one goes
        // back here, so the shader holds one reference per distinct uniform: u_a, u_b, u_a leaves
        // two entries.
        if (std::find(uniforms.begin(), uniforms.end(), handle.idx) != uniforms.end())
        {
            sContext->ReleaseUniform(handle.idx);
            continue;
        }
        uniforms.push_back(handle.idx);
    }
    const uint16_t handle = sContext->mShaderHandles.Alloc();
    if (handle == kInvalidHandle)
    {
        ZARN_GFX_TRACE("createShader: all %u handles in use\n", zarn::gfx::kMaxShaders);
        releaseUniforms();
        return invalid;
    }
    if (!sContext->mRenderer->CreateShader(handle, container))
    {
        ZARN_GFX_TRACE("createShader: the back end could not create it\n");
        releaseUniforms();
        // No record was marked alive yet, so only the handle itself has to go back.
        sContext->mShaderHandles.Park(handle);
        return invalid;
    }
    zarn::gfx::cShaderRecord& record = sContext->mShaders[handle];
    record.alive = true;
    // This first reference is the caller's. Each program built from the shader adds another.
    record.refs = 1;
    record.stage = container.stage;
    // The references move into the record with the list, so releaseUniforms must not be relied on
    // after this line.
    record.uniforms = std::move(uniforms);
    record.buffers = std::move(container.buffers);
    return ShaderHandle{handle};
}

// Returns the full count even when fewer handles were written: with 5 uniforms and max 3, three
// are written and 5 is returned. Pass null first to learn the size.
uint16_t getShaderUniforms(ShaderHandle handle, UniformHandle* uniforms, uint16_t max)
{
    if (sContext == nullptr || !sContext->IsShader(handle.idx))
    {
        return 0;
    }
    const std::vector<uint16_t>& list = sContext->mShaders[handle.idx].uniforms;
    if (uniforms != nullptr)
    {
        const size_t count = std::min<size_t>(list.size(), max);
        for (size_t i = 0; i < count; ++i)
        {
            uniforms[i].idx = list[i];
        }
    }
    return uint16_t(list.size());
}

void destroy(ShaderHandle handle)
{
    if (sContext == nullptr)
    {
        return;
    }
    if (!sContext->IsShader(handle.idx))
    {
        ZARN_GFX_TRACE("destroy: invalid shader %u\n", handle.idx);
        return;
    }
    sContext->ReleaseShader(handle.idx);
}

// A program holds one reference to each of its shaders. With destroyShaders the caller's own
// references are given up too, on success and on failure alike.
ProgramHandle createProgram(ShaderHandle vsh, ShaderHandle fsh, bool destroyShaders)
{
    const ProgramHandle invalid = BGFX_INVALID_HANDLE;
    if (sContext == nullptr)
    {
        return invalid;
    }
    auto giveUp = [&]()
    {
        if (destroyShaders)
        {
            sContext->ReleaseShader(vsh.idx);
            sContext->ReleaseShader(fsh.idx);
        }
        return invalid;
    };
    // The liveness checks come first, so the record array is indexed only with handles that passed
    // them.
    if (!sContext->IsShader(vsh.idx) || !sContext->IsShader(fsh.idx) ||
        sContext->mShaders[vsh.idx].stage != zarn::gfx::ShaderStage::Vertex ||
        sContext->mShaders[fsh.idx].stage != zarn::gfx::ShaderStage::Fragment)
    {
        ZARN_GFX_TRACE("createProgram: needs a vertex and a fragment shader (%u, %u)\n", vsh.idx, fsh.idx);
        return giveUp();
    }
    const uint16_t handle = sContext->mProgramHandles.Alloc();
    if (handle == kInvalidHandle)
    {
        ZARN_GFX_TRACE("createProgram: all %u handles in use\n", zarn::gfx::kMaxPrograms);
        return giveUp();
    }
    if (!sContext->mRenderer->CreateProgram(handle, vsh.idx, fsh.idx))
    {
        ZARN_GFX_TRACE("createProgram: the back end could not link it\n");
        sContext->mProgramHandles.Park(handle);
        return giveUp();
    }
    zarn::gfx::cProgramRecord& record = sContext->mPrograms[handle];
    record.alive = true;
    record.vsh = vsh.idx;
    record.fsh = fsh.idx;
    // Copied without taking references: the program holds both shaders, and they hold the
    // uniforms.
    record.uniforms = sContext->mShaders[vsh.idx].uniforms;
    for (uint16_t uniform : sContext->mShaders[fsh.idx].uniforms)
    {
        record.uniforms.push_back(uniform);
    }
    // std::unique drops only neighbouring duplicates, so the list is sorted first. Vertex {3, 7}
    // and fragment {7, 1} become 1, 3, 7.
    std::sort(record.uniforms.begin(), record.uniforms.end());
    record.uniforms.erase(std::unique(record.uniforms.begin(), record.uniforms.end()), record.uniforms.end());
    // The program's references are taken before the caller's are released. The other way round, a
    // fresh shader's count would touch 0 and the shader would go while the program needs it.
    ++sContext->mShaders[vsh.idx].refs;
    ++sContext->mShaders[fsh.idx].refs;
    if (destroyShaders)
    {
        sContext->ReleaseShader(vsh.idx);
        sContext->ReleaseShader(fsh.idx);
    }
    return ProgramHandle{handle};
}

void destroy(ProgramHandle handle)
{
    if (sContext == nullptr)
    {
        return;
    }
    if (!sContext->IsProgram(handle.idx))
    {
        ZARN_GFX_TRACE("destroy: invalid program %u\n", handle.idx);
        return;
    }
    zarn::gfx::cProgramRecord& record = sContext->mPrograms[handle.idx];
    record.alive = false;
    // The back-end program is queued for later rather than destroyed in this call.
    sContext->mPendingDestroys.push_back({zarn::gfx::cContext::Kind::Program, handle.idx});
    sContext->mProgramHandles.Park(handle.idx);
    // These balance the two references createProgram added. A shader whose caller let go earlier
    // ends with its last program.
    sContext->ReleaseShader(record.vsh);
    sContext->ReleaseShader(record.fsh);
}

} // namespace bgfx
