#pragma once
// Vertex layouts ("VDESC"): the attributes of a vertex buffer's elements, in order, and the GPU layer's layout
// made from them. A description is ended when it is inserted into its manager.

#include "platform/gfx/bgfx.h"
#include "systemlib/frame_delayed_resource_manager.h"

#include <cstdint>

// The engine's attribute codes; other codes are reported and read as a position.
enum VertexAttribute : int32_t
{
    VertexAttribute_Position = 0,
    VertexAttribute_TexCoord0 = 1,
    VertexAttribute_TexCoord1 = 2,
    VertexAttribute_TexCoord2 = 3,
    VertexAttribute_TexCoord7 = 8,
    VertexAttribute_Normal = 9,
    VertexAttribute_Color0 = 10,
    VertexAttribute_Color1 = 11,
};

// The engine's element kinds; other kinds are reported and read as plain bytes.
enum VertexElementKind : int32_t
{
    VertexElement_Float = 0,
    VertexElement_Uint8Normalized = 2,
    VertexElement_Int16 = 3,
    VertexElement_Int16Normalized = 4,
};

class VertexDescription
{
public:
    VertexDescription();
    ~VertexDescription();
    VertexDescription(const VertexDescription&) = delete;
    VertexDescription& operator=(const VertexDescription&) = delete;

    // count elements (1 to 4) of the kind; an unknown attribute or kind logs "Not found" and is replaced.
    void AddAttribute(int32_t attribute, int32_t elementKind, int32_t count);
    // Ends the layout and makes the GPU layer's layout from it; ending again makes the same layout anew.
    void End();

    const bgfx::VertexLayout& GetLayout() const { return mLayout; }
    bgfx::VertexLayoutHandle GetHandle() const { return mHandle; }
    uint16_t GetStride() const { return mLayout.getStride(); }

private:
    bgfx::VertexLayout mLayout;
    bgfx::VertexLayoutHandle mHandle = BGFX_INVALID_HANDLE;
};

class VertexDescriptionManager final : public FrameDelayedResourceManager<VertexDescription>
{
public:
    explicit VertexDescriptionManager(FrameCallbackList* owner) : FrameDelayedResourceManager<VertexDescription>(owner)
    {
    }
    const char* GetTypeName() const override { return "VDESC"; }

protected:
    // Layouts are built in code, never loaded.
    VertexDescription* DoLoad(const char*, bool, bool) override { return nullptr; }
    void OnResourceAdded(VertexDescription* description) override { description->End(); }
};
