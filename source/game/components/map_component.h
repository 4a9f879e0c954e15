#pragma once
// The Map component as the simulation and the light pass know it so far: its type, its pool, its place in the
// update phases and its drawing into the light texture. The grids, layers and drawing belong to the component
// proper.

#include "simlib/component.h"

class Renderer;
struct SceneRenderView;
namespace zarn
{
struct Matrix4;
}

class cMapComponent : public cComponent
{
public:
    ZARN_COMPONENT_TYPE("Map", 0xFDF0D3A1u)

    // The map's own lighting, drawn by the light pass after each layer of lights; a map without layers draws
    // nothing.
    virtual void RenderToLightBuffer(Renderer* renderer, const zarn::Matrix4& world, const SceneRenderView& view)
    {
        (void)renderer;
        (void)world;
        (void)view;
    }
};
