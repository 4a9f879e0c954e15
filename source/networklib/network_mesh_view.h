#pragma once
// The picture of the peer-to-peer mesh that the scripts' debug window shows: the machines on a circle, this one
// yellow, those it has working links with both ways white, the rest grey; a white line between two machines
// linked both ways, a grey one otherwise, and an arrow head for each direction that works, coloured from green
// (a good link) to red (a poor one). Laid out here as plain shapes so that the drawing is a walk over them.

#include "zarn_net/clients/p2p_mesh_info.h"
#include "zarn_net/common/network_ids.h"

#include <cstdint>
#include <vector>

struct MeshViewPoint
{
    float x = 0.0f;
    float y = 0.0f;
};

struct MeshViewShape
{
    enum class Kind
    {
        Line,
        Arrow,
    };
    Kind kind = Kind::Line;
    // A line from a to b; an arrow head is the triangle a (its tip), b, c.
    MeshViewPoint a;
    MeshViewPoint b;
    MeshViewPoint c;
    // Packed as Dear ImGui packs colours: alpha in the highest byte, then blue, green and red.
    uint32_t colour = 0;
    // An arrow's link and the point its tooltip answers around.
    P2PLinkInfo link;
    MeshViewPoint hover;
};

struct MeshViewNode
{
    ClientID client = InvalidClientID;
    MeshViewPoint centre;
    uint32_t colour = 0;
};

struct MeshView
{
    std::vector<MeshViewShape> shapes;
    std::vector<MeshViewNode> nodes;
};

namespace meshview
{
constexpr float kSize = 220.0f;
constexpr float kCircleRadius = 80.0f;
constexpr float kNodeRadius = 20.0f;
constexpr float kNodeHoverRadius = 16.0f;
constexpr float kArrowSize = 15.0f;
constexpr float kThickness = 2.0f;
constexpr uint32_t kGrey = 0xFF646464u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kYellow = 0xFF00FFFFu;
} // namespace meshview

// The mesh in the kSize square whose top-left corner is the origin; nothing without clients or without a local
// ClientID. The view is emptied first (its storage is kept).
void LayOutMeshView(const P2PMeshInfo& mesh, ClientID local, MeshViewPoint origin, MeshView& out);

// A working link's colour from its worst figure: bandwidth against 128 kbps, round trip above 50 ms against
// 250 ms, loss against 10 %; grey for a link that does not work.
uint32_t MeshLinkColour(const P2PLinkInfo& link);
