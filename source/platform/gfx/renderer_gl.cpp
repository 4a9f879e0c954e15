// The OpenGL 3.3 core back end over SDL's GL context. It keeps Direct3D's conventions for the engine: every
// view renders into a frame buffer stored top row first (clip-space y is negated in every vertex shader, and
// the cull winding with it), the back buffer included, which is copied flipped to the window when the frame
// is presented. Screenshots therefore read rows top first, and textures, render targets and the back buffer
// all agree on where row 0 is. A frame the window stands in for (gl_window_stand_in.h) draws into the window,
// whose rows run bottom first: there clip control puts the origin at the top, and viewports and scissors are
// mirrored, so that the same shaders cover the same pixels.

#include "platform/gfx/context.h"
#include "platform/gfx/draw_log.h"
#include "platform/gfx/gl_deferred_clear.h"
#include "platform/gfx/gl_api.h"
#include "platform/gfx/gl_formats.h"
#include "platform/gfx/gl_held_planes.h"
#include "platform/gfx/gl_outputs.h"
#include "platform/gfx/gl_window_stand_in.h"
#include "platform/gfx/matrix.h"
#include "platform/gfx/texture_format.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

// Adds the source file and line to each trace. It names mContext directly, so it works only inside
// members of a class that has such a field, here cGlRenderer; the free functions of this namespace
// cannot use it.
#define ZARN_GL_TRACE(...) mContext.Trace(__FILE__, __LINE__, __VA_ARGS__)

namespace zarn::gfx
{

namespace
{

using bgfx::Attrib;
using bgfx::AttribType;
using bgfx::UniformType;

// Indexed by Attrib::Enum. CreateProgram looks up each name's location in the linked program, so
// the order here must follow the enum entry for entry: two swapped names would feed one
// attribute's data into the other's input without any error.
const char* const sAttribNames[Attrib::Count] = {
    "a_position",  "a_normal",    "a_tangent",   "a_bitangent", "a_color0",    "a_color1",
    "a_color2",    "a_color3",    "a_indices",   "a_weight",    "a_texcoord0", "a_texcoord1",
    "a_texcoord2", "a_texcoord3", "a_texcoord4", "a_texcoord5", "a_texcoord6", "a_texcoord7"};

// Places in sPredefinedNames and in cGlProgram::predefined. A new entry needs its name at the same
// place in that table and an upload in ApplyPredefined, and PredefinedCount must stay last because
// it sizes both arrays.
enum Predefined
{
    ViewRect,
    ViewTexel,
    View,
    InvView,
    Proj,
    InvProj,
    ViewProj,
    InvViewProj,
    Model,
    ModelView,
    ModelViewProj,
    AlphaRef4,
    PredefinedCount
};

const char* const sPredefinedNames[PredefinedCount] = {"u_viewRect", "u_viewTexel", "u_view",          "u_invView",
                                                       "u_proj",     "u_invProj",   "u_viewProj",      "u_invViewProj",
                                                       "u_model",    "u_modelView", "u_modelViewProj", "u_alphaRef4"};

// A value for cached bindings that stand for nothing known. It is compared with real GL names,
// zero included, so a cache field set to it makes the next bind go through to the driver instead
// of being skipped.
constexpr GLuint kUnknown = UINT32_MAX;
constexpr int kEditUnit = kMaxStages; // a unit outside the draw stages, for uploads

// A texture's GL name and how it is addressed. An id of 0 marks a handle that holds no texture,
// which draws, copies and updates check before they touch it.
struct cGlTexture
{
    GLuint id = 0;
    GLenum target = 0;
    // The storage the texture really has, which is what allocation and upload calls take. When
    // decodedFrom is set this is the decoded format, not the one the incoming data is written in.
    cGlFormat format{};
    // Where the texture is stored decoded: the compressed format its data comes in.
    cGlFormat decodedFrom{};
    uint8_t numMips = 1;
};

// What a target holds when nothing but one clear of all its planes has reached it since: a view that would clear
// it again to the same values over no more than those pixels, leaves it as it is.
struct cGlClearedState
{
    bool valid = false;
    uint32_t rgba = 0;
    float depth = 0.0f;
    uint8_t stencil = 0;
    uint16_t x = 0, y = 0, width = 0, height = 0;
    uint8_t planeMask = 0;
    uint32_t planeRgba[8] = {};
};

// A frame buffer object and what is known of its contents. Its attachment handles are kept so that
// ForgetClears can find other frame buffers sharing a texture, and its draw-buffer mask so that
// SetDrawPlanes can skip calls that change nothing.
struct cGlFrameBuffer
{
    GLuint fbo = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    bool hasColour = false;
    // Colour attachments made with automatic mips and more than one level. RenderView regenerates
    // them at the end of every view of this frame buffer, whether or not that view drew anything.
    uint8_t numMipTextures = 0;
    uint16_t mipTextures[kMaxAttachments];
    uint8_t numAttachments = 0;
    uint16_t attachments[kMaxAttachments];
    cGlClearedState cleared;
    uint8_t numColours = 0;
    uint8_t drawPlanes = 0; // the colour planes enabled as draw buffers
    // bit i: colour plane i still holds heldRgba[i] over heldRect, from its last clear (gl_held_planes.h)
    uint8_t heldPlanes = 0;
    uint32_t heldRgba[kMaxAttachments] = {};
    cRect heldRect{0, 0, 0, 0};
};

struct cGlBuffer
{
    GLuint buffer = 0;
    GLuint texture = 0; // compute-read buffers: the buffer texture shaders read
};

// One author-declared uniform as a single program sees it. GL keeps uniform values per program, so
// each program remembers the version it last received and uploads again only when the shared value
// in mUniforms has moved on.
struct cGlProgramUniform
{
    uint16_t handle;
    GLint location;
    UniformType::Enum type;
    uint16_t num;
    uint64_t version; // of the value last uploaded
    int unit;         // samplers: the unit last given
};

// A linked program with every location looked up once at creation. Locations of -1 mean that the
// linker found no use for the name, and the upload and binding code skips them.
struct cGlProgram
{
    GLuint program = 0;
    std::vector<cGlProgramUniform> uniforms;
    GLint predefined[PredefinedCount];
    GLint attribs[Attrib::Count];
    // How many matrices u_model takes: 1, or kMaxMatricesPerDraw when the shader declares it as an
    // array. ApplyPredefined never uploads more than this, whatever the draw brings.
    uint16_t modelCount = 1;
    // The mViewSerial whose view matrices this program last received. It starts at 0 while the
    // counter is raised before the first view's draws, so a new program is given its view uniforms
    // at its first draw.
    uint64_t viewSerial = 0;
    uint8_t outputs = 1; // bit i: the fragment stage writes colour plane i
};

// The current value of a uniform, shared by the programs that use it. Its size is fixed by
// CreateUniform, and ApplyUniformUpdates cuts longer updates down to it.
struct cGlUniform
{
    std::vector<float> values;
    uint64_t version = 0; // 0: never set
};

// A view's matrices and rectangle in the form the predefined uniforms take. RenderView computes
// them once for each view, so that the inverses are not worked out again for every draw.
struct cViewMatrices
{
    float view[16];
    float proj[16];
    float viewProj[16];
    float invView[16];
    float invProj[16];
    float invViewProj[16];
    float rect[4];
    float texel[4];
};

// Maps the test field of the state, stencil and sampler flags onto GL. Code 0 means that no test
// was given; callers that treat this specially check for it first, and otherwise it falls to
// GL_ALWAYS, as do codes past the table.
GLenum CompareFunction(uint32_t code)
{
    static const GLenum sFunctions[] = {GL_ALWAYS,  GL_LESS,     GL_LEQUAL, GL_EQUAL, GL_GEQUAL,
                                        GL_GREATER, GL_NOTEQUAL, GL_NEVER,  GL_ALWAYS};
    return code < 9 ? sFunctions[code] : GL_ALWAYS;
}

GLenum StencilOperation(uint32_t code)
{
    static const GLenum sOperations[] = {GL_ZERO, GL_KEEP,      GL_REPLACE, GL_INCR_WRAP,
                                         GL_INCR, GL_DECR_WRAP, GL_DECR,    GL_INVERT};
    return code < 8 ? sOperations[code] : GL_KEEP;
}

// Entries 0 and 1 both give GL_ZERO, but they differ for the caller: ApplyState reads an alpha
// factor of 0 as not given and takes the colour factor instead, while 1 is a zero that was asked
// for.
GLenum BlendFactor(uint32_t code)
{
    static const GLenum sFactors[] = {GL_ZERO,
                                      GL_ZERO,
                                      GL_ONE,
                                      GL_SRC_COLOR,
                                      GL_ONE_MINUS_SRC_COLOR,
                                      GL_SRC_ALPHA,
                                      GL_ONE_MINUS_SRC_ALPHA,
                                      GL_DST_ALPHA,
                                      GL_ONE_MINUS_DST_ALPHA,
                                      GL_DST_COLOR,
                                      GL_ONE_MINUS_DST_COLOR,
                                      GL_SRC_ALPHA_SATURATE,
                                      GL_CONSTANT_COLOR,
                                      GL_ONE_MINUS_CONSTANT_COLOR};
    return code < 14 ? sFactors[code] : GL_ONE;
}

GLenum BlendEquation(uint32_t code)
{
    static const GLenum sEquations[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    return code < 5 ? sEquations[code] : GL_FUNC_ADD;
}

GLenum WrapMode(uint32_t code)
{
    static const GLenum sModes[] = {GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER};
    // The caller shifts the wanted axis down to the lowest bits, and the mask drops the flags of
    // the other axes still above them. With two bits left the index cannot leave the four entries.
    return sModes[code & 3];
}

GLenum PrimitiveMode(uint64_t state)
{
    switch (state & BGFX_STATE_PT_MASK)
    {
    case BGFX_STATE_PT_TRISTRIP:
        return GL_TRIANGLE_STRIP;
    case BGFX_STATE_PT_LINES:
        return GL_LINES;
    case BGFX_STATE_PT_LINESTRIP:
        return GL_LINE_STRIP;
    case BGFX_STATE_PT_POINTS:
        return GL_POINTS;
    // Triangle lists have no bits of their own in the topology field, so a state that names no
    // topology ends here.
    default:
        return GL_TRIANGLES;
    }
}

void Identity(float* m)
{
    for (int i = 0; i < 16; ++i)
    {
        // The diagonal of a 4 x 4 matrix stored as 16 floats lies at 0, 5, 10 and 15, the
        // multiples of five.
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
}

// The vertex stage gets the flip into Direct3D's orientation after the author's main.
std::string PrepareSource(const std::string& source, ShaderStage stage)
{
    std::string prefix;
    std::string body = source;
    size_t at = 0;
    while (at < body.size() && (body[at] == ' ' || body[at] == '\t' || body[at] == '\n' || body[at] == '\r'))
    {
        // GLSL lets only white space and comments stand before #version. White space skipped here
        // stays in the prefix, so that the newlines in it are counted for the line number below.
        ++at;
    }
    // The line the author's remaining text starts on, given to #line so that compile errors name
    // the author's lines and not those of the assembled source. With "#version 330 core" on the
    // first line and one newline in the prefix, the body starts at 2.
    int firstLine = 1;
    if (body.compare(at, 8, "#version") == 0)
    {
        const size_t lineEnd = body.find('\n', at);
        const size_t split = lineEnd == std::string::npos ? body.size() : lineEnd + 1;
        prefix = body.substr(0, split);
        body = body.substr(split);
        firstLine = 1 + int(std::count(prefix.begin(), prefix.end(), '\n'));
    }
    else
    {
        // Without a #version line the driver would assume GLSL 1.10, so a source that brings none
        // is taken as 3.30 core.
        prefix = "#version 330 core\n";
    }
    if (stage != ShaderStage::Vertex)
    {
        return prefix + "#line " + std::to_string(firstLine) + "\n" + body;
    }
    // The macro renames the author's main to zarn_VertexMain, and the new main calls it before
    // negating y. The flip therefore sees the final gl_Position, whatever path the author's code
    // took. #undef must come before the new main, or that would be renamed too.
    return prefix + "#define main zarn_VertexMain\n#line " + std::to_string(firstLine) + "\n" + body +
           "\n#undef main\nvoid main()\n{\n    zarn_VertexMain();\n    gl_Position.y = -gl_Position.y;\n}\n";
}

// Mesa's driver holds memory that is reachable only while its libraries are loaded. They stay loaded for the
// life of the process, whatever SDL's video does meanwhile (it unloads them when its last OpenGL window closes
// or when it stops), so that leak checks see no false leaks from a driver that went away.
void PinLoadedLibraries()
{
    std::vector<std::string> names;
    // The names are gathered first and opened after the walk, so that no dlopen runs inside the
    // callback. Entries without a name, such as the main program's, have nothing to open, and
    // returning 0 keeps the walk going.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data)
        {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
            return 0;
        },
        &names);
    // RTLD_NOLOAD opens only what is loaded already, and RTLD_NODELETE makes that library stay for
    // the life of the process. The returned handle is not needed, since nothing will close it.
    for (const std::string& name : names)
        dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

// The renderer drives one GL context and mirrors part of its state in the fields at the end, so
// that repeated binds cost nothing. Code added here that binds or sets GL state directly must
// update the matching field or mark it unknown, or a later call is skipped wrongly. Resources live
// in vectors indexed by the context's handles, sized once in Init.
class cGlRenderer final : public cRenderer
{
public:
    explicit cGlRenderer(cContext& context) : mContext(context) {}
    // Shutdown returns at once when the context is already gone, so an explicit Shutdown followed
    // by destruction releases things once.
    ~cGlRenderer() override { Shutdown(); }

    bgfx::RendererType::Enum Type() const override { return bgfx::RendererType::OpenGL; }

    bool Init(const bgfx::Init& init) override
    {
        mWindow = static_cast<SDL_Window*>(init.platformData.nwh);
        if (mWindow == nullptr)
        {
            ZARN_GL_TRACE("OpenGL: no SDL window given in PlatformData::nwh\n");
            return false;
        }
        if ((SDL_GetWindowFlags(mWindow) & SDL_WINDOW_OPENGL) == 0)
        {
            ZARN_GL_TRACE("OpenGL: the window was not created with SDL_WINDOW_OPENGL\n");
            return false;
        }
        // SDL reads these attributes when it creates a context, so they must be set before
        // SDL_GL_CreateContext.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        mGlContext = SDL_GL_CreateContext(mWindow);
        if (mGlContext == nullptr)
        {
            ZARN_GL_TRACE("OpenGL: no 3.3 core context: %s\n", SDL_GetError());
            return false;
        }
        if (SDL_GL_MakeCurrent(mWindow, mGlContext) != 0)
        {
            ZARN_GL_TRACE("OpenGL: cannot make the context current: %s\n", SDL_GetError());
            return false;
        }
        // The driver's libraries are loaded once a context exists, so the pinning waits until
        // here.
        PinLoadedLibraries();
        const char* missing = nullptr;
        if (!LoadGlApi(gl, missing))
        {
            ZARN_GL_TRACE("OpenGL: entry point %s is missing\n", missing);
            return false;
        }
        // From here on the entry points can be called. Shutdown checks this flag: a context whose
        // entry points were not found is deleted without any GL call, since those calls would go
        // through null pointers.
        mLoaded = true;
        const char* version = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
        int major = 0;
        int minor = 0;
        // The version string starts with "major.minor" and may go on with driver text, which
        // sscanf leaves unread. "4.6 (Core Profile)" gives 46, while "3.2" gives 32 and is
        // refused.
        if (version == nullptr || std::sscanf(version, "%d.%d", &major, &minor) != 2 || major * 10 + minor < 33)
        {
            ZARN_GL_TRACE("OpenGL: version %s is below 3.3\n", version != nullptr ? version : "?");
            return false;
        }
        mFeatures.version = major * 10 + minor;
        GLint extensions = 0;
        gl.GetIntegerv(GL_NUM_EXTENSIONS, &extensions);
        // A core profile no longer offers the extension list as one string, so the names are asked
        // for one by one.
        for (GLint i = 0; i < extensions; ++i)
        {
            const char* name = reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, GLuint(i)));
            const std::string extension = name != nullptr ? name : "";
            mFeatures.s3tc |= extension == "GL_EXT_texture_compression_s3tc";
            mFeatures.bptc |= extension == "GL_ARB_texture_compression_bptc";
            mFeatures.etc2 |= extension == "GL_ARB_ES3_compatibility";
        }
        // BPTC became core in OpenGL 4.2 and ETC2 in 4.3, and a driver need not list an extension
        // for what its version already includes.
        mFeatures.bptc |= mFeatures.version >= 42;
        mFeatures.etc2 |= mFeatures.version >= 43;
        mFeatures.softwareRasteriser = IsSoftwareRenderer(reinterpret_cast<const char*>(gl.GetString(GL_RENDERER)));
        gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &mMaxTextureSize);
        gl.GetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &mMaxTextureLayers);

        // Each table gets a slot for every handle the context can give out, so the methods below
        // index by handle without checking the size. Empty slots hold id 0.
        mTextures.assign(kMaxTextures, {});
        mFrameBuffers.assign(kMaxFrameBuffers, {});
        mVertexBuffers.assign(kMaxVertexBuffers, {});
        mIndexBuffers.assign(kMaxIndexBuffers, {});
        mShaders.assign(kMaxShaders, 0);
        mFragmentOutputs.assign(kMaxShaders, {});
        mPrograms.assign(kMaxPrograms, {});
        mProgramReadsPosition.assign(kMaxPrograms, false);
        mShaderReadsPosition.assign(kMaxShaders, false);
        mUniforms.assign(kMaxUniforms, {});

        // A core context draws nothing without a vertex array object. This single one stays bound
        // for the life of the context; it also holds the index buffer binding, which is why
        // mCurrentIndexBuffer can be tracked as one global value.
        gl.GenVertexArrays(1, &mVao);
        gl.BindVertexArray(mVao);
        gl.GenBuffers(1, &mTransientVbo);
        gl.GenBuffers(1, &mTransientIbo);
        gl.FrontFace(GL_CCW);
        // Rows are packed without padding here, while GL assumes four-byte alignment by default. A
        // single-byte texture 3 texels wide has rows of 3 bytes, and with the default GL would
        // step 4 bytes to each next row.
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        // The per-unit and per-stream cache arrays have no initialisers, so they must be filled
        // here before the first bind compares against them. CreateBackBuffer below already binds a
        // frame buffer.
        InvalidateCaches();
        if (!CreateBackBuffer(init.resolution.width, init.resolution.height))
        {
            return false;
        }
        // ClipControl is an optional entry point, so it may be null in a context that is otherwise
        // good. The window's size can change later and is therefore checked for each frame in
        // ChooseStandIn, while the plane sizes belong to the window and are asked for once.
        mWindowCanStandIn = gl.ClipControl != nullptr &&
                            WindowPlaneBits(GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE) == 24 &&
                            WindowPlaneBits(GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE) == 8;
        SetSwapInterval(init.resolution.reset);
        return GlOk("init");
    }

    // Bits of a plane of the window; 0 when it has none.
    GLint WindowPlaneBits(GLenum attachment, GLenum size)
    {
        BindFrameBuffer(0);
        GLint type = GL_NONE;
        gl.GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                               &type);
        GLint bits = 0;
        // Asking for the size of an attachment that does not exist is a GL error, so the type is
        // asked for first. Errors from a query the driver refuses are drained below and do not
        // fail Init's own check.
        if (type != GL_NONE)
        {
            gl.GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, size, &bits);
        }
        GlOk(nullptr);
        return bits;
    }

    // The offscreen and dummy video drivers have no display whose refresh a swap could wait for, whatever
    // they answer for the swap interval.
    void SetSwapInterval(uint32_t reset)
    {
        const bool vsync = (reset & BGFX_RESET_VSYNC) != 0;
        const bool accepted = SDL_GL_SetSwapInterval(vsync ? 1 : 0) == 0;
        const char* driver = SDL_GetCurrentVideoDriver();
        const bool headless =
            driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
        // Adaptive intervals are not asked for: with the vsync flag the interval is 1, without it
        // 0. The frame counts as paced only when vsync was wanted, SDL accepted it and there is a
        // display to wait for.
        mPacedByDisplay = vsync && accepted && !headless;
    }

    void Shutdown() override
    {
        if (mGlContext == nullptr)
        {
            return;
        }
        // Init failed before the entry points were loaded, so no GL object exists and deleting the
        // context is enough.
        if (!mLoaded)
        {
            SDL_GL_DeleteContext(mGlContext);
            mGlContext = nullptr;
            return;
        }
        // The deletions below act on the current context, and the application may have made
        // another one current since the last frame.
        SDL_GL_MakeCurrent(mWindow, mGlContext);
        for (uint16_t i = 0; i < mTextures.size(); ++i)
        {
            // The Destroy methods skip slots that hold nothing, so the whole table can be walked
            // whether or not a handle is in use. When Init failed early the tables are empty and
            // the loops do nothing.
            DestroyTexture(i);
        }
        for (uint16_t i = 0; i < mFrameBuffers.size(); ++i)
        {
            DestroyFrameBuffer(i);
        }
        for (uint16_t i = 0; i < mVertexBuffers.size(); ++i)
        {
            DestroyVertexBuffer(i);
        }
        for (uint16_t i = 0; i < mIndexBuffers.size(); ++i)
        {
            DestroyIndexBuffer(i);
        }
        for (uint16_t i = 0; i < mPrograms.size(); ++i)
        {
            DestroyProgram(i);
        }
        for (uint16_t i = 0; i < mShaders.size(); ++i)
        {
            DestroyShader(i);
        }
        for (auto& entry : mSamplers)
        {
            gl.DeleteSamplers(1, &entry.second);
        }
        mSamplers.clear();
        DestroyBackBuffer();
        if (mCopyFbo != 0)
        {
            gl.DeleteFramebuffers(1, &mCopyFbo);
            mCopyFbo = 0;
        }
        gl.DeleteBuffers(1, &mTransientVbo);
        gl.DeleteBuffers(1, &mTransientIbo);
        gl.DeleteVertexArrays(1, &mVao);
        if (mDecodeTexture != 0)
        {
            gl.DeleteTextures(1, &mDecodeTexture);
            mDecodeTexture = 0;
        }
        // The context is released from this thread before it is deleted, so that deletion does not
        // act on the current one.
        SDL_GL_MakeCurrent(mWindow, nullptr);
        SDL_GL_DeleteContext(mGlContext);
        mGlContext = nullptr;
    }

    // Depends on mFeatures and the limits read by Init, so it must run after Init has succeeded.
    void FillCaps(bgfx::Caps& caps) override
    {
        caps.supported = BGFX_CAPS_INDEX32 | BGFX_CAPS_TEXTURE_2D_ARRAY | BGFX_CAPS_TEXTURE_3D |
                         BGFX_CAPS_VERTEX_ATTRIB_HALF | BGFX_CAPS_VERTEX_ATTRIB_UINT10 | BGFX_CAPS_FRAGMENT_DEPTH |
                         BGFX_CAPS_TEXTURE_COMPARE_ALL | BGFX_CAPS_HIDPI | BGFX_CAPS_TEXTURE_BLIT;
        if (mFeatures.version >= 40)
        {
            caps.supported |= BGFX_CAPS_TEXTURE_CUBE_ARRAY;
        }
        // GL's clip space runs from -1 to 1 in z, so projection matrices must be built for that
        // range. The row order is nevertheless reported as top first, since the flipped vertex
        // output stores targets that way.
        caps.homogeneousDepth = true;
        caps.originBottomLeft = false;
        // The driver's limits are capped, so callers see at most 16384 texels a side and 2048
        // layers even where the driver offers more.
        caps.limits.maxTextureSize = uint32_t(std::min<GLint>(mMaxTextureSize, 16384));
        caps.limits.maxTextureLayers = uint32_t(std::min<GLint>(mMaxTextureLayers, 2048));
        for (int format = 0; format < bgfx::TextureFormat::Count; ++format)
        {
            const auto f = bgfx::TextureFormat::Enum(format);
            const cGlFormat storage = GetGlFormat(f, mFeatures);
            uint16_t bits = BGFX_CAPS_FORMAT_TEXTURE_NONE;
            // An internal format of 0 is how GetGlFormat says that the context lacks the format;
            // it then keeps no capability bits at all.
            if (storage.internalFormat != 0)
            {
                bits = BGFX_CAPS_FORMAT_TEXTURE_2D | BGFX_CAPS_FORMAT_TEXTURE_CUBE;
                if (!storage.compressed)
                {
                    bits |= BGFX_CAPS_FORMAT_TEXTURE_VERTEX;
                    if (!IsDepthFormat(f))
                    {
                        bits |= BGFX_CAPS_FORMAT_TEXTURE_3D;
                    }
                    if (storage.renderable)
                    {
                        bits |= BGFX_CAPS_FORMAT_TEXTURE_FRAMEBUFFER;
                    }
                    // GL cannot filter integer texels into smaller levels, and depth formats are
                    // left out as well, so neither is offered automatic mips.
                    if (!storage.integer && !IsDepthFormat(f))
                    {
                        bits |= BGFX_CAPS_FORMAT_TEXTURE_MIP_AUTOGEN;
                    }
                }
            }
            caps.formats[format] = bits;
        }
    }

    void Reset(const bgfx::Resolution& resolution) override
    {
        MakeCurrent();
        if (resolution.width != mBackWidth || resolution.height != mBackHeight)
        {
            // The old renderbuffers go and the new ones start with undefined contents, so both the
            // record of what the back buffer was cleared to and the clears still waiting for it
            // are dropped. Kept, the record could make a later clear look needless.
            DestroyBackBuffer();
            CreateBackBuffer(resolution.width, resolution.height);
            mBackCleared = cGlClearedState{};
            mBackClear.Forget();
        }
        SetSwapInterval(resolution.reset);
    }

    bool IsPacedByDisplay() const override { return mPacedByDisplay; }

    bool CreateTexture(uint16_t handle, const cTextureRecord& record, const uint8_t* data) override
    {
        MakeCurrent();
        const bgfx::TextureInfo& info = record.info;
        const cGlFormat format = GetGlFormat(info.format, mFeatures);
        if (format.internalFormat == 0)
        {
            ZARN_GL_TRACE("OpenGL: format %s is not available\n", GetFormatInfo(info.format).name);
            return false;
        }
        cGlTexture texture;
        texture.format = format;
        texture.numMips = info.numMips;
        // The order of the tests matters: a cube map is recognised before its layers are, and only
        // then does a depth above 1 make a 3D texture. A cube map with 3 layers becomes a cube
        // array of 18 slices.
        texture.target = info.cubeMap         ? (info.numLayers > 1 ? GL_TEXTURE_CUBE_MAP_ARRAY : GL_TEXTURE_CUBE_MAP)
                         : info.depth > 1     ? GL_TEXTURE_3D
                         : info.numLayers > 1 ? GL_TEXTURE_2D_ARRAY
                                              : GL_TEXTURE_2D;
        // Formats for which DecodedStorage names a storage are kept decoded, and decodedFrom then
        // tells UploadRegion to run the data through DecodeBlocks. That decoder handles one flat
        // image at a time, so 3D textures keep the compressed storage.
        if (const cGlFormat decoded = DecodedStorage(info.format, mFeatures);
            decoded.internalFormat != 0 && texture.target != GL_TEXTURE_3D)
        {
            texture.decodedFrom = format;
            texture.format = decoded;
        }
        // Drains errors left by earlier calls, so that the check at the end reports only what this
        // texture's own calls raised.
        GlOk(nullptr);
        gl.GenTextures(1, &texture.id);
        BindUnit(kEditUnit, texture.target, texture.id);
        gl.TexParameteri(texture.target, GL_TEXTURE_BASE_LEVEL, 0);
        // GL expects levels up to 1000 unless told otherwise, and a texture whose expected levels
        // are missing is incomplete. Sampler chooses mipmapping minification filters even for
        // single-level textures, which works because of this limit.
        gl.TexParameteri(texture.target, GL_TEXTURE_MAX_LEVEL, info.numMips - 1);
        if (format.alphaOnly)
        {
            // The one channel is stored as red, and shaders read it as alpha with colour zero.
            const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
            gl.TexParameteriv(texture.target, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        }
        const uint32_t sides = info.cubeMap ? 6u : 1u;
        // Array layers and cube sides are counted together: slice = layer * 6 + side for a cube
        // array. Unlike a 3D texture's depth, this count does not shrink from level to level.
        const uint32_t slices = uint32_t(info.numLayers) * sides;
        for (uint8_t mip = 0; mip < info.numMips; ++mip)
        {
            // Each level halves and rounds down but stays at least 1. An 8 x 2 texture has levels
            // 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
            const GLsizei w = GLsizei(std::max(info.width >> mip, 1));
            const GLsizei h = GLsizei(std::max(info.height >> mip, 1));
            const GLsizei d = GLsizei(std::max(info.depth >> mip, 1));
            const GLsizei size = GLsizei(MipStorageSize(info.format, uint32_t(w), uint32_t(h), uint32_t(d)));
            switch (texture.target)
            {
            case GL_TEXTURE_2D:
                AllocImage2D(GL_TEXTURE_2D, mip, texture.format, w, h, size);
                break;
            case GL_TEXTURE_CUBE_MAP:
                for (GLenum face = 0; face < 6; ++face)
                {
                    AllocImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, mip, texture.format, w, h, size);
                }
                break;
            case GL_TEXTURE_3D:
                AllocImage3D(GL_TEXTURE_3D, mip, texture.format, w, h, d, size);
                break;
            default:
                AllocImage3D(texture.target, mip, texture.format, w, h, GLsizei(slices), size * GLsizei(slices));
                break;
            }
        }
        // Initial data lies slice by slice, each slice with its whole mip chain from the largest
        // level down. For a 3D texture there is one slice, and a level's depth images are uploaded
        // together.
        if (data != nullptr)
        {
            size_t offset = 0;
            for (uint32_t slice = 0; slice < slices; ++slice)
            {
                for (uint8_t mip = 0; mip < info.numMips; ++mip)
                {
                    const uint32_t w = std::max(info.width >> mip, 1);
                    const uint32_t h = std::max(info.height >> mip, 1);
                    const uint32_t d = std::max(info.depth >> mip, 1);
                    const size_t size = size_t(MipStorageSize(info.format, w, h, d));
                    UploadRegion(texture, slice, mip, 0, 0, 0, w, h, d, data + offset, uint32_t(size));
                    offset += size;
                }
            }
        }
        if (!GlOk("create texture"))
        {
            gl.DeleteTextures(1, &texture.id);
            // The deleted name may be handed out again by GenTextures, and a unit still recorded
            // as holding it would then skip the bind of the new texture.
            ForgetTexture(texture.id);
            return false;
        }
        mTextures[handle] = texture;
        return true;
    }

    void UpdateTexture(uint16_t handle, const cTextureRecord& record, uint16_t layer, uint8_t mip, uint16_t x,
                       uint16_t y, uint16_t z, uint16_t width, uint16_t height, uint16_t depth, const uint8_t* data,
                       uint32_t pitch) override
    {
        cGlTexture& texture = mTextures[handle];
        if (texture.id == 0)
        {
            return;
        }
        MakeCurrent();
        const FormatInfo& format = GetFormatInfo(record.info.format);
        // Sizes are counted in blocks, rounded up. For 4 x 4 blocks of 8 bytes, a region 10 x 6
        // texels has 3 blocks across, so 24 bytes a row, and 2 block rows. Uncompressed formats
        // have blocks of one texel.
        const uint32_t rowBytes = uint32_t((width + format.blockWidth - 1) / format.blockWidth) * format.blockSize;
        const uint32_t rows = uint32_t((height + format.blockHeight - 1) / format.blockHeight) * depth;
        std::vector<uint8_t> packed;
        if (pitch != rowBytes)
        {
            // The uploads take tightly packed rows, so data with any other distance between its
            // rows is first gathered into a buffer of its own.
            packed.resize(size_t(rowBytes) * rows);
            for (uint32_t row = 0; row < rows; ++row)
            {
                std::memcpy(packed.data() + size_t(row) * rowBytes, data + size_t(row) * pitch, rowBytes);
            }
            data = packed.data();
        }
        BindUnit(kEditUnit, texture.target, texture.id);
        UploadRegion(texture, layer, mip, x, y, z, width, height, depth, data, rowBytes * rows);
        // A frame buffer that has this texture attached may have recorded it as still holding a
        // clear. Without this, its next clear to the same colour would be left out and the
        // uploaded texels would stay.
        ForgetClears(handle, nullptr);
        GlOk("update texture");
    }

    void DestroyTexture(uint16_t handle) override
    {
        cGlTexture& texture = mTextures[handle];
        if (texture.id != 0)
        {
            MakeCurrent();
            gl.DeleteTextures(1, &texture.id);
            ForgetTexture(texture.id);
        }
        texture = cGlTexture{};
        // The handle can be given to another texture, so frame buffers that list it must not go on
        // trusting what they recorded about it.
        ForgetClears(handle, nullptr);
    }

    bool CreateFrameBuffer(uint16_t handle, const cFrameBufferRecord& record) override
    {
        MakeCurrent();
        cGlFrameBuffer frameBuffer;
        frameBuffer.width = record.width;
        frameBuffer.height = record.height;
        GlOk(nullptr);
        gl.GenFramebuffers(1, &frameBuffer.fbo);
        BindFrameBuffer(frameBuffer.fbo);
        GLenum drawBuffers[kMaxAttachments];
        GLsizei colours = 0;
        for (uint8_t i = 0; i < record.num; ++i)
        {
            const bgfx::Attachment& at = record.attachments[i];
            const cGlTexture& texture = mTextures[at.handle.idx];
            frameBuffer.attachments[frameBuffer.numAttachments++] = at.handle.idx;
            const bgfx::TextureFormat::Enum format = mContext.mTextures[at.handle.idx].info.format;
            // Colour attachments are numbered as they come, and depth does not use up a number.
            // Colour, depth, colour gives colour planes 0 and 1, which are the plane numbers that
            // the clears and the outputs mask use.
            GLenum point = GL_COLOR_ATTACHMENT0 + GLenum(colours);
            if (IsDepthFormat(format))
            {
                point = GetFormatInfo(format).stencilBits != 0 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
            }
            else
            {
                drawBuffers[colours++] = point;
                if ((at.resolve & BGFX_RESOLVE_AUTO_GEN_MIPS) != 0 && texture.numMips > 1)
                {
                    frameBuffer.mipTextures[frameBuffer.numMipTextures++] = at.handle.idx;
                }
            }
            if (texture.target == GL_TEXTURE_2D)
            {
                gl.FramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, texture.id, at.mip);
            }
            else if (texture.target == GL_TEXTURE_CUBE_MAP)
            {
                // The layer is the cube side here, whose targets follow one another from positive
                // x. Arrays, cube arrays and 3D textures go through the call below instead, where
                // the layer counts slices.
                gl.FramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_CUBE_MAP_POSITIVE_X + at.layer, texture.id,
                                        at.mip);
            }
            else
            {
                gl.FramebufferTextureLayer(GL_FRAMEBUFFER, point, texture.id, at.mip, at.layer);
            }
        }
        frameBuffer.hasColour = colours > 0;
        frameBuffer.numColours = uint8_t(colours);
        // One bit for each colour plane: three planes give 7. It matches the DrawBuffers call
        // below, so SetDrawPlanes starts from a true record.
        frameBuffer.drawPlanes = uint8_t((1u << colours) - 1);
        if (colours > 0)
        {
            gl.DrawBuffers(colours, drawBuffers);
            gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
        }
        else
        {
            // A depth-only frame buffer must say that it draws and reads no colour, since the
            // default names a colour attachment it lacks and some drivers then report it
            // incomplete.
            const GLenum none = GL_NONE;
            gl.DrawBuffers(1, &none);
            gl.ReadBuffer(GL_NONE);
        }
        const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE || !GlOk("create frame buffer"))
        {
            ZARN_GL_TRACE("OpenGL: frame buffer incomplete (0x%04x)\n", status);
            BindFrameBuffer(0);
            gl.DeleteFramebuffers(1, &frameBuffer.fbo);
            // Deleting the bound frame buffer makes GL fall back to 0, and the deleted name can
            // return for another object. Marking the cache unknown covers both.
            mCurrentFbo = kUnknown;
            return false;
        }
        mFrameBuffers[handle] = frameBuffer;
        return true;
    }

    void DestroyFrameBuffer(uint16_t handle) override
    {
        cGlFrameBuffer& frameBuffer = mFrameBuffers[handle];
        if (frameBuffer.fbo != 0)
        {
            MakeCurrent();
            gl.DeleteFramebuffers(1, &frameBuffer.fbo);
            mCurrentFbo = kUnknown;
        }
        frameBuffer = cGlFrameBuffer{};
        // The handle may come back for a different frame buffer, which the last frame did not draw
        // into the window. Without the reset, ChooseStandIn could report that new frame buffer as
        // read before it was cleared.
        if (mStoodIn.frameBuffer == handle)
        {
            mStoodIn = cWindowStandIn{};
        }
    }

    bool CreateVertexBuffer(uint16_t handle, const bgfx::Memory* mem, const bgfx::VertexLayout& layout,
                            uint16_t flags) override
    {
        MakeCurrent();
        cGlBuffer buffer;
        GLenum bufferFormat = 0;
        if ((flags & BGFX_BUFFER_COMPUTE_READ_WRITE) != 0)
        {
            // Shaders read these buffers through a buffer texture, whose texel format comes from
            // the layout's first attribute. The choice is made before any GL object exists, so a
            // refusal has nothing to clean up.
            bufferFormat = BufferTextureFormat(layout);
            if (bufferFormat == 0)
            {
                ZARN_GL_TRACE(
                    "OpenGL: a compute buffer needs one attribute of 1, 2 or 4 floats or halfs, or 4 bytes\n");
                return false;
            }
        }
        GlOk(nullptr);
        gl.GenBuffers(1, &buffer.buffer);
        gl.BindBuffer(GL_ARRAY_BUFFER, buffer.buffer);
        gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(mem->size), mem->data, GL_STATIC_DRAW);
        // The driver holds its own copy from here.
        mContext.GiveBackCopied(mem);
        InvalidateStreams();
        if (bufferFormat != 0)
        {
            gl.GenTextures(1, &buffer.texture);
            BindUnit(kEditUnit, GL_TEXTURE_BUFFER, buffer.texture);
            // The buffer texture is a view of the same storage, not a copy, so the buffer must
            // outlive it. DeleteBuffer releases the two together.
            gl.TexBuffer(GL_TEXTURE_BUFFER, bufferFormat, buffer.buffer);
        }
        if (!GlOk("create vertex buffer"))
        {
            DeleteBuffer(buffer);
            return false;
        }
        mVertexBuffers[handle] = buffer;
        return true;
    }

    void DestroyVertexBuffer(uint16_t handle) override
    {
        if (mVertexBuffers[handle].buffer != 0)
        {
            MakeCurrent();
            DeleteBuffer(mVertexBuffers[handle]);
        }
        mVertexBuffers[handle] = cGlBuffer{};
    }

    bool CreateIndexBuffer(uint16_t handle, const bgfx::Memory* mem, uint16_t) override
    {
        MakeCurrent();
        cGlBuffer buffer;
        GlOk(nullptr);
        gl.GenBuffers(1, &buffer.buffer);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer.buffer);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mem->size), mem->data, GL_STATIC_DRAW);
        mContext.GiveBackCopied(mem);
        // The buffer just created is now bound to the vertex array object in place of the one
        // recorded.
        mCurrentIndexBuffer = kUnknown;
        if (!GlOk("create index buffer"))
        {
            DeleteBuffer(buffer);
            return false;
        }
        mIndexBuffers[handle] = buffer;
        return true;
    }

    void DestroyIndexBuffer(uint16_t handle) override
    {
        if (mIndexBuffers[handle].buffer != 0)
        {
            MakeCurrent();
            DeleteBuffer(mIndexBuffers[handle]);
        }
        mIndexBuffers[handle] = cGlBuffer{};
    }

    bool CreateShader(uint16_t handle, const ShaderContainer& container) override
    {
        // A container may carry its uniform table alone; this back end compiles GLSL text and has
        // nothing to work from then.
        if (container.source.empty())
        {
            ZARN_GL_TRACE("OpenGL: the shader holds no GLSL source (a uniform table only)\n");
            return false;
        }
        MakeCurrent();
        const std::string source = PrepareSource(container.source, container.stage);
        const GLuint shader =
            gl.CreateShader(container.stage == ShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        const GLchar* text = source.c_str();
        const GLint length = GLint(source.size());
        gl.ShaderSource(shader, 1, &text, &length);
        gl.CompileShader(shader);
        GLint compiled = GL_FALSE;
        gl.GetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        if (compiled != GL_TRUE)
        {
            char log[2048] = {};
            gl.GetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
            ZARN_GL_TRACE("OpenGL: shader does not compile:\n%s\n", log);
            gl.DeleteShader(shader);
            return false;
        }
        mShaders[handle] = shader;
        // Kept beside the shader because the link step needs them: CreateProgram asks for the
        // location of each name to learn which colour planes the fragment stage writes. A vertex
        // shader has none, so its slot gets an empty list.
        mFragmentOutputs[handle] =
            container.stage == ShaderStage::Vertex ? std::vector<std::string>{} : FragmentOutputNames(source);
        mShaderReadsPosition[handle] = container.stage != ShaderStage::Vertex && ReadsWindowPosition(source);
        return true;
    }

    void DestroyShader(uint16_t handle) override
    {
        if (mShaders[handle] != 0)
        {
            MakeCurrent();
            gl.DeleteShader(mShaders[handle]);
        }
        mShaders[handle] = 0;
    }

    bool CreateProgram(uint16_t handle, uint16_t vsh, uint16_t fsh) override
    {
        MakeCurrent();
        cGlProgram program;
        program.program = gl.CreateProgram();
        gl.AttachShader(program.program, mShaders[vsh]);
        gl.AttachShader(program.program, mShaders[fsh]);
        gl.LinkProgram(program.program);
        // The program keeps its linked code without the shaders. An attached shader would live on
        // in the driver after DestroyShader until the program went too.
        gl.DetachShader(program.program, mShaders[vsh]);
        gl.DetachShader(program.program, mShaders[fsh]);
        GLint linked = GL_FALSE;
        gl.GetProgramiv(program.program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE)
        {
            char log[2048] = {};
            gl.GetProgramInfoLog(program.program, sizeof(log) - 1, nullptr, log);
            ZARN_GL_TRACE("OpenGL: program does not link:\n%s\n", log);
            gl.DeleteProgram(program.program);
            return false;
        }
        // A uniform used by both stages appears in both lists. Sorting brings the doubles together
        // so that unique can drop them, and each uniform then has one entry and is uploaded once
        // for each change.
        std::vector<uint16_t> uniforms = mContext.mShaders[vsh].uniforms;
        uniforms.insert(uniforms.end(), mContext.mShaders[fsh].uniforms.begin(), mContext.mShaders[fsh].uniforms.end());
        std::sort(uniforms.begin(), uniforms.end());
        uniforms.erase(std::unique(uniforms.begin(), uniforms.end()), uniforms.end());
        for (uint16_t uniform : uniforms)
        {
            const cUniformRecord& record = mContext.mUniforms[uniform];
            const GLint location = gl.GetUniformLocation(program.program, record.name.c_str());
            if (location >= 0)
            {
                // Version 0 and unit -1 match no uploaded value and no stage, so the first draw
                // that has something to give always uploads it.
                program.uniforms.push_back({uniform, location, record.type, record.num, 0, -1});
            }
        }
        for (int i = 0; i < PredefinedCount; ++i)
        {
            program.predefined[i] = gl.GetUniformLocation(program.program, sPredefinedNames[i]);
        }
        // Locations are the linker's: there are more attributes than a 3.3 context must offer.
        for (int attrib = 0; attrib < Attrib::Count; ++attrib)
        {
            program.attribs[attrib] = gl.GetAttribLocation(program.program, sAttribNames[attrib]);
        }
        // Element 1 has a location only when the linked shader uses u_model as an array. Otherwise
        // a single matrix is uploaded, as sending more to a plain mat4 is a GL error.
        program.modelCount = gl.GetUniformLocation(program.program, "u_model[1]") >= 0 ? kMaxMatricesPerDraw : 1;
        program.outputs = 0;
        for (const std::string& name : mFragmentOutputs[fsh])
        {
            const GLint location = gl.GetFragDataLocation(program.program, name.c_str());
            if (location >= 0 && location < GLint(kMaxAttachments))
            {
                // Builds one bit for each written plane: outputs at locations 0 and 2 give 5.
                // SetDrawPlanes and the held-plane record rely on this to know which planes a draw
                // can change.
                program.outputs |= uint8_t(1u << location);
            }
        }
        // Uniform1i acts on the program in use, so it must be bound before the buffer samplers get
        // their units. Those units come with the shader and do not change, so they are set once
        // here.
        UseProgram(program.program);
        for (uint16_t shader : {vsh, fsh})
        {
            for (const ShaderBuffer& buffer : mContext.mShaders[shader].buffers)
            {
                const GLint location = gl.GetUniformLocation(program.program, buffer.name.c_str());
                if (location >= 0)
                {
                    gl.Uniform1i(location, buffer.stage);
                }
            }
        }
        if (!GlOk("create program"))
        {
            gl.DeleteProgram(program.program);
            mCurrentProgram = kUnknown;
            return false;
        }
        mPrograms[handle] = std::move(program);
        mProgramReadsPosition[handle] = mShaderReadsPosition[fsh];
        return true;
    }

    void DestroyProgram(uint16_t handle) override
    {
        if (mPrograms[handle].program != 0)
        {
            MakeCurrent();
            gl.DeleteProgram(mPrograms[handle].program);
            mCurrentProgram = kUnknown;
        }
        mPrograms[handle] = cGlProgram{};
    }

    void CreateUniform(uint16_t handle, const cUniformRecord& record) override
    {
        mUniforms[handle].values.resize(UniformWords(record.type, record.num), 0.0f);
    }

    void DestroyUniform(uint16_t handle) override { mUniforms[handle] = cGlUniform{}; }

    void Execute(const cFrame& frame) override
    {
        MakeCurrent();
        if (frame.transientVbUsed != 0)
        {
            gl.BindBuffer(GL_ARRAY_BUFFER, mTransientVbo);
            // BufferData replaces the whole store, so the driver can give fresh memory and need
            // not wait for draws of an earlier frame that still read the old contents.
            gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(frame.transientVbUsed), frame.transientVb, GL_STREAM_DRAW);
            InvalidateStreams();
        }
        if (frame.transientIbUsed != 0)
        {
            gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, mTransientIbo);
            gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(frame.transientIbUsed), frame.transientIb,
                          GL_STREAM_DRAW);
            mCurrentIndexBuffer = mTransientIbo;
        }
        // Must come before the first view: BackTarget, the clears and the mirroring all depend on
        // the choice, and it cannot change while a frame is being drawn.
        ChooseStandIn(frame);
        const bool wireframe = (frame.debug & BGFX_DEBUG_WIREFRAME) != 0;
        if (wireframe)
        {
            gl.PolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        }
        uint32_t first = 0;
        while (first < frame.numOrdered)
        {
            const uint16_t view = frame.draws[frame.order[first]].view;
            uint32_t last = first;
            // Draws of one view must lie next to each other in the frame's order. Each run becomes
            // one RenderView call, and a view split into two runs would be cleared twice. For
            // views 0 0 1 1 1 the runs are 0 to 2 and 2 to 5, the end excluded.
            while (last < frame.numOrdered && frame.draws[frame.order[last]].view == view)
            {
                ++last;
            }
            RenderView(frame, view, first, last);
            first = last;
        }
        if (wireframe)
        {
            gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        }
        DeliverScreenShots(frame);
        Present();
        if (mStandIn.backBuffer)
        {
            // What the window drew is not in the frame buffer's textures, nor in the back buffer.
            if (mStandIn.Valid())
            {
                mFrameBuffers[mStandIn.frameBuffer].cleared = cGlClearedState{};
                mFrameBuffers[mStandIn.frameBuffer].heldPlanes = 0;
                mStoodIn = mStandIn;
            }
            mBackCleared = cGlClearedState{};
            mStandIn = cWindowStandIn{};
        }
        GlOk("frame");
    }

private:
    void ChooseStandIn(const cFrame& frame)
    {
        mStandIn = cWindowStandIn{};
        // The warning resets mStoodIn, so it appears once for each such mistake and not in every
        // following frame.
        if (mStoodIn.Valid() && ReadsBeforeFullClear(frame, mContext, mStoodIn))
        {
            const cFrameBufferRecord& record = mContext.mFrameBuffers[mStoodIn.frameBuffer];
            ZARN_GL_TRACE("OpenGL: frame buffer %u \"%s\" is read before it is cleared again, but the last frame drew "
                          "it straight into the window: it is made frame-only, and its contents are undefined now\n",
                          mStoodIn.frameBuffer, record.name.c_str());
            mStoodIn = cWindowStandIn{};
        }
        if (!mWindowCanStandIn || WindowCopiesForced())
        {
            return;
        }
        int drawableWidth = 0;
        int drawableHeight = 0;
        SDL_GL_GetDrawableSize(mWindow, &drawableWidth, &drawableHeight);
        // Drawing straight into the window has no scaling step, so its size in pixels must equal
        // the back buffer's. Right after a resize the two can differ until Reset is called, and
        // the scaling copy serves meanwhile.
        if (uint32_t(drawableWidth) != mBackWidth || uint32_t(drawableHeight) != mBackHeight)
        {
            return;
        }
        mStandIn = FindWindowStandIn(frame, mContext, mProgramReadsPosition, mBackWidth, mBackHeight);
        if (mStandIn.Valid())
        {
            mStoodIn = cWindowStandIn{};
        }
        // A clear the back buffer is known to hold is not in the window: the window's are made again.
        if (mStandIn.backBuffer)
        {
            mBackCleared = cGlClearedState{};
        }
    }

    // The window counts its rows from the bottom; the clip origin at its top keeps the top-first targets'
    // rasterisation, and rectangles given top-first are mirrored.
    void SetWindowOrigin(bool window)
    {
        if (gl.ClipControl != nullptr && window != mClipAtTop)
        {
            // The clip origin is global GL state, so the current setting is remembered and changed
            // only when a view moves between the window and an offscreen target. Depth stays at -1
            // to 1 in both cases, as FillCaps promised.
            gl.ClipControl(window ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
            mClipAtTop = window;
        }
        // Zero tells MirroredY to leave coordinates alone. It must be set before the viewport,
        // scissors or clears of the new target are given.
        mMirrorHeight = window ? mBackHeight : 0;
    }

    // Turns the top edge of a rectangle into the bottom edge GL expects. In a window 720 high, a
    // rectangle at y = 100 of height 50 covers rows 100 to 149 from the top, and so starts at 720
    // - 100 - 50 = 570 from the bottom.
    GLint MirroredY(GLint y, GLsizei h) const { return mMirrorHeight != 0 ? GLint(mMirrorHeight) - y - h : y; }

    void MakeCurrent()
    {
        // The application or a library may have switched contexts on this thread between calls.
        // The cached bindings describe this context and stay right while another one is current.
        if (mGlContext != nullptr && SDL_GL_GetCurrentContext() != mGlContext)
        {
            SDL_GL_MakeCurrent(mWindow, mGlContext);
        }
    }

    // Drains the error queue; true when it was empty. what null: only drains.
    bool GlOk(const char* what)
    {
        bool ok = true;
        for (GLenum error = gl.GetError(); error != GL_NO_ERROR; error = gl.GetError())
        {
            if (what != nullptr && ok)
            {
                ZARN_GL_TRACE("OpenGL: error 0x%04x in %s\n", error, what);
            }
            ok = false;
        }
        return ok || what == nullptr;
    }

    // Marks everything cached as unknown, so that the next use of each item is sent to the driver.
    // With mStateKnown false, ApplyState treats every state bit as changed. The loop includes
    // kEditUnit, for which the arrays have one extra slot.
    void InvalidateCaches()
    {
        mCurrentFbo = kUnknown;
        mCurrentProgram = kUnknown;
        mCurrentIndexBuffer = kUnknown;
        mStateKnown = false;
        mScissorKnown = false;
        mActiveUnit = -1;
        for (int unit = 0; unit <= kEditUnit; ++unit)
        {
            mUnitTexture[unit] = kUnknown;
            mUnitTarget[unit] = 0;
            mUnitSampler[unit] = kUnknown;
        }
        InvalidateStreams();
    }

    void InvalidateStreams()
    {
        for (int stream = 0; stream < kMaxStreams; ++stream)
        {
            // The buffer alone is enough to spoil a stream's record: BindStreams compares buffer,
            // layout, base and program together and sets the pointers again when one of them
            // differs.
            mStreamBuffer[stream] = kUnknown;
        }
    }

    void ForgetTexture(GLuint id)
    {
        for (int unit = 0; unit <= kEditUnit; ++unit)
        {
            if (mUnitTexture[unit] == id)
            {
                mUnitTexture[unit] = kUnknown;
            }
        }
    }

    // Removes the buffer and, when it has one, the texture that views it. The records of vertex
    // and index bindings are dropped as well, because GL may hand the freed name to the next
    // buffer made.
    void DeleteBuffer(cGlBuffer& buffer)
    {
        if (buffer.texture != 0)
        {
            gl.DeleteTextures(1, &buffer.texture);
            ForgetTexture(buffer.texture);
        }
        gl.DeleteBuffers(1, &buffer.buffer);
        InvalidateStreams();
        mCurrentIndexBuffer = kUnknown;
        buffer = cGlBuffer{};
    }

    // Binds a texture to a unit unless the record says it is there. The record holds the last
    // target and name bound on each unit; the active unit is switched only when a bind is really
    // needed, so callers that need this texture for an edit must not assume which unit is active
    // otherwise.
    void BindUnit(int unit, GLenum target, GLuint id)
    {
        if (mUnitTexture[unit] == id && mUnitTarget[unit] == target)
        {
            return;
        }
        if (mActiveUnit != unit)
        {
            gl.ActiveTexture(GL_TEXTURE0 + GLenum(unit));
            mActiveUnit = unit;
        }
        gl.BindTexture(target, id);
        mUnitTexture[unit] = id;
        mUnitTarget[unit] = target;
    }

    // GL_FRAMEBUFFER binds for drawing and reading at once, and the record speaks for both. Code
    // that binds one side alone has to put it back, as Copy does, or mark the record unknown, as
    // Present does.
    void BindFrameBuffer(GLuint fbo)
    {
        if (mCurrentFbo != fbo)
        {
            gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
            mCurrentFbo = fbo;
        }
    }

    void UseProgram(GLuint program)
    {
        if (mCurrentProgram != program)
        {
            gl.UseProgram(program);
            mCurrentProgram = program;
        }
    }

    // A colour plane that a draw's fragment stage does not write keeps what it holds, as a target a shader leaves
    // unwritten does under Direct3D; OpenGL would leave it undefined while it is a draw buffer, so only the planes
    // written (and always the first) stay enabled. Clears and copies reach every plane.
    void SetDrawPlanes(cGlFrameBuffer* frameBuffer, uint8_t outputs)
    {
        if (frameBuffer == nullptr || frameBuffer->numColours < 2)
        {
            return;
        }
        // The frame buffer must be bound, since DrawBuffers changes the bound one. With three
        // planes and outputs 4, the mask is (4 | 1) & 7 = 5: planes 0 and 2 stay enabled and plane
        // 1 becomes GL_NONE. Passing UINT8_MAX enables every plane it has.
        const uint8_t planes = uint8_t((outputs | 1u) & ((1u << frameBuffer->numColours) - 1));
        if (frameBuffer->drawPlanes == planes)
        {
            return;
        }
        GLenum drawBuffers[kMaxAttachments];
        for (uint8_t i = 0; i < frameBuffer->numColours; ++i)
        {
            drawBuffers[i] = (planes & (1u << i)) != 0 ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        }
        gl.DrawBuffers(frameBuffer->numColours, drawBuffers);
        frameBuffer->drawPlanes = planes;
    }

    // Reserves a level without filling it. Compressed levels need their exact byte size even with
    // no data, while for the others GL works it out from the format.
    void AllocImage2D(GLenum target, GLint mip, const cGlFormat& format, GLsizei w, GLsizei h, GLsizei size)
    {
        if (format.compressed)
        {
            gl.CompressedTexImage2D(target, mip, format.internalFormat, w, h, 0, size, nullptr);
        }
        else
        {
            gl.TexImage2D(target, mip, GLint(format.internalFormat), w, h, 0, format.format, format.type, nullptr);
        }
    }

    void AllocImage3D(GLenum target, GLint mip, const cGlFormat& format, GLsizei w, GLsizei h, GLsizei d, GLsizei size)
    {
        if (format.compressed)
        {
            gl.CompressedTexImage3D(target, mip, format.internalFormat, w, h, d, 0, size, nullptr);
        }
        else
        {
            gl.TexImage3D(target, mip, GLint(format.internalFormat), w, h, d, 0, format.format, format.type, nullptr);
        }
    }

    // Writes tightly packed data into one slice (array layer, cube side) or, for 3D, the slices z .. z + d.
    void UploadRegion(const cGlTexture& texture, uint32_t slice, uint8_t mip, uint32_t x, uint32_t y, uint32_t z,
                      uint32_t w, uint32_t h, uint32_t d, const uint8_t* data, uint32_t size)
    {
        const cGlFormat& format = texture.format;
        std::vector<uint8_t> decoded;
        if (texture.decodedFrom.internalFormat != 0)
        {
            DecodeBlocks(texture.decodedFrom, w, h, data, size, decoded);
            // DecodeBlocks has bound its scratch texture on the edit unit, so the destination must
            // be bound again before the upload below.
            BindUnit(kEditUnit, texture.target, texture.id);
            data = decoded.data();
        }
        switch (texture.target)
        {
        case GL_TEXTURE_2D:
        case GL_TEXTURE_CUBE_MAP:
        {
            const GLenum target =
                texture.target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(slice);
            if (format.compressed)
            {
                gl.CompressedTexSubImage2D(target, mip, GLint(x), GLint(y), GLsizei(w), GLsizei(h),
                                           format.internalFormat, GLsizei(size), data);
            }
            else
            {
                gl.TexSubImage2D(target, mip, GLint(x), GLint(y), GLsizei(w), GLsizei(h), format.format, format.type,
                                 data);
            }
            break;
        }
        default:
        {
            // A 3D texture is addressed by z and may take several depth images at once, while an
            // array takes one slice, whose number becomes the z offset.
            const GLint zOffset = texture.target == GL_TEXTURE_3D ? GLint(z) : GLint(slice);
            const GLsizei depth = texture.target == GL_TEXTURE_3D ? GLsizei(d) : 1;
            if (format.compressed)
            {
                gl.CompressedTexSubImage3D(texture.target, mip, GLint(x), GLint(y), zOffset, GLsizei(w), GLsizei(h),
                                           depth, format.internalFormat, GLsizei(size), data);
            }
            else
            {
                gl.TexSubImage3D(texture.target, mip, GLint(x), GLint(y), zOffset, GLsizei(w), GLsizei(h), depth,
                                 format.format, format.type, data);
            }
            break;
        }
        }
    }

    // The driver's own decoder gives the texels of a block-compressed region (w x h, tightly packed blocks): the
    // blocks go into a scratch texture, read back as RGBA8.
    void DecodeBlocks(const cGlFormat& compressed, uint32_t w, uint32_t h, const uint8_t* data, uint32_t size,
                      std::vector<uint8_t>& texels)
    {
        if (mDecodeTexture == 0)
        {
            gl.GenTextures(1, &mDecodeTexture);
        }
        BindUnit(kEditUnit, GL_TEXTURE_2D, mDecodeTexture);
        // Only level 0 is filled, so the scratch texture is limited to it. Specifying the image
        // anew for each region lets the texture take any size and format.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl.CompressedTexImage2D(GL_TEXTURE_2D, 0, compressed.internalFormat, GLsizei(w), GLsizei(h), 0,
                                GLsizei(size), data);
        // Four bytes a texel, without row padding because Init set the pack alignment to 1. A 4 x
        // 4 block region gives 64 bytes.
        texels.assign(size_t(w) * h * 4, 0);
        gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }

    // Looks at the first attribute the layout has and ignores the rest. The result is 0 when
    // buffer textures have no matching format here, for instance for three floats, and
    // CreateVertexBuffer then refuses the buffer.
    GLenum BufferTextureFormat(const bgfx::VertexLayout& layout) const
    {
        for (int attrib = 0; attrib < Attrib::Count; ++attrib)
        {
            if (!layout.has(Attrib::Enum(attrib)))
            {
                continue;
            }
            uint8_t num;
            AttribType::Enum type;
            bool normalized, asInt;
            layout.decode(Attrib::Enum(attrib), num, type, normalized, asInt);
            if (type == AttribType::Float)
            {
                return num == 1 ? GL_R32F : num == 2 ? GL_RG32F : num == 4 ? GL_RGBA32F : 0;
            }
            if (type == AttribType::Half)
            {
                return num == 1 ? GL_R16F : num == 2 ? GL_RG16F : num == 4 ? GL_RGBA16F : 0;
            }
            if (type == AttribType::Uint8 && num == 4)
            {
                return normalized ? GL_RGBA8 : GL_RGBA8UI;
            }
            return 0;
        }
        return 0;
    }

    bool CreateBackBuffer(uint32_t width, uint32_t height)
    {
        // A minimised window can report a size of 0, which would make the storage calls give an
        // incomplete frame buffer, so each side is at least 1.
        mBackWidth = std::max(width, 1u);
        mBackHeight = std::max(height, 1u);
        gl.GenFramebuffers(1, &mBackFbo);
        gl.GenRenderbuffers(2, mBackRenderbuffers);
        gl.BindRenderbuffer(GL_RENDERBUFFER, mBackRenderbuffers[0]);
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(mBackWidth), GLsizei(mBackHeight));
        gl.BindRenderbuffer(GL_RENDERBUFFER, mBackRenderbuffers[1]);
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(mBackWidth), GLsizei(mBackHeight));
        BindFrameBuffer(mBackFbo);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mBackRenderbuffers[0]);
        // Depth and stencil share the second renderbuffer. Both are renderbuffers and not textures
        // because no shader samples the back buffer; it is read by blits and ReadPixels.
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, mBackRenderbuffers[1]);
        const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE)
        {
            ZARN_GL_TRACE("OpenGL: back buffer %ux%u incomplete (0x%04x)\n", mBackWidth, mBackHeight, status);
            return false;
        }
        return true;
    }

    void DestroyBackBuffer()
    {
        if (mBackFbo != 0)
        {
            gl.DeleteFramebuffers(1, &mBackFbo);
            gl.DeleteRenderbuffers(2, mBackRenderbuffers);
            mBackFbo = 0;
            mCurrentFbo = kUnknown;
        }
    }

    void SetScissor(bool enabled, GLint x = 0, GLint y = 0, GLsizei w = 0, GLsizei h = 0)
    {
        // Mirrored before the comparison, so the cache holds what GL was really given. The same
        // top-first rectangle in the window and in an offscreen target then counts as two
        // different scissors.
        y = MirroredY(y, h);
        if (mScissorKnown && enabled == mScissorEnabled &&
            (!enabled || (x == mScissor[0] && y == mScissor[1] && w == mScissor[2] && h == mScissor[3])))
        {
            return;
        }
        if (!mScissorKnown || enabled != mScissorEnabled)
        {
            enabled ? gl.Enable(GL_SCISSOR_TEST) : gl.Disable(GL_SCISSOR_TEST);
        }
        if (enabled)
        {
            gl.Scissor(x, y, w, h);
            mScissor[0] = x;
            mScissor[1] = y;
            mScissor[2] = w;
            mScissor[3] = h;
        }
        // While the test is off, mScissor keeps the last rectangle sent. Turning the test on again
        // always sends a rectangle, because the enabled flag differs.
        mScissorEnabled = enabled;
        mScissorKnown = true;
    }

    // Sends only the groups of state that differ from the last call. When the state is unknown
    // every bit counts as changed, which is how Clear and Copy, after setting masks of their own,
    // have everything restored before the next draw.
    void ApplyState(uint64_t state, uint32_t rgba, uint32_t front, uint32_t back)
    {
        const uint64_t changed = mStateKnown ? (state ^ mState) : ~uint64_t(0);
        if (changed & (BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A))
        {
            gl.ColorMask((state & BGFX_STATE_WRITE_R) != 0, (state & BGFX_STATE_WRITE_G) != 0,
                         (state & BGFX_STATE_WRITE_B) != 0, (state & BGFX_STATE_WRITE_A) != 0);
        }
        if (changed & (BGFX_STATE_WRITE_Z | BGFX_STATE_DEPTH_TEST_MASK))
        {
            const uint32_t test = uint32_t((state & BGFX_STATE_DEPTH_TEST_MASK) >> BGFX_STATE_DEPTH_TEST_SHIFT);
            const bool write = (state & BGFX_STATE_WRITE_Z) != 0;
            // OpenGL writes no depth with its test off, so writing without a test is an "always" test.
            if (test == 0 && !write)
            {
                gl.Disable(GL_DEPTH_TEST);
            }
            else
            {
                gl.Enable(GL_DEPTH_TEST);
                gl.DepthFunc(test == 0 ? GL_ALWAYS : CompareFunction(test));
            }
            gl.DepthMask(write ? GL_TRUE : GL_FALSE);
        }
        // The constant blend colour travels in rgba beside the state word, so a change of it alone
        // must also come through here.
        if ((changed & (BGFX_STATE_BLEND_MASK | BGFX_STATE_BLEND_EQUATION_MASK)) || (mStateKnown && rgba != mRgba) ||
            !mStateKnown)
        {
            const uint32_t blend = uint32_t((state & BGFX_STATE_BLEND_MASK) >> BGFX_STATE_BLEND_SHIFT);
            if (blend == 0)
            {
                gl.Disable(GL_BLEND);
            }
            else
            {
                // Four factors of four bits each. For a blend field of 0x0065 the colour factors
                // are 5 and 6, source alpha and one minus source alpha; both alpha factors are 0,
                // so alpha is blended with the same pair.
                const uint32_t srcRgb = blend & 0xf;
                const uint32_t dstRgb = (blend >> 4) & 0xf;
                const uint32_t srcA = (blend >> 8) & 0xf;
                const uint32_t dstA = (blend >> 12) & 0xf;
                const uint32_t equation =
                    uint32_t((state & BGFX_STATE_BLEND_EQUATION_MASK) >> BGFX_STATE_BLEND_EQUATION_SHIFT);
                gl.Enable(GL_BLEND);
                gl.BlendFuncSeparate(BlendFactor(srcRgb), BlendFactor(dstRgb), BlendFactor(srcA != 0 ? srcA : srcRgb),
                                     BlendFactor(dstA != 0 ? dstA : dstRgb));
                // Three bits for each equation, colour in the low ones and alpha above them.
                gl.BlendEquationSeparate(BlendEquation(equation & 7), BlendEquation((equation >> 3) & 7));
                // The constant colour is packed with red in the highest byte: 0xff000080 gives red
                // 1, green and blue 0, and alpha 128 / 255, about 0.5.
                gl.BlendColor(float((rgba >> 24) & 0xff) / 255.0f, float((rgba >> 16) & 0xff) / 255.0f,
                              float((rgba >> 8) & 0xff) / 255.0f, float(rgba & 0xff) / 255.0f);
            }
            mRgba = rgba;
        }
        if (changed & BGFX_STATE_CULL_MASK)
        {
            // Front faces are clockwise on screen, as in Direct3D; the flipped y makes them
            // counter-clockwise in OpenGL's window space.
            const uint64_t cull = state & BGFX_STATE_CULL_MASK;
            if (cull == BGFX_STATE_CULL_CW)
            {
                gl.Enable(GL_CULL_FACE);
                gl.CullFace(GL_FRONT);
            }
            else if (cull == BGFX_STATE_CULL_CCW)
            {
                gl.Enable(GL_CULL_FACE);
                gl.CullFace(GL_BACK);
            }
            else
            {
                gl.Disable(GL_CULL_FACE);
            }
        }
        if (!mStateKnown || front != mStencilFront || back != mStencilBack)
        {
            if (front == BGFX_STENCIL_NONE && back == BGFX_STENCIL_NONE)
            {
                gl.Disable(GL_STENCIL_TEST);
            }
            else
            {
                gl.Enable(GL_STENCIL_TEST);
                gl.StencilMask(0xff);
                ApplyStencil(GL_FRONT, front);
                // A draw that gives only a front stencil word uses it for both faces.
                ApplyStencil(GL_BACK, back != BGFX_STENCIL_NONE ? back : front);
            }
            mStencilFront = front;
            mStencilBack = back;
        }
        mState = state;
        mStateKnown = true;
    }

    void ApplyStencil(GLenum face, uint32_t word)
    {
        const uint32_t test = (word & BGFX_STENCIL_TEST_MASK) >> BGFX_STENCIL_TEST_SHIFT;
        const GLint ref = GLint((word & BGFX_STENCIL_FUNC_REF_MASK) >> BGFX_STENCIL_FUNC_REF_SHIFT);
        const GLuint mask = (word & BGFX_STENCIL_FUNC_RMASK_MASK) >> BGFX_STENCIL_FUNC_RMASK_SHIFT;
        gl.StencilFuncSeparate(face, CompareFunction(test), ref, mask);
        gl.StencilOpSeparate(face,
                             StencilOperation((word & BGFX_STENCIL_OP_FAIL_S_MASK) >> BGFX_STENCIL_OP_FAIL_S_SHIFT),
                             StencilOperation((word & BGFX_STENCIL_OP_FAIL_Z_MASK) >> BGFX_STENCIL_OP_FAIL_Z_SHIFT),
                             StencilOperation((word & BGFX_STENCIL_OP_PASS_Z_MASK) >> BGFX_STENCIL_OP_PASS_Z_SHIFT));
    }

    // Sampler objects are made once for each set of flags and shared by the textures that use it.
    // They are kept until Shutdown, so their number is bounded by the flag combinations in use.
    // Callers mask the flags to the sampler bits first, since any other bit would make a needless
    // second object.
    GLuint Sampler(uint32_t flags)
    {
        auto found = mSamplers.find(flags);
        if (found != mSamplers.end())
        {
            return found->second;
        }
        GLuint sampler = 0;
        gl.GenSamplers(1, &sampler);
        gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(WrapMode(flags >> BGFX_SAMPLER_U_SHIFT)));
        gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(WrapMode(flags >> BGFX_SAMPLER_V_SHIFT)));
        gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(WrapMode(flags >> BGFX_SAMPLER_W_SHIFT)));
        const bool minPoint = (flags & BGFX_SAMPLER_MIN_MASK) == BGFX_SAMPLER_MIN_POINT;
        const bool magPoint = (flags & BGFX_SAMPLER_MAG_MASK) == BGFX_SAMPLER_MAG_POINT;
        const bool mipPoint = (flags & BGFX_SAMPLER_MIP_MASK) == BGFX_SAMPLER_MIP_POINT;
        const GLenum minFilter = minPoint ? (mipPoint ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_LINEAR)
                                          : (mipPoint ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
        gl.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
        gl.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magPoint ? GL_NEAREST : GL_LINEAR);
        const uint32_t compare = (flags & BGFX_SAMPLER_COMPARE_MASK) >> BGFX_SAMPLER_COMPARE_SHIFT;
        // Zero means no comparison, and shaders then read the stored value. With a comparison the
        // lookup returns the result of the test, which needs a shadow sampler in the shader.
        if (compare != 0)
        {
            gl.SamplerParameteri(sampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            gl.SamplerParameteri(sampler, GL_TEXTURE_COMPARE_FUNC, GLint(CompareFunction(compare)));
        }
        const float border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        gl.SamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
        mSamplers.emplace(flags, sampler);
        return sampler;
    }

    // Replays the uniform changes recorded before a draw. Each record is a header word with the
    // handle in the low 16 bits and the element count in the high 16, then the values: one that
    // carries 8 words moves the position by 9.
    void ApplyUniformUpdates(const cFrame& frame, const cDrawCall& draw)
    {
        uint32_t at = draw.uniformBegin;
        while (at < draw.uniformEnd)
        {
            const uint32_t header = frame.uniforms[at];
            const uint16_t handle = uint16_t(header & 0xffff);
            const uint16_t num = uint16_t(header >> 16);
            const uint32_t words = UniformWords(mContext.mUniforms[handle].type, num);
            cGlUniform& uniform = mUniforms[handle];
            // The copy is cut to the room the uniform was created with, but the position moves by
            // the full length of the record, so that the next header is still found.
            std::memcpy(uniform.values.data(), frame.uniforms + at + 1,
                        std::min<size_t>(words, uniform.values.size()) * sizeof(float));
            // One counter serves all uniforms, so a version is not used twice. When a handle is
            // destroyed and made again, a program that remembers the old version cannot mistake
            // the new value for it.
            uniform.version = ++mVersionCounter;
            at += 1 + words;
        }
    }

    // Renders the draws from first up to last, which belong to one view: picks and binds the
    // target, settles the viewport, makes or postpones the clear, then runs the draws and
    // regenerates mips. Alongside, it keeps the records that let later clears be left out, so any
    // new way of writing to a target must also drop them.
    void RenderView(const cFrame& frame, uint16_t viewId, uint32_t first, uint32_t last)
    {
        const cView& view = frame.views[viewId];
        GLuint fbo = BackTarget();
        uint32_t targetWidth = mBackWidth;
        uint32_t targetHeight = mBackHeight;
        cGlFrameBuffer* frameBuffer = nullptr;
        // The frame buffer the window stands in for: its clears are made at once, the back buffer's wait.
        const bool standsIn = mStandIn.Valid() && view.frameBuffer == mStandIn.frameBuffer;
        // Views of the stood-in frame buffer keep the back buffer's target and size; BackTarget
        // gives 0 for them, the window, in such a frame. A view whose frame buffer does not exist
        // falls through to the back buffer as well.
        if (view.frameBuffer != bgfx::kInvalidHandle && mFrameBuffers[view.frameBuffer].fbo != 0 && !standsIn)
        {
            frameBuffer = &mFrameBuffers[view.frameBuffer];
            fbo = frameBuffer->fbo;
            targetWidth = frameBuffer->width;
            targetHeight = frameBuffer->height;
        }
        BindFrameBuffer(fbo);
        SetWindowOrigin(fbo == 0);
        // The origin is clamped to the target first, so that the subtraction below cannot wrap. In
        // a target 640 wide, a view at x = 600 of width 100 keeps 40 columns, and one at x = 700
        // gets x = 640 and width 0, which neither clears nor draws.
        uint32_t x = std::min<uint32_t>(view.rect.x, targetWidth);
        uint32_t y = std::min<uint32_t>(view.rect.y, targetHeight);
        uint32_t w = view.rect.width;
        uint32_t h = view.rect.height;
        // A view with no size set covers the whole target.
        if (w == 0 || h == 0)
        {
            x = 0;
            y = 0;
            w = targetWidth;
            h = targetHeight;
        }
        w = std::min(w, targetWidth - x);
        h = std::min(h, targetHeight - y);
        gl.Viewport(GLint(x), MirroredY(GLint(y), GLsizei(h)), GLsizei(w), GLsizei(h));
        const cRect rect{uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h)};
        // A reference to the live record: the assignments to it further down change the frame
        // buffer's or the back buffer's own state.
        cGlClearedState& cleared = frameBuffer != nullptr ? mFrameBuffers[view.frameBuffer].cleared : mBackCleared;
        if (standsIn)
        {
            // Its first view clears all of the window, which replaces whatever the back buffer's views left
            // waiting; what the window holds is no clear of the back buffer's any more.
            mBackClear.Forget();
            mBackCleared = cGlClearedState{};
            if (view.clearFlags != BGFX_CLEAR_NONE && w != 0 && h != 0)
            {
                // The window's one colour plane stands for the frame buffer's first.
                Clear(view.clearFlags, view.clearRgba, view.clearDepth, view.clearStencil, rect, 1,
                      uint8_t(view.planeClearMask & 1u), view.planeClearRgba);
            }
        }
        else if (view.clearFlags != BGFX_CLEAR_NONE && w != 0 && h != 0 && !ClearChangesNothing(cleared, view, rect))
        {
            if (frameBuffer == nullptr)
            {
                DeferBackClear(view, rect);
            }
            else
            {
                // Must be asked before HoldPlanes overwrites the record it compares against.
                const uint8_t kept = HeldPlanesKept(*frameBuffer, view, rect);
                // Clears reach only planes that are enabled as draw buffers, and the last draw may
                // have turned some off.
                SetDrawPlanes(frameBuffer, UINT8_MAX);
                Clear(view.clearFlags, view.clearRgba, view.clearDepth, view.clearStencil, rect,
                      frameBuffer->numColours, uint8_t(view.planeClearMask & ((1u << frameBuffer->numColours) - 1)),
                      view.planeClearRgba, kept);
                HoldPlanes(*frameBuffer, view, rect);
            }
            // Other frame buffers that share an attachment with this one have now been written
            // through it. For the back buffer, which shares none, this matches nothing.
            ForgetClears(kNoTexture, frameBuffer);
            cleared = cGlClearedState{};
            // Only a clear of colour, depth and stencil together gives a complete picture of the
            // target. After a partial clear the record stays empty, and the next clear is made in
            // full.
            if ((view.clearFlags & kClearAll) == kClearAll)
            {
                cleared = {true,   view.clearRgba, view.clearDepth, view.clearStencil,  rect.x,
                           rect.y, rect.width,     rect.height,     view.planeClearMask};
                std::copy(view.planeClearRgba, view.planeClearRgba + 8, cleared.planeRgba);
            }
        }

        cViewMatrices matrices;
        std::memcpy(matrices.view, view.view, sizeof(matrices.view));
        std::memcpy(matrices.proj, view.proj, sizeof(matrices.proj));
        // Vectors are columns, so the view is applied first and the projection second.
        MatrixMultiply(matrices.viewProj, view.proj, view.view);
        MatrixInverse(matrices.invView, view.view);
        MatrixInverse(matrices.invProj, view.proj);
        MatrixInverse(matrices.invViewProj, matrices.viewProj);
        matrices.rect[0] = float(x);
        matrices.rect[1] = float(y);
        matrices.rect[2] = float(w);
        matrices.rect[3] = float(h);
        matrices.texel[0] = w != 0 ? 1.0f / float(w) : 0.0f;
        matrices.texel[1] = h != 0 ? 1.0f / float(h) : 0.0f;
        matrices.texel[2] = 0.0f;
        matrices.texel[3] = 0.0f;
        // Tells every program that its view uniforms are out of date; each one uploads them at its
        // first draw in this view.
        ++mViewSerial;

        const bool skipDraws = (frame.debug & BGFX_DEBUG_IFH) != 0;
        bool drawn = false;
        for (uint32_t i = first; i < last; ++i)
        {
            const cDrawCall& draw = frame.draws[frame.order[i]];
            // Comes before the test that skips a draw. Uniform values last until they are set
            // again, so those recorded with a skipped draw may belong to later ones.
            ApplyUniformUpdates(frame, draw);
            const bool copy = draw.copySource != bgfx::kInvalidHandle;
            if ((draw.program == bgfx::kInvalidHandle && !copy) || skipDraws || w == 0 || h == 0)
            {
                continue;
            }
            // The target holds more than its clear from the first draw or copy on. A view that
            // only clears does not get here, so a later view with the same clear can still be left
            // out.
            if (!drawn)
            {
                drawn = true;
                ForgetClears(kNoTexture, frameBuffer);
                cleared = cGlClearedState{};
                if (standsIn)
                {
                    mBackCleared = cGlClearedState{};
                }
            }
            SetDrawPlanes(frameBuffer, copy ? UINT8_MAX : mPrograms[draw.program].outputs);
            if (frameBuffer != nullptr)
            {
                // A held plane survives a draw whose fragment stage does not write it. The first
                // plane is dropped in any case because it stays enabled as a draw buffer. With
                // held planes 7 and outputs 1, planes 1 and 2 remain, 6. A copy writes every
                // plane, so nothing is held after it.
                frameBuffer->heldPlanes &= copy ? 0u : uint8_t(~(mPrograms[draw.program].outputs | 1u));
            }
            if (copy)
            {
                Copy(draw.copySource, fbo, rect);
            }
            else
            {
                if (frameBuffer == nullptr && !standsIn)
                {
                    // Waiting clears of the planes this draw touches must reach the target before
                    // it. They come before Draw sets its scissor and state, since Clear changes
                    // both. Views of the stood-in frame buffer dropped the waiting clears already.
                    MakeBackClears(cDeferredClear::PlanesOf(draw.state, draw.stencilFront, draw.stencilBack));
                }
                Draw(frame, draw, matrices, rect);
            }
        }
        if (frameBuffer != nullptr)
        {
            for (uint8_t i = 0; i < frameBuffer->numMipTextures; ++i)
            {
                const cGlTexture& texture = mTextures[frameBuffer->mipTextures[i]];
                if (texture.id != 0)
                {
                    BindUnit(kEditUnit, texture.target, texture.id);
                    // Mips are built from the base level once the view's draws are finished, so
                    // that later views sampling the texture see smaller levels that match it.
                    gl.GenerateMipmap(texture.target);
                }
            }
        }
    }

    static constexpr uint16_t kClearAll = BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH | BGFX_CLEAR_STENCIL;
    // Passed to ForgetClears when a frame buffer was written and not a single texture. No
    // attachment has this handle, so only the comparison with the written frame buffer's
    // attachments can match.
    static constexpr uint16_t kNoTexture = UINT16_MAX;

    // True when the target still holds a recorded clear that covers this rectangle and has the
    // same values. Planes the view does not clear are not compared. A recorded clear of 640 x 480
    // lets the same clear over 320 x 240 inside it be left out, but not the reverse.
    static bool ClearChangesNothing(const cGlClearedState& cleared, const cView& view, const cRect& rect)
    {
        if (!cleared.valid || rect.x < cleared.x || rect.y < cleared.y ||
            uint32_t(rect.x) + rect.width > uint32_t(cleared.x) + cleared.width ||
            uint32_t(rect.y) + rect.height > uint32_t(cleared.y) + cleared.height)
        {
            return false;
        }
        const bool samePlanes = view.planeClearMask == cleared.planeMask &&
                                std::equal(view.planeClearRgba, view.planeClearRgba + 8, cleared.planeRgba);
        return ((view.clearFlags & BGFX_CLEAR_COLOR) == 0 || (view.clearRgba == cleared.rgba && samePlanes)) &&
               ((view.clearFlags & BGFX_CLEAR_DEPTH) == 0 || view.clearDepth == cleared.depth) &&
               ((view.clearFlags & BGFX_CLEAR_STENCIL) == 0 || view.clearStencil == cleared.stencil);
    }

    // Something other than the recorded clear reaches a texture (an update, or a draw or clear through the frame
    // buffer `written`): every other frame buffer holding it no longer holds only its clear.
    void ForgetClears(uint16_t texture, const cGlFrameBuffer* written)
    {
        for (cGlFrameBuffer& frameBuffer : mFrameBuffers)
        {
            // A frame buffer without any record has nothing to forget, and the one written through
            // looks after its own record in RenderView.
            if ((!frameBuffer.cleared.valid && frameBuffer.heldPlanes == 0) || &frameBuffer == written)
            {
                continue;
            }
            for (uint8_t i = 0; i < frameBuffer.numAttachments; ++i)
            {
                bool shared = frameBuffer.attachments[i] == texture;
                for (uint8_t j = 0; written != nullptr && j < written->numAttachments; ++j)
                {
                    shared |= frameBuffer.attachments[i] == written->attachments[j];
                }
                if (shared)
                {
                    frameBuffer.cleared = cGlClearedState{};
                    frameBuffer.heldPlanes = 0;
                    break;
                }
            }
        }
    }

    static void ClearColourOf(uint32_t rgba, float out[4])
    {
        for (int i = 0; i < 4; ++i)
        {
            // Red is the highest byte: the shifts are 24, 16, 8 and 0. 0xff8000ff gives 1, about
            // 0.5, 0 and 1.
            out[i] = float((rgba >> (24 - 8 * i)) & 0xff) / 255.0f;
        }
    }

    // The colour planes the view's clear would set to what they hold already (gl_held_planes.h). A frame buffer
    // whose textures regenerate their mips keeps no record: the attached level may be one the mips rewrite.
    uint8_t HeldPlanesKept(const cGlFrameBuffer& frameBuffer, const cView& view, const cRect& rect) const
    {
        const cRect& held = frameBuffer.heldRect;
        // Without a colour clear there is nothing to leave out. The held rectangle must contain
        // the one to be cleared, since outside it nothing is known of the planes; the sums are
        // made in 32 bits so that they cannot wrap.
        if ((view.clearFlags & BGFX_CLEAR_COLOR) == 0 || frameBuffer.heldPlanes == 0 ||
            frameBuffer.numMipTextures != 0 || !HeldPlaneClearsLeftOut() || rect.x < held.x || rect.y < held.y ||
            uint32_t(rect.x) + rect.width > uint32_t(held.x) + held.width ||
            uint32_t(rect.y) + rect.height > uint32_t(held.y) + held.height)
        {
            return 0;
        }
        uint8_t kept = 0;
        for (uint8_t plane = 0; plane < frameBuffer.numColours; ++plane)
        {
            if (((frameBuffer.heldPlanes >> plane) & 1u) != 0 &&
                frameBuffer.heldRgba[plane] == PlaneClearRgba(view, plane))
            {
                kept |= uint8_t(1u << plane);
            }
        }
        return kept;
    }

    // After a view's clear of a frame buffer: a colour clear leaves every plane holding its colour over the
    // view's rectangle (the planes left out held it over at least that).
    static void HoldPlanes(cGlFrameBuffer& frameBuffer, const cView& view, const cRect& rect)
    {
        if ((view.clearFlags & BGFX_CLEAR_COLOR) == 0)
        {
            return;
        }
        frameBuffer.heldPlanes = uint8_t((1u << frameBuffer.numColours) - 1);
        frameBuffer.heldRect = rect;
        // Each plane records the colour it was meant to get, its own or the shared one, so that
        // the comparison in HeldPlanesKept works whichever way the next view gives it.
        for (uint8_t plane = 0; plane < frameBuffer.numColours; ++plane)
        {
            frameBuffer.heldRgba[plane] = PlaneClearRgba(view, plane);
        }
    }

    static uint32_t PlaneClearRgba(const cView& view, uint8_t plane)
    {
        // The view may give single planes their own clear colour; the mask says which, and the
        // others take the common one.
        return ((view.planeClearMask >> plane) & 1u) != 0 ? view.planeClearRgba[plane] : view.clearRgba;
    }

    // Planes in `ownPlanes` of a frame buffer of `colourPlanes` planes, each of them a draw buffer, clear to
    // their own colour; planes in `keptPlanes` are left as they are.
    void Clear(uint16_t flags, uint32_t rgba, float depth, uint8_t stencil, const cRect& rect, uint8_t colourPlanes = 1,
               uint8_t ownPlanes = 0, const uint32_t* planeRgba = nullptr, uint8_t keptPlanes = 0)
    {
        // GL clears honour the scissor, which is how a clear is held to the view's rectangle. They
        // honour the write masks too, so each plane's mask is opened below before it is cleared.
        SetScissor(true, rect.x, rect.y, rect.width, rect.height);
        GLbitfield bits = 0;
        if (flags & BGFX_CLEAR_COLOR)
        {
            gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            float colour[4];
            ClearColourOf(rgba, colour);
            // One glClear can set every plane to the same colour along with depth and stencil. As
            // soon as one plane needs its own colour or must be left alone, the planes are cleared
            // singly in the loop below.
            if (ownPlanes == 0 && keptPlanes == 0)
            {
                gl.ClearColor(colour[0], colour[1], colour[2], colour[3]);
                bits |= GL_COLOR_BUFFER_BIT;
            }
            // Plane by plane, each once.
            for (GLint plane = 0; (ownPlanes | keptPlanes) != 0 && plane < GLint(colourPlanes); ++plane)
            {
                if ((keptPlanes >> plane) & 1u)
                {
                    CountHeldPlaneClearSkipped();
                    continue;
                }
                float own[4];
                if ((ownPlanes >> plane) & 1u)
                {
                    ClearColourOf(planeRgba[plane], own);
                }
                // ClearBufferfv takes the draw buffer's number, which equals the plane's number
                // only while all planes are enabled. With three planes, own planes 2 and kept
                // planes 4, plane 0 gets the common colour, plane 1 its own, and plane 2 is
                // skipped.
                gl.ClearBufferfv(GL_COLOR, plane, ((ownPlanes >> plane) & 1u) != 0 ? own : colour);
            }
        }
        if (flags & BGFX_CLEAR_DEPTH)
        {
            gl.DepthMask(GL_TRUE);
            gl.ClearDepth(double(depth));
            bits |= GL_DEPTH_BUFFER_BIT;
        }
        if (flags & BGFX_CLEAR_STENCIL)
        {
            gl.StencilMask(0xff);
            gl.ClearStencil(stencil);
            bits |= GL_STENCIL_BUFFER_BIT;
        }
        gl.Clear(bits);
        // The masks opened above are not those ApplyState recorded, so the next draw must send its
        // whole state.
        mStateKnown = false;
    }

    // Notes a back-buffer clear instead of making it, so that a copy or another clear covering it
    // can replace it unseen. Clears already waiting that the new one would not fully replace are
    // made first, in their order.
    void DeferBackClear(const cView& view, const cRect& rect)
    {
        const uint16_t planes = view.clearFlags & cDeferredClear::kAll;
        MakeBackClears(mBackClear.Uncovered(planes, rect));
        mBackClear.Defer(planes, view.clearRgba, view.clearDepth, view.clearStencil, rect);
    }

    // Makes the waiting clears of the back buffer's planes in `planes`; the back buffer is bound for drawing.
    // Depth and stencil share their pixels: one of them cleared alone costs a read and a write of each.
    void MakeBackClears(uint16_t planes)
    {
        if ((planes & (cDeferredClear::kDepth | cDeferredClear::kStencil)) != 0)
        {
            // The two are treated as a pair for the reason above, so asking for one of them brings
            // a waiting clear of the other along.
            planes |= cDeferredClear::kDepth | cDeferredClear::kStencil;
        }
        if ((planes & mBackClear.Pending()) == 0)
        {
            return;
        }
        cDeferredClear::cBatch batches[3];
        const int count = mBackClear.Take(planes, batches);
        // Take hands over the waiting planes as at most three batches, each with its own
        // rectangle, since the planes may have been cleared over different areas.
        for (int i = 0; i < count; ++i)
        {
            Clear(batches[i].planes, mBackClear.Rgba(), mBackClear.Depth(), mBackClear.Stencil(), batches[i].rect);
        }
    }

    // A blit of the same size is a plain copy of the texels, which a software rasteriser does as a memory copy
    // where a textured draw would run its fragment stage over every pixel.
    void Copy(uint16_t source, GLuint fbo, const cRect& rect)
    {
        if (mStandIn.Valid() && source == mStandIn.colour && fbo == 0)
        {
            // The window holds the world already. The copy covers all of it, so it still replaces the back
            // buffer's waiting colour clear, as the copy would.
            mBackClear.CoverColour(rect);
            return;
        }
        const cGlTexture& texture = mTextures[source];
        if (texture.id == 0 || texture.target != GL_TEXTURE_2D || !mContext.IsTexture(source))
        {
            return;
        }
        const bgfx::TextureInfo& info = mContext.mTextures[source].info;
        if (mCopyFbo == 0)
        {
            gl.GenFramebuffers(1, &mCopyFbo);
        }
        // Binds the read side alone, so the target stays bound for drawing, and the waiting clears
        // below still reach it.
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, mCopyFbo);
        gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.id, 0);
        if (gl.CheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
        {
            // A waiting colour clear that the copy does not replace must be made before it. Left
            // waiting, it would be made later and wipe out what was copied.
            if (fbo == BackTarget() && !mBackClear.CoverColour(rect))
            {
                MakeBackClears(cDeferredClear::kColour);
            }
            // A blit is cut by the scissor test, which the last draw or clear may have left on.
            SetScissor(false);
            gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            mStateKnown = false;
            const bool sameSize = info.width == rect.width && info.height == rect.height;
            gl.BlitFramebuffer(0, 0, GLint(info.width), GLint(info.height), GLint(rect.x), GLint(rect.y),
                               GLint(rect.x) + rect.width, GLint(rect.y) + rect.height, GL_COLOR_BUFFER_BIT,
                               sameSize ? GL_NEAREST : GL_LINEAR);
        }
        else
        {
            ZARN_GL_TRACE("OpenGL: texture %u cannot be read for a copy\n", source);
        }
        // Detached, so that the texture's deletion frees it.
        gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        // Puts the read side back in line with mCurrentFbo, which speaks for both sides.
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    }

    // Issues one draw. The checks that can drop it come first, before any program or state is set.
    // After that come the program, the state, the uniforms, the textures and the streams; the
    // program must come before uniforms and sampler units, which GL sets on the program in use.
    void Draw(const cFrame& frame, const cDrawCall& draw, const cViewMatrices& matrices, const cRect& rect)
    {
        cGlProgram& program = mPrograms[draw.program];
        if (program.program == 0 || draw.streamMask == 0)
        {
            return;
        }
        const bool indexed = draw.indexHandle != bgfx::kInvalidHandle;
        uint32_t numVertices = UINT32_MAX;
        for (uint8_t stream = 0; stream < kMaxStreams; ++stream)
        {
            if (draw.streamMask & (1u << stream))
            {
                // A vertex needs data from each stream, so the shortest one sets the count:
                // streams of 100 and 80 vertices draw 80. An indexed draw takes its count from the
                // indices and uses this only to notice empty streams.
                numVertices = std::min(numVertices, draw.streams[stream].numVertices);
            }
        }
        if (numVertices == 0 || (indexed && draw.numIndices == 0))
        {
            return;
        }
        if (draw.scissor != UINT16_MAX)
        {
            const cRect& s = frame.scissors[draw.scissor];
            // The scissor is cut to the view's rectangle in target coordinates. A scissor at (10,
            // 10) of 100 x 100 in a view at (0, 0) of 50 x 50 leaves 40 x 40 at (10, 10). With
            // nothing left the draw is dropped.
            const uint32_t left = std::max<uint32_t>(s.x, rect.x);
            const uint32_t top = std::max<uint32_t>(s.y, rect.y);
            const uint32_t right = std::min<uint32_t>(uint32_t(s.x) + s.width, uint32_t(rect.x) + rect.width);
            const uint32_t bottom = std::min<uint32_t>(uint32_t(s.y) + s.height, uint32_t(rect.y) + rect.height);
            if (right <= left || bottom <= top)
            {
                return;
            }
            SetScissor(true, GLint(left), GLint(top), GLsizei(right - left), GLsizei(bottom - top));
        }
        else
        {
            SetScissor(false);
        }

        UseProgram(program.program);
        ApplyState(draw.state, draw.rgba, draw.stencilFront, draw.stencilBack);
        for (cGlProgramUniform& uniform : program.uniforms)
        {
            if (uniform.type == UniformType::Sampler)
            {
                continue;
            }
            const cGlUniform& value = mUniforms[uniform.handle];
            // Version 0 means that nobody has set the uniform, and the program then keeps the
            // zeros it got when it was linked. An equal version means that this program has the
            // current value already.
            if (value.version == 0 || value.version == uniform.version)
            {
                continue;
            }
            // Never more elements than the program's array takes or the value holds. UniformWords
            // for one element turns the number of floats into a number of elements.
            const GLsizei count =
                GLsizei(std::min<size_t>(uniform.num, value.values.size() / UniformWords(uniform.type, 1)));
            switch (uniform.type)
            {
            case UniformType::Vec4:
                gl.Uniform4fv(uniform.location, count, value.values.data());
                break;
            case UniformType::Mat3:
                gl.UniformMatrix3fv(uniform.location, count, GL_FALSE, value.values.data());
                break;
            case UniformType::Mat4:
                gl.UniformMatrix4fv(uniform.location, count, GL_FALSE, value.values.data());
                break;
            default:
                break;
            }
            uniform.version = value.version;
        }
        ApplyPredefined(frame, draw, program, matrices);
        BindTextures(draw, program);
        BindStreams(draw, program);

        const GLenum mode = PrimitiveMode(draw.state);
        const bool single = draw.streamMask == 1;
        // With stream 0 alone, its first vertex goes into the draw call, so consecutive draws from
        // one buffer at different starts need no new attribute pointers. Several streams may start
        // at different vertices, which one base cannot express, so BindStreams then puts the
        // starts into the pointers.
        const GLint baseVertex = single ? GLint(draw.streams[0].startVertex) : 0;
        if (indexed)
        {
            const GLuint buffer =
                draw.indexHandle == kTransientHandle ? mTransientIbo : mIndexBuffers[draw.indexHandle].buffer;
            if (mCurrentIndexBuffer != buffer)
            {
                gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
                mCurrentIndexBuffer = buffer;
            }
            const size_t indexSize = draw.index32 ? 4 : 2;
            gl.DrawElementsBaseVertex(mode, GLsizei(draw.numIndices),
                                      draw.index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                      reinterpret_cast<const void*>(size_t(draw.startIndex) * indexSize), baseVertex);
        }
        else
        {
            gl.DrawArrays(mode, baseVertex, GLsizei(numVertices));
        }
    }

    void ApplyPredefined(const cFrame& frame, const cDrawCall& draw, cGlProgram& program, const cViewMatrices& matrices)
    {
        const GLint* at = program.predefined;
        // View-wide values are uploaded once for each program and view. The model matrices and the
        // alpha reference can differ for each draw and are sent every time below.
        if (program.viewSerial != mViewSerial)
        {
            program.viewSerial = mViewSerial;
            if (at[ViewRect] >= 0)
                gl.Uniform4fv(at[ViewRect], 1, matrices.rect);
            if (at[ViewTexel] >= 0)
                gl.Uniform4fv(at[ViewTexel], 1, matrices.texel);
            if (at[View] >= 0)
                gl.UniformMatrix4fv(at[View], 1, GL_FALSE, matrices.view);
            if (at[InvView] >= 0)
                gl.UniformMatrix4fv(at[InvView], 1, GL_FALSE, matrices.invView);
            if (at[Proj] >= 0)
                gl.UniformMatrix4fv(at[Proj], 1, GL_FALSE, matrices.proj);
            if (at[InvProj] >= 0)
                gl.UniformMatrix4fv(at[InvProj], 1, GL_FALSE, matrices.invProj);
            if (at[ViewProj] >= 0)
                gl.UniformMatrix4fv(at[ViewProj], 1, GL_FALSE, matrices.viewProj);
            if (at[InvViewProj] >= 0)
                gl.UniformMatrix4fv(at[InvViewProj], 1, GL_FALSE, matrices.invViewProj);
        }
        float identity[16];
        Identity(identity);
        // A draw without matrices gets the identity, so shaders that use u_model still see a valid
        // transform.
        const float* model = draw.numMatrices != 0 ? frame.matrices + size_t(draw.matrix) * 16 : identity;
        if (at[Model] >= 0)
        {
            gl.UniformMatrix4fv(
                at[Model], GLsizei(std::min<uint16_t>(std::max<uint16_t>(draw.numMatrices, 1), program.modelCount)),
                GL_FALSE, model);
        }
        if (at[ModelView] >= 0)
        {
            float modelView[16];
            // The combined matrices are built from the draw's first matrix alone. Shaders that
            // blend several model matrices have to combine them with the view themselves.
            MatrixMultiply(modelView, matrices.view, model);
            gl.UniformMatrix4fv(at[ModelView], 1, GL_FALSE, modelView);
        }
        if (at[ModelViewProj] >= 0)
        {
            float modelViewProj[16];
            MatrixMultiply(modelViewProj, matrices.viewProj, model);
            gl.UniformMatrix4fv(at[ModelViewProj], 1, GL_FALSE, modelViewProj);
        }
        if (at[AlphaRef4] >= 0)
        {
            // The reference is a byte in the state word, handed over as a fraction: 128 becomes
            // about 0.502. The other three components are zero.
            const float alphaRef[4] = {float((draw.state & BGFX_STATE_ALPHA_REF_MASK) >> BGFX_STATE_ALPHA_REF_SHIFT) /
                                           255.0f,
                                       0.0f, 0.0f, 0.0f};
            gl.Uniform4fv(at[AlphaRef4], 1, alphaRef);
        }
    }

    // Binds what the draw has put on each stage and points the program's samplers at those units.
    // Stages absent from bindMask keep whatever an earlier draw left there.
    void BindTextures(const cDrawCall& draw, cGlProgram& program)
    {
        for (uint8_t stage = 0; stage < kMaxStages; ++stage)
        {
            if ((draw.bindMask & (1u << stage)) == 0)
            {
                continue;
            }
            const cBinding& binding = draw.bindings[stage];
            if (binding.kind == bgfx::DrawBinding::Buffer)
            {
                const cGlBuffer& buffer = mVertexBuffers[binding.handle];
                if (buffer.texture != 0)
                {
                    // The unit of a buffer sampler was fixed when the program was linked, so
                    // binding the buffer texture to its stage is enough.
                    BindUnit(stage, GL_TEXTURE_BUFFER, buffer.texture);
                }
                continue;
            }
            const cGlTexture& texture = mTextures[binding.handle];
            if (texture.id == 0)
            {
                continue;
            }
            BindUnit(stage, texture.target, texture.id);
            uint32_t flags = binding.flags;
            if (flags == UINT32_MAX || (flags & BGFX_SAMPLER_INTERNAL_DEFAULT) != 0)
            {
                // The binding gave no sampler flags of its own, so those the texture was created
                // with apply.
                flags = uint32_t(mContext.mTextures[binding.handle].flags);
            }
            flags &= BGFX_SAMPLER_BITS_MASK;
            if (texture.format.integer)
            {
                // Integer textures are incomplete with linear filtering.
                flags |= BGFX_SAMPLER_POINT;
            }
            const GLuint sampler = Sampler(flags);
            if (mUnitSampler[stage] != sampler)
            {
                // A sampler object overrides the texture's own filter and wrap settings on its
                // unit, so one texture can be read differently on two stages.
                gl.BindSampler(stage, sampler);
                mUnitSampler[stage] = sampler;
            }
            for (cGlProgramUniform& uniform : program.uniforms)
            {
                if (uniform.handle == binding.sampler && uniform.type == UniformType::Sampler)
                {
                    // A sampler's unit is part of the program's state and seldom changes, so it is
                    // sent only when this program last had another one.
                    if (uniform.unit != stage)
                    {
                        gl.Uniform1i(uniform.location, stage);
                        uniform.unit = stage;
                    }
                    break;
                }
            }
        }
    }

    // Points the program's vertex inputs at the draw's streams. An attribute that is in the layout
    // but not in the program is left out; an input that no stream feeds is disabled and reads GL's
    // constant current value.
    void BindStreams(const cDrawCall& draw, const cGlProgram& program)
    {
        uint32_t enabled = 0;
        const bool single = draw.streamMask == 1;
        for (uint8_t stream = 0; stream < kMaxStreams; ++stream)
        {
            if ((draw.streamMask & (1u << stream)) == 0)
            {
                continue;
            }
            const cStream& source = draw.streams[stream];
            const bgfx::VertexLayout& layout = mContext.mLayouts[source.layout].layout;
            const GLuint buffer =
                source.handle == kTransientHandle ? mTransientVbo : mVertexBuffers[source.handle].buffer;
            const size_t base = single ? 0 : size_t(source.startVertex) * layout.getStride();
            for (int attrib = 0; attrib < Attrib::Count; ++attrib)
            {
                // Collected even for streams whose pointers are reused, since the enabled set is
                // compared as a whole at the end.
                if (layout.has(Attrib::Enum(attrib)) && program.attribs[attrib] >= 0)
                {
                    enabled |= 1u << program.attribs[attrib];
                }
            }
            // The program is part of the comparison because attribute locations are the linker's
            // own choice for each program: the same buffer may need other pointers under another
            // program.
            if (mStreamBuffer[stream] == buffer && mStreamLayout[stream] == layout.mHash &&
                mStreamBase[stream] == base && mStreamProgram[stream] == program.program)
            {
                continue;
            }
            // VertexAttribPointer takes note of the buffer bound at the moment of the call, so it
            // must be bound before the pointers are set.
            gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
            for (int attrib = 0; attrib < Attrib::Count; ++attrib)
            {
                const GLint location = program.attribs[attrib];
                if (!layout.has(Attrib::Enum(attrib)) || location < 0)
                {
                    continue;
                }
                uint8_t num;
                AttribType::Enum type;
                bool normalized, asInt;
                layout.decode(Attrib::Enum(attrib), num, type, normalized, asInt);
                // In the order of AttribType. The packed 10-bit type fills one 32-bit word and GL
                // accepts it only with four components, hence the fixed count below whatever the
                // layout says.
                static const GLenum sTypes[AttribType::Count] = {GL_UNSIGNED_BYTE, GL_UNSIGNED_INT_2_10_10_10_REV,
                                                                 GL_SHORT, GL_HALF_FLOAT, GL_FLOAT};
                const GLint components = type == AttribType::Uint10 ? 4 : num;
                gl.VertexAttribPointer(GLuint(location), components, sTypes[type], normalized ? GL_TRUE : GL_FALSE,
                                       layout.getStride(),
                                       reinterpret_cast<const void*>(base + layout.getOffset(Attrib::Enum(attrib))));
            }
            mStreamBuffer[stream] = buffer;
            mStreamLayout[stream] = layout.mHash;
            mStreamBase[stream] = base;
            mStreamProgram[stream] = program.program;
        }
        // A bit set here is a location whose state differs. With 3 enabled before and 5 wanted,
        // the difference is 6: location 1 is turned off and location 2 on, and location 0 is left
        // alone.
        const uint32_t changed = enabled ^ mEnabledAttribs;
        for (GLuint location = 0; location < 32; ++location)
        {
            if (changed & (1u << location))
            {
                if (enabled & (1u << location))
                {
                    gl.EnableVertexAttribArray(location);
                }
                else
                {
                    gl.DisableVertexAttribArray(location);
                }
            }
        }
        mEnabledAttribs = enabled;
    }

    // Reads the requested targets back and hands them to the callback. ReadPixels waits until the
    // GPU has finished, so a frame with screenshots is slow. Pixels go out as B G R A, top row
    // first, which is what the final false tells the callback.
    void DeliverScreenShots(const cFrame& frame)
    {
        if (frame.screenShots->empty())
        {
            return;
        }
        SetScissor(false);
        for (const cScreenShotRequest& request : *frame.screenShots)
        {
            GLuint fbo = mBackFbo;
            uint32_t width = mBackWidth;
            uint32_t height = mBackHeight;
            if (request.frameBuffer != bgfx::kInvalidHandle)
            {
                const cGlFrameBuffer& frameBuffer = mFrameBuffers[request.frameBuffer];
                if (frameBuffer.fbo == 0 || !frameBuffer.hasColour)
                {
                    ZARN_GL_TRACE("OpenGL: screenshot of a frame buffer without a colour attachment\n");
                    continue;
                }
                fbo = frameBuffer.fbo;
                width = frameBuffer.width;
                height = frameBuffer.height;
            }
            BindFrameBuffer(fbo);
            if (fbo == mBackFbo)
            {
                // A clear still waiting is not in the pixels yet and would be missing from the
                // picture.
                MakeBackClears(cDeferredClear::kColour);
            }
            gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
            std::vector<uint8_t> pixels(size_t(width) * height * 4);
            // Rows come back from row 0, which is the top row here.
            gl.ReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
            if (GlOk("screenshot") && mContext.mCallback != nullptr)
            {
                mContext.mCallback->screenShot(request.filePath.c_str(), width, height, width * 4, pixels.data(),
                                               uint32_t(pixels.size()), false);
            }
        }
    }

    void Present()
    {
        int drawableWidth = 0;
        int drawableHeight = 0;
        SDL_GL_GetDrawableSize(mWindow, &drawableWidth, &drawableHeight);
        BindFrameBuffer(BackTarget());
        SetWindowOrigin(BackTarget() == 0);
        // A colour clear that no draw or copy called for, as in a frame that only clears, must
        // still be seen. Depth and stencil clears are not shown and can go on waiting.
        MakeBackClears(cDeferredClear::kColour);
        // Follows the clears because they turn the scissor on, and the blit would be cut by it.
        SetScissor(false);
        if (!mStandIn.backBuffer)
        {
            gl.BindFramebuffer(GL_READ_FRAMEBUFFER, mBackFbo);
            gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            // The destination runs from drawableHeight down to 0, which turns the picture over:
            // row 0 of the back buffer, its top, lands on the window's highest row, the top as GL
            // counts.
            gl.BlitFramebuffer(0, 0, GLint(mBackWidth), GLint(mBackHeight), 0, drawableHeight, drawableWidth, 0,
                               GL_COLOR_BUFFER_BIT, GL_NEAREST);
            mCurrentFbo = kUnknown;
        }
        if (cWindowReadback* readback = WindowReadback())
        {
            // Must come before the swap, after which the contents of the window's back buffer are
            // undefined.
            ReadWindow(*readback, drawableWidth, drawableHeight);
        }
        // The next frame then starts with the ordinary origin and no mirroring, whatever it draws
        // into first.
        SetWindowOrigin(false);
        SDL_GL_SwapWindow(mWindow);
    }

    void ReadWindow(cWindowReadback& readback, int width, int height)
    {
        BindFrameBuffer(0);
        readback.width = uint32_t(std::max(width, 0));
        readback.height = uint32_t(std::max(height, 0));
        readback.drawnStraight = mStandIn.backBuffer;
        readback.frameBufferDrawnStraight = mStandIn.Valid();
        std::vector<uint8_t> rows(size_t(readback.width) * readback.height * 4);
        gl.ReadBuffer(GL_BACK);
        gl.ReadPixels(0, 0, GLsizei(readback.width), GLsizei(readback.height), GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
        readback.bgra.resize(rows.size());
        const size_t pitch = size_t(readback.width) * 4;
        for (uint32_t row = 0; row < readback.height; ++row)
        {
            // GL returns the window's bottom row first, so the rows are written in reverse: of 480
            // rows, the first one given to the reader is number 479.
            std::memcpy(readback.bgra.data() + row * pitch, rows.data() + (readback.height - 1 - row) * pitch, pitch);
        }
        GlOk("window readback");
    }

    // Where the back buffer's views draw this frame.
    GLuint BackTarget() const { return mStandIn.backBuffer ? 0 : mBackFbo; }

    cContext& mContext;
    cGlApi gl;
    // Filled by Init from the version and extension list; it decides which storage GetGlFormat and
    // DecodedStorage choose.
    cGlFeatures mFeatures;
    SDL_Window* mWindow = nullptr;
    SDL_GLContext mGlContext = nullptr;
    bool mLoaded = false;
    bool mPacedByDisplay = false;
    GLint mMaxTextureSize = 0;
    GLint mMaxTextureLayers = 0;

    std::vector<cGlTexture> mTextures;
    std::vector<cGlFrameBuffer> mFrameBuffers;
    std::vector<cGlBuffer> mVertexBuffers;
    std::vector<cGlBuffer> mIndexBuffers;
    std::vector<GLuint> mShaders;
    std::vector<std::vector<std::string>> mFragmentOutputs; // by shader: the names its program's outputs are found by
    std::vector<cGlProgram> mPrograms;
    std::vector<cGlUniform> mUniforms;
    // Keyed by the masked sampler flags; Sampler fills it and Shutdown empties it.
    std::unordered_map<uint32_t, GLuint> mSamplers;
    // The last version given to a uniform value. It only grows, and since it is raised before use
    // the first version is 1, which leaves 0 for a uniform never set.
    uint64_t mVersionCounter = 0;
    // Raised once for each rendered view, so that programs can tell whether their view uniforms
    // are still current.
    uint64_t mViewSerial = 0;

    GLuint mVao = 0;
    // Scratch texture for DecodeBlocks, made at the first compressed region that has to be
    // decoded.
    GLuint mDecodeTexture = 0;
    GLuint mTransientVbo = 0;
    GLuint mTransientIbo = 0;
    GLuint mBackFbo = 0;
    GLuint mCopyFbo = 0; // reads the source of a copy
    // The colour plane first, then depth and stencil together.
    GLuint mBackRenderbuffers[2] = {0, 0};
    cGlClearedState mBackCleared;
    // Set once by Init from what the window and the driver offer; whether a given frame may use it
    // is decided in ChooseStandIn.
    bool mWindowCanStandIn = false;
    cWindowStandIn mStandIn; // this frame's
    cWindowStandIn mStoodIn; // the last frame's, until its frame buffer is cleared all over again
    bool mClipAtTop = false;
    uint32_t mMirrorHeight = 0; // the window's height while it is bound: rectangles are mirrored in it
    std::vector<bool> mProgramReadsPosition;
    std::vector<bool> mShaderReadsPosition;
    // Clears of the back buffer that have been asked for but not made. Whatever draws into, reads
    // or shows the back buffer must first have the planes it needs made through MakeBackClears.
    cDeferredClear mBackClear;
    uint32_t mBackWidth = 0;
    uint32_t mBackHeight = 0;

    // What is bound, to skip calls that change nothing.
    GLuint mCurrentFbo = kUnknown;
    GLuint mCurrentProgram = kUnknown;
    GLuint mCurrentIndexBuffer = kUnknown;
    int mActiveUnit = -1;
    // These unit and stream records have no initial values; InvalidateCaches fills them during
    // Init. The extra place is the upload unit, kEditUnit.
    GLuint mUnitTexture[kEditUnit + 1];
    GLenum mUnitTarget[kEditUnit + 1];
    GLuint mUnitSampler[kEditUnit + 1];
    GLuint mStreamBuffer[kMaxStreams];
    uint32_t mStreamLayout[kMaxStreams];
    size_t mStreamBase[kMaxStreams];
    GLuint mStreamProgram[kMaxStreams];
    uint32_t mEnabledAttribs = 0;
    // While false, the state, blend colour and stencil words below are not to be trusted, and
    // ApplyState sends everything.
    bool mStateKnown = false;
    uint64_t mState = 0;
    uint32_t mRgba = 0;
    uint32_t mStencilFront = 0;
    uint32_t mStencilBack = 0;
    bool mScissorKnown = false;
    bool mScissorEnabled = false;
    // In the coordinates GL was given, so already mirrored when the window was the target.
    GLint mScissor[4] = {0, 0, 0, 0};
};

} // namespace

// Only builds the object. No window or GL context is touched until the caller runs Init, which can
// fail and report it.
std::unique_ptr<cRenderer> CreateGlRenderer(cContext& context)
{
    return std::make_unique<cGlRenderer>(context);
}

} // namespace zarn::gfx
