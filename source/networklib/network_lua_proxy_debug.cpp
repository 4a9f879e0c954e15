// TheNet's rows of network debugging: the clients with their links, the replicated entities, the event counters,
// the blobs, the mesh drawn into the script's ImGui window, the bad-connection simulator's settings, the
// statistics text and the host's feedback request.
// Without a game's client the lists are nil and the views draw nothing, their arguments unread.
//
// Nothing with a destructor lives on a row's stack while it may raise (a memory error included): the client is
// held by the network manager for the length of the call, and the texts and lists are the rows' own reused
// buffers.

#include "networklib/format_to_buffer.h"
#include "networklib/network_event_manager.h"
#include "networklib/network_lua_proxy.h"
#include "networklib/network_lua_proxy_helpers.h"
#include "networklib/network_lua_proxy_rows.h"
#include "networklib/network_manager.h"
#include "networklib/network_mesh_view.h"
#include "simlib/lua_args.h"
#include "game/components/network_component.h"
#include "simlib/entity.h"
#include "simlib/network_entity_manager.h"
#include "simlib/simulation.h"
#include "util/logger.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

// The running game's client; the manager keeps it alive through the call.
NetworkGameClient* Client()
{
    // Both a missing manager and a missing game client come out as null. The raw pointer owns
    // nothing, so callers use it only until the row returns.
    return gNetworkManager != nullptr ? gNetworkManager->GetGameClient().get() : nullptr;
}

// The row's object taken, then the running game's client; without one a nil result is pushed.
NetworkGameClient* ListClient(lua_State* L)
{
    // The rows read their first script argument at index 1 after this call, so it has to run
    // before any argument is looked at.
    NetworkProxySelf(L);
    NetworkGameClient* client = Client();
    if (client == nullptr)
        lua_pushnil(L);
    return client;
}

// One buffer serves the client names, the entity owners, the mesh tooltips and the statistics
// text. A Lua error jumps past destructors, so a local string could leak here while a static one
// cannot. Its content lasts only until the next use.
std::string& TextBuffer()
{
    static std::string sText;
    return sText;
}

// Ascending ids give scripts a steady order whatever order the client reports. The returned
// reference is to one static list, which the next call overwrites.
std::vector<ClientID>& SortedClientIDs(const NetworkGameClient& client)
{
    static std::vector<ClientID> sIDs;
    client.GetClientIDs(sIDs);
    std::sort(sIDs.begin(), sIDs.end());
    return sIDs;
}

// Shared by the local and the remote blob lists. Each row fills it and pushes it at once, so
// nothing may rely on its content afterwards.
std::vector<BlobID>& BlobIDBuffer()
{
    static std::vector<BlobID> sIDs;
    return sIDs;
}

// Holds the blob's bytes for the two view rows, which show only its size.
std::vector<uint8_t>& BlobBytesBuffer()
{
    static std::vector<uint8_t> sBytes;
    return sBytes;
}

// A ClientID from a script: anything a ClientID cannot hold is none.
ClientID CheckClientID(lua_State* L, int index)
{
    const int32_t value = LuaCheckInt32(L, index);
    // The range is tested on the 32-bit value, before the cast, so that an oversized number is not
    // narrowed into another client's id. InvalidClientID itself also counts as none.
    return value >= 0 && value < int32_t(InvalidClientID) ? ClientID(value) : InvalidClientID;
}

// A BlobID from a script; false (with a warning) for one outside the 13-bit range.
bool CheckBlobID(lua_State* L, int index, BlobID& out)
{
    const int32_t value = LuaCheckInt32(L, index);
    // kMaxValue itself is accepted. On refusal out stays untouched, so a caller may use it only
    // after true; past this test the cast to 16 bits loses nothing.
    if (value < 0 || value > int32_t(BlobID::kMaxValue))
    {
        LogPrintf(LogLevel_Warning, LogChannel_Network, "No blob has the id %d (the highest is %d)\n", int(value),
                  int(BlobID::kMaxValue));
        return false;
    }
    out = BlobID(uint16_t(value));
    return true;
}

// Only inside an open ImGui frame: outside one Dear ImGui aborts the process.
bool CanDraw()
{
    const ImGuiContext* context = ImGui::GetCurrentContext();
    // The tests run left to right: the null test guards the two reads after it. WithinFrameScope
    // holds between NewFrame and EndFrame, and CurrentWindow is the window the drawing would go
    // to.
    return context != nullptr && context->WithinFrameScope && context->CurrentWindow != nullptr;
}

void PushBlobIDs(lua_State* L, const std::vector<BlobID>& ids)
{
    // Leaves exactly one new table on the stack, ready to be returned. Lua arrays start at 1, so
    // ids[0] lands at index 1.
    lua_createtable(L, int(ids.size()), 0);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        lua_pushinteger(L, uint16_t(ids[i]));
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
}

// Expects the table on top of the stack and leaves it there. The pushed value moves the table to
// -2, and lua_setfield pops the value again.
void SetNumberField(lua_State* L, const char* key, lua_Number value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

void SetBooleanField(lua_State* L, const char* key, bool value)
{
    lua_pushboolean(L, value);
    lua_setfield(L, -2, key);
}

// Returns an array of records in ascending id order. Which fields a record has depends on the
// client: the local one has no "isconnected", and the five link figures exist only for a connected
// remote client, so scripts must expect nil for them.
int GetClientList(lua_State* L)
{
    NetworkGameClient* client = ListClient(L);
    if (client == nullptr)
        return 1;
    const std::vector<ClientID>& ids = SortedClientIDs(*client);
    const ClientID local = client->GetLocalClientID();
    std::string& name = TextBuffer();
    lua_createtable(L, int(ids.size()), 0);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const ClientID id = ids[i];
        // Nine is the full set for a connected remote client: id, name, islocal, isconnected and
        // five link figures. It only presizes the table.
        lua_createtable(L, 0, 9);
        lua_pushinteger(L, id);
        lua_setfield(L, -2, "id");
        client->GetClientName(id, name);
        lua_pushlstring(L, name.data(), name.size());
        lua_setfield(L, -2, "name");
        SetBooleanField(L, "islocal", id == local);
        if (id != local)
        {
            const bool connected = client->IsClientConnected(id);
            SetBooleanField(L, "isconnected", connected);
            if (connected)
            {
                const ConnectionStats stats = client->GetConnectionStats(id);
                // Scaled by 1000 for the script, so a round trip of 0.045 is reported as 45. The
                // other figures pass unscaled.
                SetNumberField(L, "rtt", stats.roundTripTime * 1000.0f);
                SetNumberField(L, "packetloss", stats.packetLoss);
                SetNumberField(L, "sendkbps", stats.sendRate);
                SetNumberField(L, "recvkbps", stats.receiveRate);
                SetNumberField(L, "packetsendperiod", stats.sendInterval);
            }
        }
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    return 1;
}

// Returns a plain array of ids, unlike the records of GetClientList. The separate counter moves
// only for ids that are kept, so the array has no hole: ids 1, 2, 3 with 2 as the local client
// give {1, 3} at indices 1 and 2.
int GetRemoteClientsList(lua_State* L)
{
    NetworkGameClient* client = ListClient(L);
    if (client == nullptr)
        return 1;
    const std::vector<ClientID>& ids = SortedClientIDs(*client);
    const ClientID local = client->GetLocalClientID();
    lua_createtable(L, int(ids.size()), 0);
    lua_Integer at = 0;
    for (ClientID id : ids)
    {
        if (id == local)
            continue;
        lua_pushinteger(L, id);
        lua_rawseti(L, -2, ++at);
    }
    return 1;
}

// Needs both the simulation's entity manager and a game client, the latter for the owners' names;
// lacking either, the result is nil. Entities come in the order of the map's EntityID keys.
int GetEntityList(lua_State* L)
{
    const NetworkLuaProxy* self = NetworkProxySelf(L);
    const cSimulation* simulation = netproxy::ProxySimulation(self);
    NetworkGameClient* client = Client();
    const cNetworkEntityManager* entities = simulation != nullptr ? simulation->GetNetworkEntityManager() : nullptr;
    if (client == nullptr || entities == nullptr)
    {
        lua_pushnil(L);
        return 1;
    }
    const std::map<EntityID, EntityManager2::EntityInfo>& all = entities->GetEntities();
    const std::map<EntityID, uint32_t>& bindings = entities->GetBindings();
    std::string& owner = TextBuffer();
    // The shared buffer may still hold another row's text. A first entity without an owner equals
    // the initial previousOwner, so the lookup below is skipped and the old text would be shown as
    // its owner.
    owner.clear();
    // The owner's name is asked only when it differs from the previous entity's.
    ClientID previousOwner = InvalidClientID;
    lua_createtable(L, int(all.size()), 0);
    lua_Integer at = 0;
    for (const auto& [id, info] : all)
    {
        lua_createtable(L, 0, 11);
        // Only an entity found in the bindings gets a "guid"; for the others the field is nil.
        const auto bound = bindings.find(id);
        if (bound != bindings.end())
            SetNumberField(L, "guid", lua_Number(bound->second));
        lua_pushinteger(L, id.Value());
        lua_setfield(L, -2, "id");
        lua_pushlstring(L, info.prefabName.data(), info.prefabName.size());
        lua_setfield(L, -2, "prefab");
        const cEntity* entity = entities->GetEntity(id);
        const cNetworkComponent* network = entity != nullptr ? entity->GetNetworkComponent() : nullptr;
        // An entity that is not found, or one without a network component, is reported as local.
        SetBooleanField(L, "islocal", network == nullptr || network->IsLocal());
        const ClientID ownerID = entities->GetOwnerClientID(id);
        // With owners 2, 2, 3 in a row the name is fetched for the first and the third entity and
        // reused for the second. A failed lookup is remembered too, as an empty name.
        if (ownerID != previousOwner)
        {
            previousOwner = ownerID;
            if (ownerID == InvalidClientID || !client->GetClientName(ownerID, owner))
                owner.clear();
        }
        lua_pushlstring(L, owner.data(), owner.size());
        lua_setfield(L, -2, "owner");
        lua_pushinteger(L, entities->GetSeqNr(id));
        lua_setfield(L, -2, "seqnr");
        lua_pushinteger(L, entities->GetBlobSize(id));
        lua_setfield(L, -2, "blobsize");
        lua_pushinteger(L, uint16_t(entities->GetControlBlobID(id)));
        lua_setfield(L, -2, "ctrlblobid");
        lua_pushinteger(L, uint16_t(entities->GetDataBlobID(id)));
        lua_setfield(L, -2, "datablobid");
        SetBooleanField(L, "transferring", entities->GetControlState(id) == 1);
        lua_pushinteger(L, entities->GetPermanentFlags(id));
        lua_setfield(L, -2, "flags");
        lua_rawseti(L, -2, ++at);
    }
    return 1;
}

// The counters come from the simulation's event manager, so no game client is needed. Without that
// manager the row returns no value at all, not an explicit nil as the lists do.
int GetEventsCounters(lua_State* L)
{
    const NetworkLuaProxy* self = NetworkProxySelf(L);
    const cSimulation* simulation = netproxy::ProxySimulation(self);
    const NetworkEventManager* events = simulation != nullptr ? simulation->GetNetworkEventManager() : nullptr;
    if (events == nullptr)
        return 0;
    lua_createtable(L, 0, int(events->GetEventCounters().size()));
    for (const auto& [type, count] : events->GetEventCounters())
    {
        lua_pushinteger(L, count);
        // Keyed by the type's name, not its number, so scripts index the table by event name.
        lua_setfield(L, -2, NetworkEvent::GetTypeName(uint32_t(type)));
    }
    return 1;
}

int GetLocalBlobs(lua_State* L)
{
    NetworkGameClient* client = ListClient(L);
    if (client == nullptr)
        return 1;
    client->GetLocalBlobIDs(BlobIDBuffer());
    PushBlobIDs(L, BlobIDBuffer());
    return 1;
}

int GetRemoteBlobs(lua_State* L)
{
    NetworkGameClient* client = ListClient(L);
    if (client == nullptr)
        return 1;
    // Read only once a client exists, so outside a game the result is nil whatever was passed. An
    // id out of range goes on as InvalidClientID.
    const ClientID sender = CheckClientID(L, 1);
    client->GetRemoteBlobIDs(sender, BlobIDBuffer());
    PushBlobIDs(L, BlobIDBuffer());
    return 1;
}

int ShowBlobDebugger(lua_State* L)
{
    NetworkProxySelf(L);
    luaL_optnumber(L, 1, 0);
    LuaOptBoolean(L, 2, false);
    lua_pushboolean(L, false);
    return 1;
}

int ViewLocalBlob(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkGameClient* client = Client();
    if (client == nullptr)
        return 0;
    BlobID blob;
    // The order matters: blob is set only if the id passes, the bytes are filled only for a valid
    // id, and nothing is drawn unless a frame is open. A bad id is thus warned about even when
    // drawing is impossible.
    if (!CheckBlobID(L, 1, blob) || !client->GetLocalBlobData(blob, BlobBytesBuffer()) || !CanDraw())
        return 0;
    ImGui::Text("Size: %d bytes", int(BlobBytesBuffer().size()));
    return 0;
}

int ViewRemoteBlob(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkGameClient* client = Client();
    if (client == nullptr)
        return 0;
    BlobID blob;
    // Kept in a variable instead of being tested at once, so that the sender argument is also
    // checked when the blob id is out of range.
    const bool known = CheckBlobID(L, 1, blob);
    const ClientID sender = CheckClientID(L, 2);
    int32_t latest = 0;
    if (!known || !client->GetRemoteBlobData(blob, sender, BlobBytesBuffer(), latest) || !CanDraw())
        return 0;
    ImGui::Text("Size: %d bytes. Latest Delta Size: %d bytes.", int(BlobBytesBuffer().size()), int(latest));
    return 0;
}

void Tooltip(const char* text)
{
    ImGui::BeginTooltip();
    // TextUnformatted takes the text literally. The link text contains a percent sign and a
    // player's name may, which ImGui::Text would read as a format.
    ImGui::TextUnformatted(text);
    ImGui::EndTooltip();
}

bool Near(const ImVec2& mouse, const MeshViewPoint& point, float distance)
{
    const float dx = mouse.x - point.x;
    const float dy = mouse.y - point.y;
    // Compares squares to avoid a root. The limit itself is outside: an offset of 3 and 4 gives
    // 25, which is not below 5 * 5.
    return dx * dx + dy * dy < distance * distance;
}

int ViewP2PMeshInfo(lua_State* L)
{
    NetworkProxySelf(L);
    NetworkGameClient* client = Client();
    if (client == nullptr || !CanDraw())
        return 0;
    // Static because the view holds containers, which must not sit on the row's stack;
    // LayOutMeshView refills it on each draw.
    static MeshView sView;
    // Taken before Dummy moves the cursor on: the layout is in screen coordinates starting from
    // this point, as the draw list and the mouse position are.
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    LayOutMeshView(client->GetP2PMeshInfo(), client->GetLocalClientID(), {cursor.x, cursor.y}, sView);
    if (sView.nodes.empty())
        return 0;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Draw-list shapes take no room in the window's layout. The dummy item reserves the square, so
    // that later widgets are placed after the mesh and not over it.
    ImGui::Dummy(ImVec2(meshview::kSize, meshview::kSize));
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    char text[64];
    // The links are drawn before the nodes, so circles and labels end up on top. Only the
    // arrowheads react to the mouse; lines skip the hover test.
    for (const MeshViewShape& shape : sView.shapes)
    {
        if (shape.kind == MeshViewShape::Kind::Line)
        {
            draw->AddLine({shape.a.x, shape.a.y}, {shape.b.x, shape.b.y}, shape.colour, meshview::kThickness);
            continue;
        }
        draw->AddTriangleFilled({shape.a.x, shape.a.y}, {shape.b.x, shape.b.y}, {shape.c.x, shape.c.y}, shape.colour);
        if (Near(mouse, shape.hover, meshview::kArrowSize))
        {
            // The casts drop fractions, so a loss of 1.9 is shown as "PL:1%"; the doubled percent
            // sign prints one.
            std::snprintf(text, sizeof(text), "Kbps:%d RTT:%dms PL:%d%%", int(shape.link.sendRateKbps),
                          int(shape.link.roundTripMs), int(shape.link.lossPercent));
            Tooltip(text);
        }
    }
    std::string& name = TextBuffer();
    for (const MeshViewNode& node : sView.nodes)
    {
        const ImVec2 centre{node.centre.x, node.centre.y};
        // A segment count of 0 lets ImGui choose one to suit the radius.
        draw->AddCircle(centre, meshview::kNodeRadius, node.colour, 0, meshview::kThickness);
        char label[8];
        std::snprintf(label, sizeof(label), "%d", int(node.client));
        const ImVec2 size = ImGui::CalcTextSize(label);
        // AddText takes the upper left corner, so half the text's size is taken off to centre it:
        // a label 14 wide around x = 100 starts at 93.
        draw->AddText({centre.x - size.x / 2.0f, centre.y - size.y / 2.0f}, node.colour, label);
        if (Near(mouse, node.centre, meshview::kNodeHoverRadius) && client->GetClientName(node.client, name))
        {
            // The precision caps how many bytes of the name are taken, and the buffer holds at
            // most 63 plus the terminator. The name is looked up only for a node under the mouse.
            std::snprintf(text, sizeof(text), "%.*s", Utf8PrefixLength(name), name.c_str());
            Tooltip(text);
        }
    }
    return 0;
}

// The record's numeric keys in the order they are read, with the field of each.
struct SimulatorKey
{
    const char* key;
    // A pointer to member, applied as settings.*field, lets the getter and the setter share one
    // table of keys.
    float BadConnectionSimulatorSettings::*field;
};
// A row added here is both reported by the getter and demanded by the setter, so scripts that
// build the table themselves must then supply the new key. The order decides which missing key is
// named first in the error.
constexpr SimulatorKey kSimulatorKeys[] = {
    {"sendLimitKbps", &BadConnectionSimulatorSettings::sendBandwidthLimit},
    {"sendLagMinimumMs", &BadConnectionSimulatorSettings::sendMinimumLag},
    {"sendLagMaximumMs", &BadConnectionSimulatorSettings::sendMaximumLag},
    {"sendPacketLossPercentage", &BadConnectionSimulatorSettings::sendPacketLoss},
    {"receiveLimitKbps", &BadConnectionSimulatorSettings::receiveBandwidthLimit},
    {"receiveLagMinimumMs", &BadConnectionSimulatorSettings::receiveMinimumLag},
    {"receiveLagMaximumMs", &BadConnectionSimulatorSettings::receiveMaximumLag},
    {"receivePacketLossPercentage", &BadConnectionSimulatorSettings::receivePacketLoss},
};

// Uses the same keys as the setter, so a script can take this table, change a field and hand it
// back. Without a manager it reports the default settings.
int GetBadNetworkSimulatorState(lua_State* L)
{
    NetworkProxySelf(L);
    const BadConnectionSimulatorSettings settings = gNetworkManager != nullptr
                                                        ? gNetworkManager->GetBadConnectionSettings()
                                                        : BadConnectionSimulatorSettings();
    // Room for "enabled" and the eight numeric keys.
    lua_createtable(L, 0, 9);
    SetBooleanField(L, "enabled", settings.enabled);
    for (const SimulatorKey& key : kSimulatorKeys)
        SetNumberField(L, key.key, settings.*key.field);
    return 1;
}

int SetBadNetworkSimulatorState(lua_State* L)
{
    NetworkProxySelf(L);
    // The last argument is the one used, and anything but a table there leaves the settings as
    // they are. The index is absolute, so it stays right while fields are pushed above the table.
    const int table = lua_gettop(L);
    if (table == 0 || !lua_istable(L, table))
        return 0;
    // Every key is read (and refused by its check) before anything changes.
    BadConnectionSimulatorSettings settings;
    lua_getfield(L, table, "enabled");
    settings.enabled = LuaCheckBoolean(L, -1);
    lua_pop(L, 1);
    for (const SimulatorKey& key : kSimulatorKeys)
    {
        lua_getfield(L, table, key.key);
        // lua_isnumber also accepts a string that converts, such as "50". A missing key is nil and
        // raises the error, which leaves the row before any setting is applied.
        if (!lua_isnumber(L, -1))
            luaL_error(L, "bad-connection setting '%s': number expected, got %s", key.key, luaL_typename(L, -1));
        settings.*key.field = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    // Without a manager the table has still been checked, but the values are dropped.
    if (gNetworkManager != nullptr)
        gNetworkManager->SetBadConnectionSettings(settings);
    return 0;
}

int HostRequestFeedbackForAllClients(lua_State* L)
{
    NetworkProxySelf(L);
    // Outside a game the request is silently ignored.
    if (NetworkGameClient* client = Client())
        client->HostRequestFeedbackForAllClients();
    return 0;
}

int GetNetworkDebugInfo(lua_State* L)
{
    NetworkProxySelf(L);
    std::string& text = TextBuffer();
    // Assigned to the static buffer first, because the push below may raise a memory error.
    // Without a manager the script gets an empty string, not nil.
    text = gNetworkManager != nullptr ? gNetworkManager->GetNetStatsString() : std::string();
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int DebugSpawnNetworkError(lua_State* L)
{
    NetworkProxySelf(L);
    return 0;
}

} // namespace

// A const array at namespace scope is local to its source by default; extern makes it visible to
// the code that registers the rows. The names are what scripts call, and the null pair marks the
// end, so it must stay last.
extern const luaL_Reg kNetworkProxyDebugRows[] = {
    {"GetClientList", &GetClientList},
    {"GetEntityList", &GetEntityList},
    {"GetEventsCounters", &GetEventsCounters},
    {"GetRemoteClientsList", &GetRemoteClientsList},
    {"ShowBlobDebugger", &ShowBlobDebugger},
    {"GetLocalBlobs", &GetLocalBlobs},
    {"GetRemoteBlobs", &GetRemoteBlobs},
    {"ViewLocalBlob", &ViewLocalBlob},
    {"ViewRemoteBlob", &ViewRemoteBlob},
    {"ViewP2PMeshInfo", &ViewP2PMeshInfo},
    {"GetBadNetworkSimulatorState", &GetBadNetworkSimulatorState},
    {"SetBadNetworkSimulatorState", &SetBadNetworkSimulatorState},
    {"HostRequestFeedbackForAllClients", &HostRequestFeedbackForAllClients},
    {"GetNetworkDebugInfo", &GetNetworkDebugInfo},
    {"DebugSpawnNetworkError", &DebugSpawnNetworkError},
    {nullptr, nullptr},
};
