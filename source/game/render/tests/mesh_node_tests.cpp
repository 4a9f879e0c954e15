// The nine-slice and radial progress nodes: their borders and sizes, the meshes they build (only when
// something changed, never from an atlas that is gone), their shared layout and index buffer, and the
// lookups that report what they could not find.

#include "atlas_fixture.h"

#include "game/render/nine_slice_node.h"
#include "game/render/radial_progress_node.h"
#include "renderlib/buffer_managers.h"
#include "renderlib/hw_buffer.h"
#include "renderlib/vertex_description.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

using atlastest::AtlasTest;

// A 100 x 100 texture with a 30 x 30 pixel region "frame" at its top left and a 50 x 20 region "bar".
std::string PanelAtlasXml()
{
    // In both regions v1 is larger than v2: v1 is the bottom edge and v2 the top. Sizes in pixels
    // come from the differences times the texture's 100, so "frame" is 0.3 x 100 = 30 each way and
    // "bar" is 50 by 20.
    return "<Atlas><Texture filename=\"panel.tex\" /><Elements>"
           "<Element name=\"frame\" u1=\"0\" v1=\"0.3\" u2=\"0.3\" v2=\"0\" />"
           "<Element name=\"bar\" u1=\"0.5\" v1=\"0.2\" u2=\"1\" v2=\"0\" />"
           "</Elements></Atlas>";
}

// Puts the panel texture and its atlas on disk and keeps one loaded reference to the atlas for the
// length of a test. A test that releases that reference itself must also set mAtlas to the invalid
// handle.
class MeshNodeTest : public AtlasTest
{
protected:
    void SetUp() override
    {
        // The base comes first here and last in TearDown, so the atlas is loaded and released
        // while the base's set-up is in place.
        AtlasTest::SetUp();
        // The payload is 100 x 100 pixels of 4 bytes, hence 40000. The 100 x 100 size matters: the
        // nodes' expected sizes in pixels are derived from it.
        mData.Write("images/panel.tex", zarntest::QtexVersion1(24, 1, 100, 100, 100, 100, std::string(40000, '\3')));
        mData.Write("images/panel.xml", PanelAtlasXml());
        mAtlas = Atlases().Load("images/panel.xml", true, true);
        ASSERT_NE(mAtlas, INVALID_RESOURCE_HANDLE);
    }

    void TearDown() override
    {
        // TearDown also runs when the load in SetUp failed, and after a test that gave the atlas
        // back early; in both cases there is nothing to release.
        if (mAtlas != INVALID_RESOURCE_HANDLE)
            Atlases().Release(mAtlas);
        AtlasTest::TearDown();
    }

    const VertexBuffer* Buffer(ResourceHandle handle)
    {
        return mRenderer.GetVertexBufferManager()->GetResource(handle);
    }

    ResourceHandle mAtlas = INVALID_RESOURCE_HANDLE;
};

TEST_F(MeshNodeTest, NineSliceBordersFollowTheRegionSplitsAndBorderScale)
{
    NineSliceNode node(nullptr, HashedString("panel"), &mRenderer, &Atlases());
    ASSERT_EQ(node.SetTexture("images/panel.xml", "frame"), 0);
    float width = 0.0f;
    float height = 0.0f;
    node.GetTextureSize(width, height);
    EXPECT_NEAR(width, 30.0f, 1e-4f);
    EXPECT_NEAR(height, 30.0f, 1e-4f);

    node.SetBorderScale(2.0f);
    node.SetInnerSize(100.0f, 50.0f);
    float left, right, top, bottom;
    node.GetBorders(left, right, top, bottom);
    // The expected borders put the splits at 0.33 and 0.66 of the region. With 30 pixels and a
    // scale of 2, left and top are 0.33 x 30 x 2 = 19.8, and right and bottom take the remaining
    // 0.34, giving 20.4.
    EXPECT_NEAR(left, 19.8f, 1e-3f);
    EXPECT_NEAR(top, 19.8f, 1e-3f);
    EXPECT_NEAR(right, 20.4f, 1e-3f);
    EXPECT_NEAR(bottom, 20.4f, 1e-3f);
    node.GetOuterSize(width, height);
    // Inner size plus both borders: 100 + 19.8 + 20.4 across and 50 + 19.8 + 20.4 down.
    EXPECT_NEAR(width, 140.2f, 1e-3f);
    EXPECT_NEAR(height, 90.2f, 1e-3f);
    float box[4];
    node.GetBoundingBox(box);
    // The box is min x, min y, max x, max y. The middle cell, not the whole panel, is centred on
    // the origin, so uneven borders shift the box: -50 - 19.8 on the left but 50 + 20.4 on the
    // right, and -25 - 20.4 below but 25 + 19.8 above.
    EXPECT_NEAR(box[0], -69.8f, 1e-3f);
    EXPECT_NEAR(box[1], -45.4f, 1e-3f);
    EXPECT_NEAR(box[2], 70.4f, 1e-3f);
    EXPECT_NEAR(box[3], 44.8f, 1e-3f);

    // An outer size smaller than the borders leaves no middle, never a negative one.
    node.SetSize(40.0f, 40.0f);
    // The borders take 40.2 of the 40 units asked for, which would leave -0.2; the inner size
    // stops at 0.
    node.GetInnerSize(width, height);
    EXPECT_EQ(width, 0.0f);
    EXPECT_EQ(height, 0.0f);
    node.SetSize(140.2f, 90.2f);
    node.GetInnerSize(width, height);
    EXPECT_NEAR(width, 100.0f, 1e-3f);
    EXPECT_NEAR(height, 50.0f, 1e-3f);

    // Interior percentages centre the middle cell.
    node.SetBorderScale(1.0f);
    // What the interior leaves is halved between opposite borders: (1 - 0.5) / 2 x 30 = 7.5 at the
    // sides and (1 - 0.2) / 2 x 30 = 12 above and below.
    node.SetInteriorPercent(0.5f, 0.2f);
    node.GetBorders(left, right, top, bottom);
    EXPECT_NEAR(left, 7.5f, 1e-4f);
    EXPECT_NEAR(right, 7.5f, 1e-4f);
    EXPECT_NEAR(top, 12.0f, 1e-4f);
    EXPECT_NEAR(bottom, 12.0f, 1e-4f);
}

TEST_F(MeshNodeTest, NineSliceMeshIsAFourByFourGridOverTheRegionBuiltOnlyWhenSomethingChanged)
{
    NineSliceNode node(nullptr, HashedString("panel"), &mRenderer, &Atlases());
    ASSERT_EQ(node.SetTexture("images/panel.xml", "frame"), 0);
    node.SetInnerSize(100.0f, 50.0f);
    node.RebuildGeometryIfDirty();
    EXPECT_FALSE(node.IsGeometryDirty());
    const ResourceHandle first = node.GetVertexBuffer();
    const VertexBuffer* buffer = Buffer(first);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetCount(), 16u);
    // Three floats of position, two of UV and a 4-byte colour make 24 bytes.
    EXPECT_EQ(buffer->GetStride(), 24u);
    EXPECT_EQ(buffer->GetVertexDescription(), NineSliceNode::GetSharedVertexDescription());

    // Columns and rows from the top left; v runs from the region's v2 to its v1.
    const NineSliceVertex* v = node.GetVertices();
    // The default border scale is 1, so the borders are 9.9 and 10.2 around a 100 x 50 middle: -50
    // - 9.9 = -59.9 and 50 + 10.2 = 60.2.
    const float xs[4] = {-59.9f, -50.0f, 50.0f, 60.2f};
    const float ys[4] = {34.9f, 25.0f, -25.0f, -35.2f};
    // The same splits within the region's 0.3: 0.33 x 0.3 = 0.099 and 0.66 x 0.3 = 0.198. The
    // border scale widens the cells on screen but does not move these.
    const float us[4] = {0.0f, 0.099f, 0.198f, 0.3f};
    const float vs[4] = {0.0f, 0.099f, 0.198f, 0.3f};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
        {
            const NineSliceVertex& vertex = v[row * 4 + column];
            EXPECT_NEAR(vertex.x, xs[column], 1e-3f) << row << "," << column;
            EXPECT_NEAR(vertex.y, ys[row], 1e-3f) << row << "," << column;
            EXPECT_EQ(vertex.z, 0.0f);
            EXPECT_NEAR(vertex.u, us[column], 1e-5f) << row << "," << column;
            EXPECT_NEAR(vertex.v, vs[row], 1e-5f) << row << "," << column;
            EXPECT_EQ(vertex.color, 0xFFFFFFFFu);
        }

    node.RebuildGeometryIfDirty();
    EXPECT_EQ(node.GetVertexBuffer(), first) << "nothing changed";
    // The scale was already 1, so the setter marks the mesh dirty even when the value stays the
    // same.
    node.SetBorderScale(1.0f);
    EXPECT_TRUE(node.IsGeometryDirty());
    node.RebuildGeometryIfDirty();
    EXPECT_NE(node.GetVertexBuffer(), INVALID_RESOURCE_HANDLE);

    // Reset gives the mesh back and the defaults again.
    node.Reset();
    EXPECT_EQ(node.GetVertexBuffer(), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(node.GetAtlasHandle(), INVALID_RESOURCE_HANDLE);
    float width, height;
    node.GetInnerSize(width, height);
    EXPECT_EQ(width, 100.0f);
    // Height is the telling one: it was set to 50, while the width of 100 equals the default.
    EXPECT_EQ(height, 100.0f);
}

TEST_F(MeshNodeTest, LookupsReportWhatTheyCannotFindAndAGoneAtlasIsNotRead)
{
    NineSliceNode nine(nullptr, HashedString("panel"), &mRenderer, &Atlases());
    RadialProgressNode radial(nullptr, HashedString("timer"), &mRenderer, &Atlases());
    // Result 1 means the atlas was not found, 2 that the atlas has no such region, 0 success. The
    // successful case stands last so that both nodes are left on "bar" for the steps below.
    const struct
    {
        const char* atlas;
        const char* region;
        int32_t result;
    } cases[] = {
        {"images/none.xml", "frame", 1},
        {"images/panel.xml", "missing", 2},
        {"images/panel.xml", "bar", 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(nine.SetTexture(c.atlas, c.region), c.result) << c.atlas << " " << c.region;
        EXPECT_EQ(radial.SetTexture(c.atlas, c.region), c.result) << c.atlas << " " << c.region;
    }
    // The two classes report differently: the nine-slice returns a status, 1 for failure, while
    // the radial node returns the effect's handle, invalid on failure.
    EXPECT_EQ(nine.SetEffect("shaders/none.qsh"), 1);
    EXPECT_EQ(nine.GetEffect(), INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(radial.SetEffect("shaders/none.qsh"), INVALID_RESOURCE_HANDLE);
    EXPECT_FALSE(nine.SetBrightnessMap("images/none.xml", "bar", 1.0f));
    EXPECT_TRUE(mLog.Contains("NineSlice:SetBrightnessMap: atlas 'images/none.xml' doesn't exist!"));
    EXPECT_TRUE(radial.SetBrightnessMap("images/panel.xml", "bar", 0.5f));

    // The nodes hold no reference to the atlas: once it is unloaded they draw from nothing, even when its handle
    // is taken by another atlas.
    Atlases().Release(mAtlas);
    // Keeps TearDown from releasing the same reference a second time.
    mAtlas = INVALID_RESOURCE_HANDLE;
    // This atlas has a "bar" as well, here over the whole texture. A node that trusted the handle
    // alone would find it and report 100 x 100 instead of 0.
    mData.Write("images/other.xml", "<Atlas><Texture filename=\"panel.tex\" /><Elements>"
                                    "<Element name=\"bar\" u1=\"0\" v1=\"1\" u2=\"1\" v2=\"0\" /></Elements></Atlas>");
    const ResourceHandle other = Atlases().Load("images/other.xml", true, true);
    ASSERT_NE(other, INVALID_RESOURCE_HANDLE);
    // Starting from -1 shows that the zeros are written by the call and not left over.
    float width = -1.0f;
    float height = -1.0f;
    nine.GetTextureSize(width, height);
    EXPECT_EQ(width, 0.0f);
    EXPECT_EQ(height, 0.0f);
    float uvs[4];
    EXPECT_FALSE(nine.GetRegionUVs(uvs));
    // Half full on purpose: an empty fill builds nothing either, so only the missing atlas can
    // explain the result here.
    radial.SetProgress(0.5f);
    radial.RebuildGeometryIfDirty();
    EXPECT_TRUE(radial.IsGeometryDirty()) << "no atlas, nothing built";
    EXPECT_EQ(radial.GetVertexBuffer(), INVALID_RESOURCE_HANDLE);
    Atlases().Release(other);
}

// The fan runs clockwise from noon: the centre, the noon point, each corner passed, then the point
// on the square's edge where the progress ends. UVs follow position, u = 0.75 + x / 100 x 0.5 and
// v = 0.1 - y / 100 x 0.2, so (50, 0) reads (1.0, 0.1).
TEST_F(MeshNodeTest, RadialFanEndsWhereTheProgressReaches)
{
    RadialProgressNode node(nullptr, HashedString("timer"), &mRenderer, &Atlases());
    ASSERT_EQ(node.SetTexture("images/panel.xml", "bar"), 0);
    node.SetSize(100.0f, 100.0f);
    // The region: u 0.5..1, v from 0 (v2, the top) to 0.2 (v1); centre (0.75, 0.1).
    struct Vertex
    {
        float x, y, u, v;
    };
    const Vertex centre{0, 0, 0.75f, 0.1f};
    const Vertex noon{0, 50, 0.75f, 0.0f};
    const Vertex topRight{50, 50, 1.0f, 0.0f};
    const Vertex bottomRight{50, -50, 1.0f, 0.2f};
    const Vertex bottomLeft{-50, -50, 0.5f, 0.2f};
    const Vertex topLeft{-50, 50, 0.5f, 0.0f};
    // Slots past the end are zeroed, which is the centre's own position, so a fan triangle using
    // one has no area.
    const Vertex unused{0, 0, 0, 0};
    const struct
    {
        float progress;
        std::vector<Vertex> vertices;
    } cases[] = {
        {0.125f, {centre, noon, topRight, unused, unused, unused, unused}},
        {0.25f, {centre, noon, topRight, {50, 0, 1.0f, 0.1f}, unused, unused, unused}},
        {0.5f, {centre, noon, topRight, bottomRight, {0, -50, 0.75f, 0.2f}, unused, unused}},
        {0.75f, {centre, noon, topRight, bottomRight, bottomLeft, {-50, 0, 0.5f, 0.1f}, unused}},
        {1.0f, {centre, noon, topRight, bottomRight, bottomLeft, topLeft, noon}},
    };
    for (const auto& c : cases)
    {
        node.SetProgress(c.progress);
        node.RebuildGeometryIfDirty();
        ASSERT_FALSE(node.IsGeometryDirty()) << c.progress;
        const RadialProgressVertex* built = node.GetVertices();
        for (size_t i = 0; i < c.vertices.size(); ++i)
        {
            EXPECT_NEAR(built[i].x, c.vertices[i].x, 1e-3f) << c.progress << " vertex " << i;
            EXPECT_NEAR(built[i].y, c.vertices[i].y, 1e-3f) << c.progress << " vertex " << i;
            EXPECT_NEAR(built[i].u, c.vertices[i].u, 1e-5f) << c.progress << " vertex " << i;
            EXPECT_NEAR(built[i].v, c.vertices[i].v, 1e-5f) << c.progress << " vertex " << i;
        }
        const VertexBuffer* buffer = Buffer(node.GetVertexBuffer());
        ASSERT_NE(buffer, nullptr);
        // The count stays at 7 whatever the progress: centre, noon, four corners and the closing
        // point.
        EXPECT_EQ(buffer->GetCount(), 7u);
        EXPECT_EQ(buffer->GetStride(), 16u);
    }

    node.SetProgress(1.5f);
    EXPECT_EQ(node.GetProgress(), 1.0f);
    node.SetProgress(-0.2f);
    EXPECT_EQ(node.GetProgress(), 0.0f);
    // At 0 the rebuild leaves the dirty flag set, just as it does without an atlas.
    node.RebuildGeometryIfDirty();
    EXPECT_TRUE(node.IsGeometryDirty()) << "an empty fill builds nothing";
    // NaN compares false with every number, so clamping to 0..1 by comparison alone need not catch
    // it.
    node.SetProgress(std::nanf(""));
    EXPECT_EQ(node.GetProgress(), 0.0f);
    float box[4];
    node.GetBoundingBox(box);
    // The box is that of the full 100 x 100 square and does not shrink with the fill, which is 0
    // here.
    EXPECT_EQ(box[0], -50.0f);
    EXPECT_EQ(box[3], 50.0f);
}

TEST_F(MeshNodeTest, SharedLayoutAndIndicesLiveWhileANodeOfTheirClassDoes)
{
    // The handles belong to the class, so this holds only if no nine-slice node is alive when the
    // test starts.
    EXPECT_EQ(NineSliceNode::GetSharedIndexBuffer(), INVALID_RESOURCE_HANDLE);
    auto first = std::make_unique<NineSliceNode>(nullptr, HashedString("a"), &mRenderer, &Atlases());
    auto second = std::make_unique<NineSliceNode>(nullptr, HashedString("b"), &mRenderer, &Atlases());
    const ResourceHandle indices = NineSliceNode::GetSharedIndexBuffer();
    const ResourceHandle layout = NineSliceNode::GetSharedVertexDescription();
    ASSERT_NE(indices, INVALID_RESOURCE_HANDLE);
    ASSERT_NE(layout, INVALID_RESOURCE_HANDLE);
    EXPECT_EQ(mRenderer.GetVertexDescriptionManager()->FindHandle("NineSliceModelSharedVD"), layout);
    const VertexDescription* description = mRenderer.GetVertexDescriptionManager()->GetResource(layout);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->GetStride(), 24u);
    const IndexBuffer* buffer = mRenderer.GetIndexBufferManager()->GetResource(indices);
    ASSERT_NE(buffer, nullptr);
    // Nine cells as separate triangles would take 9 x 6 = 54 indices; 28 means that the cells
    // share them. With 16 vertices, 16-bit indices are enough.
    EXPECT_EQ(buffer->GetCount(), 28u);
    EXPECT_FALSE(buffer->Is32Bit());

    first.reset();
    EXPECT_EQ(NineSliceNode::GetSharedIndexBuffer(), indices) << "the second node still draws with them";
    second.reset();
    EXPECT_EQ(NineSliceNode::GetSharedIndexBuffer(), INVALID_RESOURCE_HANDLE);
    // The name goes with the last node too, so a later lookup cannot return a layout that is gone.
    EXPECT_EQ(mRenderer.GetVertexDescriptionManager()->FindHandle("NineSliceModelSharedVD"), INVALID_RESOURCE_HANDLE);
    // A new node makes them afresh.
    NineSliceNode again(nullptr, HashedString("c"), &mRenderer, &Atlases());
    EXPECT_NE(NineSliceNode::GetSharedIndexBuffer(), INVALID_RESOURCE_HANDLE);
    EXPECT_NE(mRenderer.GetVertexDescriptionManager()->FindHandle("NineSliceModelSharedVD"), INVALID_RESOURCE_HANDLE);

    RadialProgressNode radial(nullptr, HashedString("r"), &mRenderer, &Atlases());
    const IndexBuffer* fan = mRenderer.GetIndexBufferManager()->GetResource(RadialProgressNode::GetSharedIndexBuffer());
    ASSERT_NE(fan, nullptr);
    // Five triangles of three indices, as many as the full circle needs: noon to each of the four
    // corners in turn and back to noon.
    EXPECT_EQ(fan->GetCount(), 15u);
    const VertexDescription* radialLayout =
        mRenderer.GetVertexDescriptionManager()->GetResource(RadialProgressNode::GetSharedVertexDescription());
    ASSERT_NE(radialLayout, nullptr);
    EXPECT_EQ(radialLayout->GetStride(), 16u);
    // Without the effect files loaded the shared effects are absent, and a reset node takes the plain one.
    EXPECT_EQ(radial.GetEffect(), RadialProgressNode::GetPlainEffect());
}

} // namespace
