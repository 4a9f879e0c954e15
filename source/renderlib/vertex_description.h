#pragma once
// Vertex layouts by name ("VDESC"): the attributes a vertex buffer's elements carry, in order.

#include "systemlib/frame_delayed_resource_manager.h"

#include <cstdint>
#include <vector>

class VertexDescription
{
public:
    struct Attribute
    {
        int32_t attribute;
        int32_t elementKind;
        int32_t count;
    };

    void AddAttribute(int32_t attribute, int32_t elementKind, int32_t count)
    {
        mAttributes.push_back({attribute, elementKind, count});
    }
    const std::vector<Attribute>& GetAttributes() const { return mAttributes; }

private:
    std::vector<Attribute> mAttributes;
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
};
