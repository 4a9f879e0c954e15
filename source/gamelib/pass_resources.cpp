#include "gamelib/pass_resources.h"

#include "renderlib/renderer.h"
#include "renderlib/vertex_description.h"

namespace zarn
{

ResourceHandle AddPassVertexDescription(Renderer& renderer, const char* name, bool texCoord)
{
    VertexDescriptionManager* descriptions = renderer.GetVertexDescriptionManager();
    if (descriptions == nullptr)
        return INVALID_RESOURCE_HANDLE;
    auto* layout = new VertexDescription();
    layout->AddAttribute(VertexAttribute_Position, VertexElement_Float, 3);
    if (texCoord)
        layout->AddAttribute(VertexAttribute_TexCoord0, VertexElement_Float, 2);
    return descriptions->InsertNamed(layout, name);
}

} // namespace zarn
