// TheNet's network debugging rows over a recording client: the client and blob lists, the blob and mesh views
// inside a script's ImGui window, the bad-connection simulator's settings, the statistics text; and the mesh
// picture itself, laid out as shapes.

#include "networklib/network_mesh_view.h"
#include "support/test_support.h"
#include "systemlib/tests/main_log_capture.h"
#include "thenet_test_fixture.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <lua.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace
{

// An ImGui frame with one window open, as a script's debug window would have it.
class DebugWindowFrame
{
public:
    // ImGui is brought up without a platform or renderer backend, so the constructor supplies by
    // hand what NewFrame expects of them: a display size, a time step and a font atlas. The object
    // must exist before any script row that is meant to draw, because the window begun here is the
    // one such rows draw into.
    DebugWindowFrame()
    {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // ImGui keeps its window settings in "imgui.ini" of the working folder unless told otherwise: a test
        // run from the source tree would leave one there.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        // The pixels are thrown away. The call is made for its side effect of building the font
        // atlas, which no renderer backend is there to do before NewFrame.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        ImGui::NewFrame();
        ImGui::Begin("network");
    }
    // Undoes the constructor in reverse: End pairs with Begin, and EndFrame closes the frame
    // without producing draw data, since no test renders it. The context goes last because both
    // calls work on it.
    ~DebugWindowFrame()
    {
        ImGui::End();
        ImGui::EndFrame();
        ImGui::DestroyContext();
    }
    // A copy would end the same window and destroy the same context a second time.
    DebugWindowFrame(const DebugWindowFrame&) = delete;
    DebugWindowFrame& operator=(const DebugWindowFrame&) = delete;

    // Layout position in screen coordinates, taken from ImGui's internal window. Each item laid
    // out, such as a text line, moves it down, so an unchanged value means that nothing was laid
    // out.
    static float CursorY() { return ImGui::GetCurrentWindow()->DC.CursorPos.y; }
    // Shapes put straight into the draw list do not move the cursor, so drawing of that kind is
    // detected by the growth of the vertex buffer.
    static int Vertices() { return ImGui::GetWindowDrawList()->VtxBuffer.Size; }
};

// The frame's ImGui is given no settings file: a window it opened leaves nothing in the working folder.
TEST(DebugWindowFrameTest, LeavesNoFileInTheWorkingFolder)
{
    namespace fs = std::filesystem;
    zarntest::TempDir folder;
    // The working folder belongs to the whole process, so it is remembered here and put back
    // before the check; later tests would otherwise run inside the temporary folder.
    const fs::path previous = fs::current_path();
    fs::current_path(folder.Path());
    {
        // The inner scope destroys the ImGui context while the temporary folder is still the
        // working folder. ImGui saves its settings at shutdown too, so a check made with the frame
        // still alive would miss that write.
        DebugWindowFrame frame;
    }
    fs::current_path(previous);
    EXPECT_TRUE(fs::is_empty(folder.Path()));
}

// Adds a started game to the TheNet fixture. A test that does not call Play sees the rows as they
// answer without a game.
class TheNetDebugTest : public thenettest::TheNetTest
{
protected:
    // Starts a game of friends with one local entry, 0, and names client 0. Until a test sets
    // other client IDs, the client list holds that one machine.
    void Play()
    {
        mNetwork.SetVersionBase("9.9");
        mNetwork.StartGame({0}, NetworkGameType_PlayWithFriends);
        mClient->recorder.SetClientName(0, "Host");
    }
};

// Run joins a call's results with "|", so a row that returns nil reads "nil". The rows wrapped in
// select('#', ...) show the other case, a call that returns no value at all, as "0".
TEST_F(TheNetDebugTest, WithoutAGameTheListsAreNilAndTheArgumentsUnread)
{
    struct Case
    {
        const char* code;
        const char* answer;
    };
    // Several calls pass a table or leave out an argument that would be wrong in a game. They get
    // their plain answer here because, without a game, the rows return before reading it.
    const Case cases[] = {
        {"return TheNet:GetClientList()", "nil"},
        {"return TheNet:GetRemoteClientsList()", "nil"},
        {"return TheNet:GetLocalBlobs()", "nil"},
        {"return TheNet:GetRemoteBlobs({})", "nil"},
        {"return select('#', TheNet:ViewLocalBlob({}))", "0"},
        {"return select('#', TheNet:ViewRemoteBlob())", "0"},
        {"return select('#', TheNet:ViewP2PMeshInfo())", "0"},
        {"return TheNet:ShowBlobDebugger(1, true), TheNet:ShowBlobDebugger()", "false|false"},
        {"return select('#', TheNet:DebugSpawnNetworkError())", "0"},
        {"return select('#', TheNet:HostRequestFeedbackForAllClients())", "0"},
        {"return TheNet:GetNetworkDebugInfo()", "Net Stats: OFFLINE\nLast Error: OK\nNetwork Version String: 1.5\n"},
    };
    // This is the version that the last row expects back in the statistics text.
    mNetwork.SetVersionBase("1.5");
    for (const Case& row : cases)
        EXPECT_EQ(Run(row.code), row.answer) << row.code;
    // ShowBlobDebugger is the exception: it checks its argument even without a game, so text in
    // place of a number raises.
    EXPECT_NE(Run("TheNet:ShowBlobDebugger('many')").find("number expected"), std::string::npos);
}

TEST_F(TheNetDebugTest, TheClientListHasStatisticsForConnectedMachinesOnly)
{
    Play();
    // The machine's own entry has no connection to itself, so isconnected and rtt are nil instead
    // of false or zero.
    EXPECT_EQ(Run("local list = TheNet:GetClientList() local c = list[1] "
                  "return #list, c.id, c.name, c.islocal, c.isconnected, c.rtt"),
              "1|0|Host|true|nil|nil");
    EXPECT_EQ(Run("return #TheNet:GetRemoteClientsList()"), "0");

    // The IDs are given out of order on purpose: the list must come back as 0, 1, 2, which is why
    // the checks below find Bea at index 2 and client 2 at index 3.
    mClient->recorder.SetClientIDs({2, 0, 1});
    mClient->recorder.SetClientName(1, "Bea");
    ConnectionStats link;
    // The round trip is held in seconds and shown to scripts in milliseconds: 0.25 becomes 250.0.
    // The other figures pass through unchanged, and 0.03125 is a power of two, so its text is
    // exact.
    link.roundTripTime = 0.25f;
    link.packetLoss = 1.5f;
    link.sendRate = 30.0f;
    link.receiveRate = 12.0f;
    link.sendInterval = 0.03125f;
    mClient->stats[1] = link;
    EXPECT_EQ(Run("local list = TheNet:GetClientList() local c = list[2] "
                  "return #list, list[1].id, c.id, c.name, c.islocal, c.isconnected, c.rtt, c.packetloss, c.sendkbps, "
                  "c.recvkbps, c.packetsendperiod"),
              "3|0|1|Bea|false|true|250.0|1.5|30.0|12.0|0.03125");
    // Client 2 has neither a name nor statistics. Being remote, it answers false for isconnected,
    // where the local machine answers nil.
    EXPECT_EQ(Run("local c = TheNet:GetClientList()[3] return c.id, c.name, c.isconnected, c.rtt"), "2||false|nil");
    EXPECT_EQ(Run("local l = TheNet:GetRemoteClientsList() return #l, l[1], l[2]"), "2|1|2");

    const std::string text = Run("return TheNet:GetNetworkDebugInfo()");
    // rfind with position 0 can match at the start alone, so this checks that the text begins with
    // the headline.
    EXPECT_EQ(text.rfind("Net Stats: ONLINE (PlayWithFriends) 3 clients\n", 0), 0u) << text;
    EXPECT_NE(text.find("0: Host | LOCAL\n"), std::string::npos) << text;
}

TEST_F(TheNetDebugTest, TheBlobListsAndViews)
{
    Play();
    mClient->localBlobs[12] = {1, 2, 3};
    // A blob without bytes still counts as present and must appear in the list.
    mClient->localBlobs[8189] = {};
    // The key is client 1, then blob 30. The script row ViewRemoteBlob takes them the other way
    // round, blob first, hence (30, 1) below.
    mClient->remoteBlobs[{1, 30}] = {{9, 9, 9, 9, 9}, 2};
    EXPECT_EQ(Run("local l = TheNet:GetLocalBlobs() return #l, l[1], l[2]"), "2|12|8189");
    EXPECT_EQ(Run("local l = TheNet:GetRemoteBlobs(1) return #l, l[1]"), "1|30");
    EXPECT_EQ(Run("return #TheNet:GetRemoteBlobs(3)"), "0");
    EXPECT_NE(Run("TheNet:GetRemoteBlobs('x')").find("number expected"), std::string::npos);

    DebugWindowFrame frame;
    float before = DebugWindowFrame::CursorY();
    Run("TheNet:ViewLocalBlob(12)");
    EXPECT_GT(DebugWindowFrame::CursorY(), before) << "one text line";
    before = DebugWindowFrame::CursorY();
    // Blob 13 does not exist locally, and blob 30 belongs to client 1 and not to client 2, so both
    // calls miss.
    Run("TheNet:ViewLocalBlob(13) TheNet:ViewRemoteBlob(30, 2)");
    EXPECT_EQ(DebugWindowFrame::CursorY(), before) << "no such blob, nothing drawn";
    Run("TheNet:ViewRemoteBlob(30, 1)");
    EXPECT_GT(DebugWindowFrame::CursorY(), before);

    systemlibtest::MainLogCapture log;
    before = DebugWindowFrame::CursorY();
    // 8204 is 8192 + 12. Cut to 13 bits it would become 12, a blob that exists and would be drawn;
    // the unmoved cursor and the log line show that the ID is refused whole. No Lua error is
    // raised either.
    EXPECT_EQ(Run("TheNet:ViewLocalBlob(8192 + 12) TheNet:ViewRemoteBlob(-1, 1)"), "");
    EXPECT_EQ(DebugWindowFrame::CursorY(), before);
    EXPECT_EQ(log.CountContaining("No blob has the id 8204 (the highest is 8191)"), 1u);

    Run("TheNet:HostRequestFeedbackForAllClients()");
    EXPECT_EQ(mClient->feedbackRequests, 1);
}

TEST_F(TheNetDebugTest, TheSimulatorSettingsChangeOnlyWhenTheWholeTableReads)
{
    // The values in force before any script has set them. They are the baseline for the failed
    // calls below, which must leave them as they are.
    EXPECT_EQ(Run("local s = TheNet:GetBadNetworkSimulatorState() return s.enabled, s.sendLimitKbps, "
                  "s.sendLagMinimumMs, s.sendLagMaximumMs, s.sendPacketLossPercentage, s.receiveLimitKbps, "
                  "s.receiveLagMinimumMs, s.receiveLagMaximumMs, s.receivePacketLossPercentage"),
              "false|256.0|50.0|65.0|2.5|256.0|50.0|65.0|2.5");
    // The message names the first number that is missing, so a script author can see which member
    // to add.
    const std::string missing = Run("TheNet:SetBadNetworkSimulatorState({enabled = true})");
    EXPECT_NE(missing.find("'sendLimitKbps': number expected"), std::string::npos) << missing;
    EXPECT_NE(Run("TheNet:SetBadNetworkSimulatorState({enabled = 1})").find("Expected boolean"), std::string::npos);
    // Eight members are good and the last one is not. Had each been stored as it was read, enabled
    // and the send limit would have changed by the time the error was raised.
    EXPECT_NE(Run("TheNet:SetBadNetworkSimulatorState({enabled = true, sendLimitKbps = 1, sendLagMinimumMs = 2, "
                  "sendLagMaximumMs = 3, sendPacketLossPercentage = 4, receiveLimitKbps = 5, receiveLagMinimumMs = 6, "
                  "receiveLagMaximumMs = 7, receivePacketLossPercentage = 'lots'})")
                  .find("'receivePacketLossPercentage': number expected"),
              std::string::npos);
    EXPECT_FALSE(mNetwork.GetBadConnectionSettings().enabled) << "a wrong member changes nothing";
    EXPECT_EQ(mNetwork.GetBadConnectionSettings().sendBandwidthLimit, 256.0f);
    // An argument that is no table is passed over without an error and without a result, unlike a
    // table with a wrong member.
    EXPECT_EQ(Run("return select('#', TheNet:SetBadNetworkSimulatorState(5))"), "0");

    Play();
    // Here the table comes second, after a number, and is still found. The text '8' is accepted
    // because Lua converts numeric strings, while 'lots' above could not be converted.
    Run("TheNet:SetBadNetworkSimulatorState(0, {enabled = true, sendLimitKbps = 1, sendLagMinimumMs = 2, "
        "sendLagMaximumMs = 3, sendPacketLossPercentage = 4, receiveLimitKbps = 5, receiveLagMinimumMs = 6, "
        "receiveLagMaximumMs = 7, receivePacketLossPercentage = '8'})");
    const BadConnectionSimulatorSettings& set = mNetwork.GetBadConnectionSettings();
    EXPECT_TRUE(set.enabled);
    EXPECT_EQ(set.sendBandwidthLimit, 1.0f);
    EXPECT_EQ(set.receiveMaximumLag, 7.0f);
    EXPECT_EQ(set.receivePacketLoss, 8.0f);
    // The duplicate rates have no member in the script's table, so they keep their 2.5 through a
    // successful change.
    EXPECT_EQ(set.sendDuplicates, 2.5f);
    EXPECT_EQ(set.receiveDuplicates, 2.5f);
    EXPECT_TRUE(mClient->badConnection.enabled) << "the running game's client gets them";
    EXPECT_EQ(mClient->badConnection.sendMaximumLag, 3.0f);
}

TEST_F(TheNetDebugTest, TheMeshIsDrawnIntoTheOpenWindowOnly)
{
    Play();
    mClient->recorder.SetClientIDs({0, 1});
    mClient->mesh = P2PMeshInfo(2);
    mClient->mesh.SetLinked(0, 1);
    // The frame is made on the next line, so at this point the row has no window of this test to
    // draw into.
    EXPECT_EQ(Run("TheNet:ViewP2PMeshInfo()"), "") << "outside a frame nothing is drawn, and nothing aborts";
    DebugWindowFrame frame;
    // Both measures are needed: the vertices show that shapes were drawn, the cursor that the
    // layout reserved room for them, so that later items do not land on top of the picture.
    const int before = DebugWindowFrame::Vertices();
    const float top = DebugWindowFrame::CursorY();
    Run("TheNet:ViewP2PMeshInfo()");
    EXPECT_GT(DebugWindowFrame::Vertices(), before);
    EXPECT_GE(DebugWindowFrame::CursorY(), top + meshview::kSize) << "the drawing keeps its square";
}

TEST(NetworkMeshView, ThisMachineIsYellowItsTwoWayLinksWhiteAndTheOthersGrey)
{
    // Machine 0 and machine 1 are linked both ways, 0 reaches 2 without a link back, and 1 and 2
    // are not linked. That gives one pair of each kind.
    P2PMeshInfo mesh(3);
    mesh.SetLinked(0, 1);
    mesh.SetLinked(1, 0);
    mesh.SetLinked(0, 2);
    MeshView view;
    // The second argument is the machine looked from and the third the picture's origin, which
    // shifts everything: node 0's 120 and 50 lie 110 and 30 beyond the origin's 10 and 20.
    LayOutMeshView(mesh, 0, {10.0f, 20.0f}, view);
    ASSERT_EQ(view.nodes.size(), 3u);
    EXPECT_EQ(view.nodes[0].colour, meshview::kYellow);
    EXPECT_EQ(view.nodes[1].colour, meshview::kWhite);
    EXPECT_EQ(view.nodes[2].colour, meshview::kGrey);
    // Node 0 at the top of the circle, the others counter-clockwise.
    EXPECT_FLOAT_EQ(view.nodes[0].centre.x, 120.0f);
    EXPECT_FLOAT_EQ(view.nodes[0].centre.y, 50.0f);
    EXPECT_LT(view.nodes[1].centre.x, 120.0f);
    EXPECT_GT(view.nodes[2].centre.x, 120.0f);

    // Pairs in order (0,1), (0,2), (1,2): a white line with two arrows, a grey line with one towards 2, a grey
    // line alone.
    std::vector<std::string> shapes;
    // Turning the shapes into words lets one comparison check their number, order and line colours
    // together.
    for (const MeshViewShape& shape : view.shapes)
        shapes.push_back(shape.kind == MeshViewShape::Kind::Line
                             ? (shape.colour == meshview::kWhite ? "white line" : "grey line")
                             : "arrow");
    EXPECT_EQ(shapes, (std::vector<std::string>{"white line", "arrow", "arrow", "grey line", "arrow", "grey line"}));
    // Index 4 is the arrow of the pair (0,2), after the white line, its two arrows and the grey
    // line. Its point a is the tip.
    const MeshViewShape& towardsTwo = view.shapes[4];
    const float dx = towardsTwo.a.x - view.nodes[2].centre.x;
    const float dy = towardsTwo.a.y - view.nodes[2].centre.y;
    EXPECT_NEAR(dx * dx + dy * dy, meshview::kNodeRadius * meshview::kNodeRadius, 0.01f)
        << "its tip touches node 2's circle";

    // The view still holds the three nodes from above, so this also shows that a layout empties
    // the old picture even when there is no machine to look from.
    LayOutMeshView(mesh, InvalidClientID, {0, 0}, view);
    EXPECT_TRUE(view.nodes.empty());
    LayOutMeshView(P2PMeshInfo(), 0, {0, 0}, view);
    EXPECT_TRUE(view.shapes.empty());
}

// Each link figure is judged on its own scale and the worst decides. The colours are packed as
// ImGui does it, alpha in the highest byte and red in the lowest, so 0xFF0000FF is opaque red.
TEST(NetworkMeshView, ALinksColourFollowsItsWorstFigure)
{
    struct Case
    {
        P2PLinkInfo link;
        uint32_t colour;
    };
    // 128 in the bandwidth figure is already full red, so 64 stands half way and mixes 0x80 of red
    // with 0x80 of green. An unlinked pair is grey, not the green that good figures would give.
    const Case cases[] = {
        {{true, 0, 40, 0}, 0xFF00FF00u},   // green
        {{true, 0, 300, 0}, 0xFF0000FFu},  // red: the round trip
        {{true, 128, 0, 0}, 0xFF0000FFu},  // red: the bandwidth
        {{true, -5, 0, 10}, 0xFF0000FFu},  // red: the loss
        {{true, 64, 0, 0}, 0xFF008080u},  // half way
        {{false, 0, 0, 0}, meshview::kGrey},
    };
    for (const Case& row : cases)
        EXPECT_EQ(MeshLinkColour(row.link), row.colour) << row.link.sendRateKbps << " " << row.link.roundTripMs;
}

} // namespace
