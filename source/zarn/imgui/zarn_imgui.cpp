// The back end's context, look, fonts, shaders and frame.

#include "zarn/imgui/zarn_imgui.h"

#include "platform/gfx/bx.h"
#include "zarn/imgui/imgui_backend.h"
#include "zarn/imgui/imgui_compat.h"

#include <cstring>

namespace zarn::embedded
{
// Each array comes with its own size because an array declared without a bound has no sizeof here.
extern const unsigned char kVsVelmarImguiGlsl[];
extern const unsigned int kVsVelmarImguiGlslSize;
extern const unsigned char kFsVelmarImguiGlsl[];
extern const unsigned int kFsVelmarImguiGlslSize;
extern const unsigned char kVsImguiImageGlsl[];
extern const unsigned int kVsImguiImageGlslSize;
extern const unsigned char kFsImguiImageGlsl[];
extern const unsigned int kFsImguiImageGlslSize;
extern const unsigned char kVsVelmarImguiDx11[];
extern const unsigned int kVsVelmarImguiDx11Size;
extern const unsigned char kFsVelmarImguiDx11[];
extern const unsigned int kFsVelmarImguiDx11Size;
extern const unsigned char kVsImguiImageDx11[];
extern const unsigned int kVsImguiImageDx11Size;
extern const unsigned char kFsImguiImageDx11[];
extern const unsigned int kFsImguiImageDx11Size;
extern const unsigned char kFontRegular[];
extern const unsigned int kFontRegularSize;
extern const unsigned char kFontMonospace[];
extern const unsigned int kFontMonospaceSize;
extern const unsigned char kFontGameIcons[];
extern const unsigned int kFontGameIconsSize;
extern const unsigned char kFontAwesome[];
extern const unsigned int kFontAwesomeSize;
} // namespace zarn::embedded

namespace
{

zarninternal::ImguiBackend sImgui;
bx::DefaultAllocator sImguiDefaultAllocator;
// Counts over the whole process; ImguiDestroy does not reset it.
uint32_t sImguiFontAtlasBuilds = 0;

// The choice is made at each call, so sImgui.allocator must not change while ImGui still holds
// memory: a block would be freed by an allocator that did not hand it out.
bx::AllocatorI& ImguiAllocator()
{
    return sImgui.allocator != nullptr ? *sImgui.allocator : sImguiDefaultAllocator;
}

void* ImguiMemAlloc(size_t size, void* /*userData*/)
{
    // The bx allocator has one entry point: a null pointer with a size allocates, and a pointer
    // with size 0 frees.
    return ImguiAllocator().realloc(nullptr, size, 0, __FILE__, __LINE__);
}

void ImguiMemFree(void* pointer, void* /*userData*/)
{
    if (pointer != nullptr)
        ImguiAllocator().realloc(pointer, 0, 0, __FILE__, __LINE__);
}

struct EmbeddedShader
{
    const unsigned char* data;
    unsigned int size;
};

// The compiled shaders carry GLSL for the OpenGL back end and only their uniform tables for the others.
bgfx::ProgramHandle CreateEmbeddedProgram(EmbeddedShader glslVertex, EmbeddedShader glslFragment,
                                          EmbeddedShader tableVertex, EmbeddedShader tableFragment)
{
    const bool gl = bgfx::getRendererType() == bgfx::RendererType::OpenGL;
    const EmbeddedShader vertex = gl ? glslVertex : tableVertex;
    const EmbeddedShader fragment = gl ? glslFragment : tableFragment;
    // makeRef keeps the pointer without copying, which is fine for arrays that live as long as the
    // process.
    const bgfx::ShaderHandle vsh = bgfx::createShader(bgfx::makeRef(vertex.data, vertex.size));
    const bgfx::ShaderHandle fsh = bgfx::createShader(bgfx::makeRef(fragment.data, fragment.size));
    // With true the program owns both shaders, so destroying the program is enough and their
    // handles need not be kept.
    return bgfx::createProgram(vsh, fsh, true);
}

ImFont* AddEmbeddedFont(ImFontAtlas& atlas, const unsigned char* data, unsigned int size, float pixels,
                        const ImWchar* ranges, bool merge)
{
    ImFontConfig config;
    // The embedded bytes belong to the executable.
    config.FontDataOwnedByAtlas = false;
    config.MergeMode = merge;
    return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data), int(size), pixels, &config, ranges);
}

void BuildFonts(float fontSize)
{
    using namespace zarn::embedded;
    ImGuiIO& io = ImGui::GetIO();
    const ImWchar* cyrillic = io.Fonts->GetGlyphRangesCyrillic();
    // Pairs of first and last code point, ended by 0. They are static because the atlas keeps the
    // pointer and reads it when it is built.
    static const ImWchar kGameIconRange[] = {0xE900, 0xE9E3, 0};
    static const ImWchar kAwesomeRange[] = {0xF000, 0xF2E0, 0};
    // The icon fonts merge into the regular font, so they come right after it.
    sImgui.fonts[0] = AddEmbeddedFont(*io.Fonts, kFontRegular, kFontRegularSize, fontSize, cyrillic, false);
    // At a font size of 18 the icons are 15 pixels. ImGui asserts a positive size, so fontSize
    // must be above 3.
    AddEmbeddedFont(*io.Fonts, kFontGameIcons, kFontGameIconsSize, fontSize - 3.0f, kGameIconRange, true);
    AddEmbeddedFont(*io.Fonts, kFontAwesome, kFontAwesomeSize, fontSize - 3.0f, kAwesomeRange, true);
    sImgui.fonts[1] = AddEmbeddedFont(*io.Fonts, kFontMonospace, kFontMonospaceSize, fontSize - 3.0f, cyrillic, false);

    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // This call builds the atlas, so the fonts have to be added before it. The pixels stay the
    // atlas's own, hence the copy below.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ++sImguiFontAtlasBuilds;
    // The atlas gets no texture identifier here, so ImGui's own drawing carries identifier 0,
    // which stands for the font. Its texels are white with the coverage in alpha, so the order of
    // red and blue makes no difference.
    sImgui.fontTexture = bgfx::createTexture2D(uint16_t(width), uint16_t(height), false, 1,
                                               bgfx::TextureFormat::BGRA8, 0,
                                               bgfx::copy(pixels, uint32_t(width) * uint32_t(height) * 4u));
}

void ApplyLook()
{
    // Writes the whole colour table, so the header colours have to be set after it.
    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.FrameRounding = 4.0f;
    style.WindowRounding = 7.0f;
    style.WindowBorderSize = 0.0f;
    style.Colors[ImGuiCol_Header] = ImVec4(0.26f, 0.59f, 0.98f, 0.61f);
    style.Colors[ImGuiCol_HeaderHovered] = ImVec4(0.26f, 0.59f, 0.98f, 0.90f);
    style.Colors[ImGuiCol_HeaderActive] = ImVec4(0.26f, 0.59f, 0.98f, 1.00f);
}

} // namespace

namespace zarninternal
{

// The object is reset in place and never reallocated, so the reference stays good when the back
// end is destroyed and created again.
ImguiBackend& GetImguiBackend()
{
    return sImgui;
}

bool ImguiIsCreated()
{
    return sImgui.context != nullptr;
}

bgfx::ViewId ImguiView()
{
    return sImgui.view;
}

bgfx::TextureHandle ImguiFontTexture()
{
    return sImgui.fontTexture;
}

bgfx::ProgramHandle ImguiProgram(bool image)
{
    return image ? sImgui.imageProgram : sImgui.program;
}

bgfx::UniformHandle ImguiSampler()
{
    return sImgui.sampler;
}

bgfx::UniformHandle ImguiLodUniform()
{
    return sImgui.imageLod;
}

uint32_t ImguiFontAtlasBuilds()
{
    return sImguiFontAtlasBuilds;
}

} // namespace zarninternal

namespace zarn
{

// Needs a running GPU layer. An existing context is destroyed first, while its own allocator is
// still set. The new allocator and the memory functions must then be in place before
// CreateContext, which already allocates; the allocator has to live until ImguiDestroy.
void ImguiCreate(float fontSize, bx::AllocatorI* allocator)
{
    if (sImgui.context != nullptr)
        ImguiDestroy();
    sImgui.allocator = allocator;
    sImgui.view = 63;
    ImGui::SetAllocatorFunctions(&ImguiMemAlloc, &ImguiMemFree, nullptr);
    sImgui.context = ImGui::CreateContext();

    ImGuiIO& io = ImGui::GetIO();
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    io.ConfigWindowsResizeFromEdges = true;
    io.DisplaySize = ImVec2(1280.0f, 720.0f);
    // ImGui asserts a positive time step after its first frame, so this value serves until a
    // caller sets the real one.
    io.DeltaTime = 1.0f / 60.0f;
    // No settings file is read or written.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ApplyLook();
    // Lets ImGui put more than 65536 vertices in a list with 16-bit indices; the renderer must
    // then add each command's vertex offset.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    ImGuiCompat::ConfigureKeyMap(io);
    ImGuiCompat::ClearQueuedInput();

    using namespace embedded;
    sImgui.program = CreateEmbeddedProgram({kVsVelmarImguiGlsl, kVsVelmarImguiGlslSize},
                                           {kFsVelmarImguiGlsl, kFsVelmarImguiGlslSize},
                                           {kVsVelmarImguiDx11, kVsVelmarImguiDx11Size},
                                           {kFsVelmarImguiDx11, kFsVelmarImguiDx11Size});
    sImgui.imageLod = bgfx::createUniform("u_imageLodEnabled", bgfx::UniformType::Vec4, 1);
    sImgui.imageProgram = CreateEmbeddedProgram({kVsImguiImageGlsl, kVsImguiImageGlslSize},
                                                {kFsImguiImageGlsl, kFsImguiImageGlslSize},
                                                {kVsImguiImageDx11, kVsImguiImageDx11Size},
                                                {kFsImguiImageDx11, kFsImguiImageDx11Size});
    // Matches ImDrawVert: position 8 bytes, texture coordinates 8, colour 4, 20 in all. The colour
    // bytes are normalized to 0 to 1.
    sImgui.layout.begin()
        .add(bgfx::Attrib::Position, 2, bgfx::AttribType::Float)
        .add(bgfx::Attrib::TexCoord0, 2, bgfx::AttribType::Float)
        .add(bgfx::Attrib::Color0, 4, bgfx::AttribType::Uint8, true)
        .end();
    sImgui.sampler = bgfx::createUniform("s_tex", bgfx::UniformType::Sampler, 1);
    BuildFonts(fontSize);
}

void ImguiDestroy()
{
    if (sImgui.context == nullptr)
        return;
    // Comes before the reset at the end, because the context's memory goes back through
    // sImgui.allocator.
    ImGui::DestroyContext(sImgui.context);
    sImgui.context = nullptr;
    ImGuiCompat::ClearQueuedInput();
    if (bgfx::isValid(sImgui.sampler))
        bgfx::destroy(sImgui.sampler);
    if (bgfx::isValid(sImgui.fontTexture))
        bgfx::destroy(sImgui.fontTexture);
    if (bgfx::isValid(sImgui.imageLod))
        bgfx::destroy(sImgui.imageLod);
    if (bgfx::isValid(sImgui.imageProgram))
        bgfx::destroy(sImgui.imageProgram);
    if (bgfx::isValid(sImgui.program))
        bgfx::destroy(sImgui.program);
    // Makes the handles invalid again and forgets the allocator, the fonts and the modifier keys
    // held.
    sImgui = zarninternal::ImguiBackend();
}

void ImguiBeginFrame(bgfx::ViewId view)
{
    if (sImgui.context == nullptr)
        return;
    sImgui.view = view;
    // Has to come before NewFrame, which works out clicks and key presses by comparing the io with
    // the frame before.
    ImGuiCompat::ApplyQueuedInput(ImGui::GetIO());
    ImGui::NewFrame();
    // ImGui looks up the segments of an arc by its radius rounded up to whole pixels, and its entry for 0 holds
    // none, which it then divides by: an arc of a radius or corner rounding under a millionth of a pixel (a
    // circle's outline just over half a pixel) stopped the game. Such an arc is given the smallest circle's
    // segments; every other radius is looked up as before. The table is filled again as the frame starts.
    ImDrawListSharedData* arcs = ImGui::GetDrawListSharedData();
    arcs->CircleSegmentCounts[0] = arcs->CircleSegmentCounts[1];
}

void ImguiEndFrame()
{
    if (sImgui.context == nullptr)
        return;
    ImGui::EndFrame();
    ImGui::Render();
    // The draw data belongs to ImGui and is good until the next NewFrame, so it is submitted at
    // once.
    zarninternal::ImguiRenderDrawData(ImGui::GetDrawData());
}

// 0 is the regular font and 1 the monospaced one. Any other number, such as -1 or 2, still pushes
// ImGui's default font, so the caller's PopFont has a match in every case.
void ImguiPushFont(int32_t font)
{
    if (font >= 0 && font < int32_t(sImgui.fonts.size()) && sImgui.fonts[size_t(font)] != nullptr)
        ImGui::PushFont(sImgui.fonts[size_t(font)]);
    else
        ImGui::PushFont(nullptr);
}

} // namespace zarn
