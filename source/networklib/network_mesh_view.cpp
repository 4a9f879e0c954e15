/*
 * Turns the client-to-client links of a mesh into plain shapes and nodes that a view can draw,
 * without drawing anything itself. Clients are placed on a circle, each pair is joined by a line,
 * and each known direction of a link gets an arrow coloured by its quality. The nodes are coloured
 * last, because their colour depends on the links found while the pairs are walked. The output is
 * rebuilt on each call.
 */
#include "networklib/network_mesh_view.h"

#include "util/logger.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float kPi = 3.14159265358979f;

float Clamp(float value, float low, float high)
{
    ZARN_ASSERT(low <= high);
    return std::min(std::max(value, low), high);
}

// As Dear ImGui packs a float colour.
uint32_t PackChannel(float value)
{
    // Adding one half rounds to the nearest step: 0.5 gives 127.5 + 0.5, which is 128.
    return uint32_t(Clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Expects a direction of unit length. A zero direction collapses the triangle into its tip.
MeshViewShape Arrow(MeshViewPoint tip, MeshViewPoint direction, const P2PLinkInfo& link)
{
    using namespace meshview;
    const MeshViewPoint base{tip.x - kArrowSize * direction.x, tip.y - kArrowSize * direction.y};
    // This is the direction turned by a right angle. For direction (1, 0) it is (0, -0.4 *
    // kArrowSize), so the base is 0.8 arrow sizes wide.
    const MeshViewPoint side{0.4f * kArrowSize * direction.y, -0.4f * kArrowSize * direction.x};
    MeshViewShape shape;
    shape.kind = MeshViewShape::Kind::Arrow;
    shape.a = tip;
    shape.b = {base.x + side.x, base.y + side.y};
    shape.c = {base.x - side.x, base.y - side.y};
    shape.colour = MeshLinkColour(link);
    shape.link = link;
    // The hover point is halfway between the tip and the base.
    shape.hover = {tip.x - 0.5f * kArrowSize * direction.x, tip.y - 0.5f * kArrowSize * direction.y};
    return shape;
}

} // namespace

// Scores three measures from 0 (bad) to 1 (good) and lets the worst one decide, so a good round
// trip cannot hide heavy loss. The result runs from green to red.
uint32_t MeshLinkColour(const P2PLinkInfo& link)
{
    if (!link.linked)
        return meshview::kGrey;
    // A higher send rate scores lower: 64 kbps gives 0.5, and 128 or more gives 0.
    const float bandwidth = Clamp((128.0f - std::max(0.0f, float(link.sendRateKbps))) / 128.0f, 0.0f, 1.0f);
    // The first 50 ms cost nothing: 175 ms gives (250 - 125) / 250 = 0.5, and 300 ms or more gives
    // 0.
    const float roundTrip = Clamp((250.0f - std::max(0.0f, float(link.roundTripMs) - 50.0f)) / 250.0f, 0.0f, 1.0f);
    const float loss = Clamp((10.0f - std::max(0.0f, float(link.lossPercent))) / 10.0f, 0.0f, 1.0f);
    const float worst = std::min({bandwidth, roundTrip, loss});
    // Red is the lowest byte and alpha the highest, so a worst score of 0.5 packs to 0xFF008080.
    return PackChannel(1.0f - worst) | (PackChannel(worst) << 8) | (PackChannel(0.0f) << 16) | (PackChannel(1.0f) << 24);
}

void LayOutMeshView(const P2PMeshInfo& mesh, ClientID local, MeshViewPoint origin, MeshView& out)
{
    using namespace meshview;
    out.shapes.clear();
    out.nodes.clear();
    const uint32_t count = mesh.GetClientCount();
    if (count == 0 || local == InvalidClientID)
        return;
    const MeshViewPoint centre{origin.x + kSize / 2.0f, origin.y + kSize / 2.0f};
    out.nodes.resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Index 0 lies straight above the centre when y grows downwards; with four clients, index
        // 1 then lies to the left.
        const float angle = float(i) * 2.0f * kPi / float(count);
        out.nodes[i].client = ClientID(i);
        out.nodes[i].centre = {centre.x - std::sin(angle) * kCircleRadius, centre.y - std::cos(angle) * kCircleRadius};
    }
    std::vector<bool> linked(count, false);
    // The local client has no link to itself, so it is marked here. The bound matters because the
    // id may lie outside the mesh.
    if (uint32_t(local) < count)
        linked[size_t(local)] = true;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Starting at i + 1 visits each pair once, giving one line and up to two arrows.
        for (uint32_t j = i + 1; j < count; ++j)
        {
            P2PLinkInfo forward;
            P2PLinkInfo backward;
            const bool hasForward = mesh.GetLink(ClientID(i), ClientID(j), forward);
            const bool hasBackward = mesh.GetLink(ClientID(j), ClientID(i), backward);
            // The other client counts as linked only if both directions are known: with local 2,
            // the pair (0, 2) sets entry 0.
            if (ClientID(i) == local || ClientID(j) == local)
                linked[ClientID(i) == local ? j : i] = hasForward && hasBackward;

            const MeshViewPoint from = out.nodes[i].centre;
            const MeshViewPoint to = out.nodes[j].centre;
            const float dx = to.x - from.x;
            const float dy = to.y - from.y;
            const float length = std::sqrt(dx * dx + dy * dy);
            // Nodes at the same point would divide by zero, so their direction is zero instead.
            const MeshViewPoint d{length > 0.0f ? dx / length : 0.0f, length > 0.0f ? dy / length : 0.0f};
            // Both ends are pulled in by the node radius, so the line and the arrow tips stop at
            // the rims.
            const MeshViewPoint a{from.x + kNodeRadius * d.x, from.y + kNodeRadius * d.y};
            const MeshViewPoint b{to.x - kNodeRadius * d.x, to.y - kNodeRadius * d.y};

            MeshViewShape line;
            line.a = a;
            line.b = b;
            line.colour = hasForward && hasBackward ? kWhite : kGrey;
            out.shapes.push_back(line);
            if (hasForward)
                out.shapes.push_back(Arrow(b, d, forward));
            if (hasBackward)
                out.shapes.push_back(Arrow(a, {-d.x, -d.y}, backward));
        }
    }
    for (MeshViewNode& node : out.nodes)
        node.colour = node.client == local ? kYellow : linked[size_t(node.client)] ? kWhite : kGrey;
}
