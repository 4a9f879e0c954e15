/*
 * Loads shader programs and shares their uniforms, both by id with reference counts. A program is
 * keyed by its two file paths and a uniform by its name; loading a program creates or reuses its
 * uniforms and holds one reference to each. For a draw, explicit values go to bgfx first and mark
 * their uniforms used, ApplyUniformDefaults then fills in the unmarked ones that have defaults,
 * and ClearUniformsUsed resets the marks for the next draw. Two serial numbers tell when derived
 * lists or remembered handles are out of date.
 */
#include "zarn/shaders.h"

#include "systemlib/profiler.h"
#include "util/logger.h"
#include "zarn/textures.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/init_sys.h"
#include "zarn_sys/log_print.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <unordered_map>

using zarn::sInitThread;

namespace
{

// Shared by both stages of a program, not allowed to each.
constexpr uint16_t MAX_UNIFORMS = 128;
constexpr uint32_t MaxFloats = 16;

// Holds one reference to each id in mUniforms, which is sorted and free of duplicates. Releasing
// the program gives those references back.
struct Shader
{
    bgfx::ProgramHandle mProgram = BGFX_INVALID_HANDLE;
    std::vector<uint32_t> mUniforms;
    // Those of mUniforms that have a default, in the same order, as of the defaults serial noted.
    std::vector<uint32_t> mDefaulted;
    // Starts at 0 while sDefaultsSerial starts at 1, so the first draw builds the list.
    uint32_t mDefaultedSerial = 0;
    std::string mVertexPath;
    std::string mFragmentPath;
};

struct ShaderEntry
{
    int32_t m_refCount = 0;
    std::unique_ptr<Shader> mShader;
};

// One object serves every program that uses the name. mPending means a default has been set and
// stays set afterwards; samplers take it from the texture, stage and flags, the other types from
// mValues. mUsed means a value was sent since the last ClearUniformsUsed.
struct Uniform
{
    bgfx::UniformHandle mHandle = BGFX_INVALID_HANDLE;
    bgfx::UniformType::Enum mType = bgfx::UniformType::Vec4;
    bool mPending = false;
    float mValues[MaxFloats] = {};
    int32_t mDefaultTexture = -1;
    uint8_t mStage = 0xFF;
    uint32_t mFlags = 0;
    bool mUsed = false;

    bool IsUsed() const { return mUsed; }
};

struct UniformEntry
{
    int32_t m_refCount = 0;
    std::unique_ptr<Uniform> mUniform;
};

// Program and uniform ids come from counters and are never handed out twice, so both registries are indexed
// by id: every draw looks its program and each of its uniforms up, and an index costs less than a hash. An
// entry without its object is an id that is not registered (any more).
std::vector<ShaderEntry> sShaders;
// Never pruned: the same shader files get the same program id for the whole run.
std::unordered_map<std::string, uint32_t> sShaderIdsByFiles;
uint32_t sShaderIdCounter = 0;
std::vector<UniformEntry> sUniforms;
// Never pruned: a name keeps its id for the whole run.
std::unordered_map<std::string, uint32_t> sUniformIdsByName;
uint32_t sUniformIdCounter = 0;
// Advanced whenever a uniform object is made or destroyed.
uint32_t sUniformRegistrySerial = 0;
// Advanced whenever a uniform gains a default; a program's list of the uniforms it has defaults for is made
// again when it differs. Nothing takes a default away.
uint32_t sDefaultsSerial = 1;
// The uniforms whose used flag is set, so that a draw resets only those.
std::vector<uint32_t> sUsedUniforms;

// Ids count from 1, so slot 0 stays without an object and id 0 is reported as unknown, as is
// INVALID_ID, which lies beyond the end.
UniformEntry* FindUniformEntry(uint32_t id)
{
    return id < sUniforms.size() && sUniforms[id].mUniform ? &sUniforms[id] : nullptr;
}

Uniform* FindUniform(uint32_t id)
{
    return id < sUniforms.size() ? sUniforms[id].mUniform.get() : nullptr;
}

ShaderEntry* FindShaderEntry(uint32_t id)
{
    return id < sShaders.size() && sShaders[id].mShader ? &sShaders[id] : nullptr;
}

// The entry of a new id; the vector grows to reach it.
template <typename TEntry> TEntry& EntryAt(std::vector<TEntry>& entries, uint32_t id)
{
    // Growing moves the entries, so a pointer or reference to an entry holds only until the next
    // new id. The objects behind the entries' pointers do not move.
    if (id >= entries.size())
        entries.resize(size_t(id) + 1);
    return entries[id];
}

// The test keeps an id from entering the reset list twice when it is marked again.
void MarkUsed(uint32_t id, Uniform& uniform)
{
    if (!uniform.mUsed)
        sUsedUniforms.push_back(id);
    uniform.mUsed = true;
}

// Each renderer reads shaders compiled for it. The null renderer shares the Direct3D 9 folder, so
// loading still finds files when nothing is drawn.
const char* RendererShaderFolder()
{
    switch (bgfx::getRendererType())
    {
    case bgfx::RendererType::Noop:
    case bgfx::RendererType::Direct3D9:
        return "shaders/dx9/";
    case bgfx::RendererType::Direct3D11:
    case bgfx::RendererType::Direct3D12:
        return "shaders/dx11/";
    case bgfx::RendererType::Gnm:
        return "shaders/pssl/";
    case bgfx::RendererType::Metal:
        return "shaders/metal/";
    case bgfx::RendererType::OpenGLES:
        return "shaders/essl/";
    case bgfx::RendererType::OpenGL:
        return "shaders/glsl/";
    case bgfx::RendererType::Vulkan:
        return "shaders/spirv/";
    default:
        ZARN_ASSERT(false);
        return "";
    }
}

bgfx::ShaderHandle CreateShaderFromStream(zarn::Stream& stream)
{
    // Counts from the current position, so a stream that was partly read gives only its remainder.
    const int64_t length = stream.GetLength() - stream.GetPosition();
    if (length <= 0 || length > static_cast<int64_t>(UINT32_MAX))
        return BGFX_INVALID_HANDLE;
    const bgfx::Memory* memory = bgfx::alloc(static_cast<uint32_t>(length));
    const int64_t got = stream.Read(memory->data, static_cast<uint64_t>(length));
    // The block from bgfx::alloc is not initialised, so a short read has its tail zeroed: with 60
    // of 100 bytes read, bytes 60 to 99 are cleared. A negative result counts as nothing read and
    // clears the whole block.
    if (got != length)
        std::memset(memory->data + (got > 0 ? got : 0), 0, static_cast<size_t>(length - (got > 0 ? got : 0)));
    return bgfx::createShader(memory);
}

// Also used on a program that failed to load, so it copes with an empty uniform list and an
// invalid handle.
void ReleaseShader(Shader& shader)
{
    for (uint32_t uniform : shader.mUniforms)
        zarn::DestroyUniform(uniform);
    shader.mUniforms.clear();
    if (bgfx::isValid(shader.mProgram))
        bgfx::destroy(shader.mProgram);
    shader.mProgram = BGFX_INVALID_HANDLE;
}

// Must run while both shader handles are alive. Each uniform found is registered by name, so
// programs that use the same name share one id.
void CollectUniforms(Shader& shader, bgfx::ShaderHandle vertex, bgfx::ShaderHandle fragment)
{
    bgfx::UniformHandle handles[MAX_UNIFORMS];
    uint16_t total = bgfx::getShaderUniforms(vertex, handles, MAX_UNIFORMS);
    // The fragment stage writes after the vertex stage and gets only the space left: 5 and 3
    // uniforms fill slots 0 to 4 and 5 to 7, a total of 8.
    total = static_cast<uint16_t>(
        total + bgfx::getShaderUniforms(fragment, handles + total, static_cast<uint16_t>(MAX_UNIFORMS - total)));
    ZARN_ASSERT(total <= MAX_UNIFORMS);
    total = std::min<uint16_t>(total, MAX_UNIFORMS);
    for (uint16_t i = 0; i < total; ++i)
    {
        bgfx::UniformInfo info{};
        bgfx::getUniformInfo(handles[i], info);
        info.name[sizeof(info.name) - 1] = '\0';
        const uint32_t id = zarn::CreateUniform(info.name, info.type, info.num);
        // A uniform found in both stages gives the same id twice, and each CreateUniform call
        // added a reference. The second one is dropped here, so the program holds exactly one.
        if (std::find(shader.mUniforms.begin(), shader.mUniforms.end(), id) != shader.mUniforms.end())
            zarn::DestroyUniform(id);
        else
            shader.mUniforms.push_back(id);
    }
    std::sort(shader.mUniforms.begin(), shader.mUniforms.end());
}

// Returns a complete program or null. Both files are opened before any shader is created, so a
// missing file leaves no bgfx object behind.
std::unique_ptr<Shader> LoadShaderProgram(const char* name, const char* vertexName, const char* fragmentName,
                                          const char* const* variants, int32_t variantCount)
{
    auto shader = std::make_unique<Shader>();
    shader->mVertexPath = zarninternal::GetShaderPath(vertexName, variants, variantCount);
    shader->mFragmentPath = zarninternal::GetShaderPath(fragmentName, variants, variantCount);
    ZARN_ASSERT_TEXT(shader->mUniforms.empty(), "mUniforms.empty()");
    ZARN_ASSERT_TEXT(!isValid(shader->mProgram), "!isValid(mProgram)");

    zarn::StreamPtr vertexFile = zarn::OpenReadStream(shader->mVertexPath.c_str());
    zarn::StreamPtr fragmentFile = zarn::OpenReadStream(shader->mFragmentPath.c_str());
    bool failed = false;
    if (!vertexFile)
    {
        zarn::LogPrint("ERROR: Cannot find vertex shader '%s'!", shader->mVertexPath.c_str());
        if (!fragmentFile)
            zarn::LogPrint("ERROR: Cannot find fragment shader '%s'!", shader->mFragmentPath.c_str());
        failed = true;
    }
    else if (!fragmentFile)
    {
        zarn::LogPrint("ERROR: Cannot find fragment shader '%s'!", shader->mFragmentPath.c_str());
        failed = true;
    }
    else
    {
        const bgfx::ShaderHandle vsh = CreateShaderFromStream(*vertexFile);
        const bgfx::ShaderHandle fsh = CreateShaderFromStream(*fragmentFile);
        ZARN_ASSERT(isValid(vsh));
        ZARN_ASSERT(isValid(fsh));
        if (!isValid(vsh))
        {
            zarn::LogPrint("ERROR: Cannot create vertex shader '%s'!", shader->mVertexPath.c_str());
            if (!isValid(fsh))
                zarn::LogPrint("ERROR: Cannot find fragment shader '%s'!", shader->mFragmentPath.c_str());
            failed = true;
        }
        else if (!isValid(fsh))
        {
            zarn::LogPrint("ERROR: Cannot find fragment shader '%s'!", shader->mFragmentPath.c_str());
            failed = true;
        }
        if (failed)
        {
            // One of the two may have been created although the other failed; no program owns it
            // yet, so it is destroyed here.
            if (isValid(vsh))
                bgfx::destroy(vsh);
            if (isValid(fsh))
                bgfx::destroy(fsh);
        }
        else
        {
            // The uniforms are read before the program takes the shaders over.
            CollectUniforms(*shader, vsh, fsh);
            // The true hands both shaders to the program, which destroys them with itself.
            shader->mProgram = bgfx::createProgram(vsh, fsh, true);
            // A program that did not link would draw nothing under a valid id: it is not registered.
            failed = !ZARN_ASSERT_TEXT(isValid(shader->mProgram), "isValid(mProgram)");
        }
    }
    if (failed)
    {
        zarn::LogPrint("ERROR loading Shader %s", name);
        // Gives back the uniform references already collected when the program did not link.
        ReleaseShader(*shader);
        return nullptr;
    }
    return shader;
}

} // namespace

namespace zarn
{

uint32_t LoadShader(const char* name, const char* vertexShader, const char* fragmentShader, const char* const* variants,
                    int32_t variantCount)
{
    ZARN_ASSERT(std::this_thread::get_id() == sInitThread);
    ZARN_PROFILE_SCOPE("zarn::LoadShader");
    // Both full paths form the key, so renderer and variants are part of it while the name is used
    // only in the log. A newline separates the two.
    std::string files = zarninternal::GetShaderPath(vertexShader, variants, variantCount);
    files += '\n';
    files += zarninternal::GetShaderPath(fragmentShader, variants, variantCount);
    auto known = sShaderIdsByFiles.find(files);
    if (known != sShaderIdsByFiles.end())
    {
        // A known key whose program was destroyed has no entry object; it falls through and is
        // loaded again.
        if (ShaderEntry* registered = FindShaderEntry(known->second))
        {
            ++registered->m_refCount;
            return known->second;
        }
    }
    std::unique_ptr<Shader> shader = LoadShaderProgram(name, vertexShader, fragmentShader, variants, variantCount);
    if (!shader)
        return INVALID_ID;
    // A reloaded program gets its former id back, so the counter advances only for new files. The
    // iterator is still valid because loading does not touch this map.
    const uint32_t id = known != sShaderIdsByFiles.end() ? known->second : ++sShaderIdCounter;
    if (known == sShaderIdsByFiles.end())
        sShaderIdsByFiles.emplace(std::move(files), id);
    ShaderEntry& entry = EntryAt(sShaders, id);
    entry.m_refCount = 1;
    entry.mShader = std::move(shader);
    return id;
}

void DestroyShader(uint32_t programId)
{
    ShaderEntry* entry = FindShaderEntry(programId);
    if (entry == nullptr)
        return;
    --entry->m_refCount;
    ZARN_ASSERT(entry->m_refCount >= 0);
    if (entry->m_refCount >= 1)
        return;
    // The entry is emptied before the release, so the id already counts as unknown while the
    // uniforms and the program are destroyed.
    std::unique_ptr<Shader> shader = std::move(entry->mShader);
    entry->m_refCount = 0;
    ReleaseShader(*shader);
}

// The list belongs to the program and must not be used after its last reference is gone. An
// unknown id gives a shared empty list instead of an error.
const std::vector<uint32_t>& GetShaderUniforms(uint32_t programId)
{
    static const std::vector<uint32_t> sNone;
    const ShaderEntry* entry = FindShaderEntry(programId);
    return entry != nullptr ? entry->mShader->mUniforms : sNone;
}

uint32_t CreateUniform(const char* name, bgfx::UniformType::Enum type, uint16_t count)
{
    ZARN_ASSERT(std::this_thread::get_id() == sInitThread);
    if (name == nullptr)
        name = "";
    auto named = sUniformIdsByName.find(name);
    // The id is fixed by the name alone and outlives the uniform, so a name that is destroyed and
    // created again comes back under the same number.
    const uint32_t id = named != sUniformIdsByName.end() ? named->second : ++sUniformIdCounter;
    if (named == sUniformIdsByName.end())
        sUniformIdsByName.emplace(name, id);

    if (UniformEntry* registered = FindUniformEntry(id))
    {
        // An existing uniform keeps the type and count of its first creation; those passed here
        // are ignored.
        ++registered->m_refCount;
        return id;
    }
    auto uniform = std::make_unique<Uniform>();
    uniform->mHandle = bgfx::createUniform(name, type, count);
    uniform->mType = type;
    UniformEntry& entry = EntryAt(sUniforms, id);
    entry.m_refCount = 1;
    entry.mUniform = std::move(uniform);
    ++sUniformRegistrySerial;
    return id;
}

// Drops one reference; an unknown id is ignored. Loaded programs hold references of their own, so
// a uniform lives at least as long as the programs using it.
void DestroyUniform(uint32_t uniformId)
{
    ZARN_ASSERT(std::this_thread::get_id() == sInitThread);
    UniformEntry* entry = FindUniformEntry(uniformId);
    if (entry == nullptr)
        return;
    --entry->m_refCount;
    ZARN_ASSERT(entry->m_refCount >= 0);
    if (entry->m_refCount >= 1)
        return;
    if (bgfx::isValid(entry->mUniform->mHandle))
        bgfx::destroy(entry->mUniform->mHandle);
    // The slot stays reserved for the name. Creating it again makes a new object, without the
    // defaults set on this one.
    entry->mUniform.reset();
    entry->m_refCount = 0;
    ++sUniformRegistrySerial;
}

bool IsValidUniform(uint32_t uniformId)
{
    return FindUniform(uniformId) != nullptr;
}

bgfx::UniformHandle GetBgfxUniformHandle(uint32_t uniformId)
{
    const Uniform* uniform = FindUniform(uniformId);
    return uniform != nullptr ? uniform->mHandle : bgfx::UniformHandle BGFX_INVALID_HANDLE;
}

void SetUniformDefaultValue(uint32_t uniformId, const float* values, uint32_t count)
{
    Uniform* uniform = FindUniform(uniformId);
    if (uniform == nullptr)
        return;
    // A longer list would run past the stored defaults.
    if (!ZARN_ASSERT_TEXT(count <= MaxFloats, "numFloats <= MaxFloats"))
        count = MaxFloats;
    // Floats beyond count keep what they held: 4 values set over an earlier 16 replace the first 4
    // and leave the other 12.
    std::memcpy(uniform->mValues, values, count * sizeof(float));
    uniform->mPending = true;
    // Makes each program rebuild its list at its next draw, even if only the value changed and the
    // list comes out the same.
    ++sDefaultsSerial;
}

void SetSamplerDefaultTexture(uint32_t uniformId, uint8_t stage, TextureID texture, uint32_t flags)
{
    Uniform* uniform = FindUniform(uniformId);
    if (uniform == nullptr)
        return;
    uniform->mStage = stage;
    // Kept as an id and resolved at each draw that uses the default, so no bgfx handle is held
    // here.
    uniform->mDefaultTexture = static_cast<int32_t>(texture);
    uniform->mFlags = flags;
    uniform->mPending = true;
    ++sDefaultsSerial;
}

void SetUniform(uint32_t uniformId, const void* values)
{
    Uniform* uniform = FindUniform(uniformId);
    if (uniform == nullptr || !bgfx::isValid(uniform->mHandle))
        return;
    // A uniform is to be set once per draw; a second call before ClearUniformsUsed trips this
    // assertion.
    ZARN_ASSERT_TEXT(!uniform->IsUsed(), "!IsUsed()");
    MarkUsed(uniformId, *uniform);
    // 0xFFFF makes bgfx use the element count from the uniform's creation, so values must hold
    // that many elements.
    bgfx::setUniform(uniform->mHandle, values, 0xFFFF);
}

void SetTexture(uint8_t stage, uint32_t samplerUniformId, TextureID texture, uint32_t samplerFlags)
{
    Uniform* uniform = FindUniform(samplerUniformId);
    if (uniform == nullptr || !bgfx::isValid(uniform->mHandle))
    {
        LogPrint("zarn::SetTexture: Invalid Uniform sampler!\n");
        return;
    }
    const bgfx::TextureHandle handle = GetBgfxTextureHandleOrDefault(texture);
    ZARN_ASSERT_TEXT(!uniform->IsUsed(), "!IsUsed()");
    // The mark belongs to the sampler, not the stage, and keeps ApplyUniformDefaults from
    // replacing this texture with the default one.
    MarkUsed(samplerUniformId, *uniform);
    bgfx::setTexture(stage, uniform->mHandle, handle, samplerFlags);
}

} // namespace zarn

namespace zarninternal
{

// Under Vulkan, "quad" with the variants "fog" and "lit" gives "shaders/spirv/quad_fog_lit.bin".
// The order of the variants matters: swapped, they name another file and so another program. A
// null list counts as no variants.
std::string GetShaderPath(const char* shaderName, const char* const* variants, int32_t variantCount)
{
    std::string path = RendererShaderFolder();
    path += shaderName;
    for (int32_t i = 0; i < variantCount && variants != nullptr; ++i)
    {
        path += '_';
        path += variants[i];
    }
    path += ".bin";
    return path;
}

// For an unknown id the output handle is left as it was.
bool FindProgram(uint32_t programId, bgfx::ProgramHandle& program)
{
    const ShaderEntry* entry = FindShaderEntry(programId);
    if (entry == nullptr)
        return false;
    program = entry->mShader->mProgram;
    return true;
}

// Call it after the draw's own SetUniform and SetTexture calls, whose marks show which uniforms to
// leave alone.
void ApplyUniformDefaults(uint32_t programId)
{
    ShaderEntry* entry = FindShaderEntry(programId);
    if (entry == nullptr)
        return;
    // Most uniforms never get a default: a draw visits only those that have one.
    Shader& shader = *entry->mShader;
    // The list is rebuilt only after some default was set anywhere; otherwise a draw reuses it. It
    // goes through mUniforms in order, so it stays sorted too.
    if (shader.mDefaultedSerial != sDefaultsSerial)
    {
        shader.mDefaulted.clear();
        for (uint32_t id : shader.mUniforms)
            if (const Uniform* uniform = FindUniform(id); uniform != nullptr && uniform->mPending)
                shader.mDefaulted.push_back(id);
        shader.mDefaultedSerial = sDefaultsSerial;
    }
    for (uint32_t id : shader.mDefaulted)
    {
        Uniform* uniform = FindUniform(id);
        // Skips what the draw has set itself, so a default never overrides an explicit value.
        if (uniform == nullptr || !bgfx::isValid(uniform->mHandle) || uniform->mUsed || !uniform->mPending)
            continue;
        if (uniform->mType == bgfx::UniformType::Sampler)
            bgfx::setTexture(
                uniform->mStage, uniform->mHandle,
                zarn::GetBgfxTextureHandleOrDefault(static_cast<zarn::TextureID>(uniform->mDefaultTexture)),
                uniform->mFlags);
        else
            bgfx::setUniform(uniform->mHandle, uniform->mValues, 0xFFFF);
        // With the mark set, a second call before ClearUniformsUsed sends nothing again.
        MarkUsed(id, *uniform);
    }
}

// While the number is unchanged, each uniform id still stands for the same bgfx handle, so a
// caller may keep handles it looked up and fetch them again when it differs.
uint32_t GetUniformRegistrySerial()
{
    return sUniformRegistrySerial;
}

// Run between draws; without it the next draw would skip its defaults and trip the assertions in
// SetUniform and SetTexture. A uniform destroyed since it was marked is no longer found and is
// passed over.
void ClearUniformsUsed()
{
    for (uint32_t id : sUsedUniforms)
        if (Uniform* uniform = FindUniform(id))
            uniform->mUsed = false;
    sUsedUniforms.clear();
}

} // namespace zarninternal
