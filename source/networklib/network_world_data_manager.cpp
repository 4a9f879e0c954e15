/*
 * Keeps one set of unlocks per lobby connection and carries it from the host to the clients.
 * LobbyConnected makes the set, local on the host and remote elsewhere. Before that, and on a
 * client after the host is removed, the pointer is null and the queries answer false or 0. On the
 * host, Update writes a dirty set into the client data; on a client, ClientDataUpdated from the
 * host is decoded into the set. Both paths end in CallChanged, so the scripts learn of new data
 * and which way it travelled.
 */
#include "networklib/network_world_data_manager.h"

#include "simlib/lua_script_loading.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_net/common/net_event.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

NetworkWorldDataManager::NetworkWorldDataManager(std::weak_ptr<ProgressionDataClient> client,
                                                 std::shared_ptr<NetLogger> logger,
                                                   std::shared_ptr<NetworkScripts> scripts,
                                                 const NetworkStringRegistry* registry)
    : m_client(std::move(client)), m_logger(std::move(logger)), m_scripts(std::move(scripts)), m_registry(registry),
      m_syncedCategories{"FLAG", "LOCATION", "REGION"}
{
}

bool NetworkWorldDataManager::IsHost() const
{
    // The client is held weakly, so a client that is gone counts as not hosting.
    std::shared_ptr<ProgressionDataClient> client = m_client.lock();
    return client != nullptr && client->IsHost();
}

void NetworkWorldDataManager::CallChanged(bool fromNetwork)
{
    CallNetworkScript(m_scripts.get(), "OnNetworkWorldDataChanged",
                      [&](lua_State* L)
                      {
                          lua_pushboolean(L, fromNetwork);
                          return 1;
                      });
}

void NetworkWorldDataManager::HandleNetEvent(const NetEvent& event)
{
    switch (event.mType)
    {
    case NetEventType_LobbyConnected:
        m_logger->LogVerbose("[WorldData] Lobby Connected: creating unlockmanager.");
        // The role is fixed here: IsHost is asked once for the set's remote flag. A further
        // LobbyConnected replaces the set, so unlocks held until then are dropped.
        m_unlocks = std::make_unique<UnlockManager>(!IsHost());
        break;
    case NetEventType_ClientAdded:
        // A machine that joined has none of the host's data yet: known unlocks are sent again.
        if (m_unlocks != nullptr && IsHost() && m_unlocks->IsValid())
            m_unlocks->MarkDirty();
        break;
    case NetEventType_ClientDataUpdated:
    {
        // Only the host (ClientID 0) speaks for the world.
        if (m_unlocks == nullptr || IsHost() || event.GetClientID() != HostClientID)
            return;
        const std::vector<uint8_t>& data = event.GetData();
        zarn::StdVectorStream stream(data);
        zarn::BitStreamReader reader(stream);
        // A form that fails to decode returns before the size is updated and before the scripts
        // are called.
        if (!m_unlocks->OnLoad(reader, m_logger, m_registry))
            return;
        m_dataSize = int32_t(data.size());
        CallChanged(true);
        break;
    }
    case NetEventType_ClientRemoved:
        // Only the host's departure matters, and only on a client: another peer leaving does not
        // touch the copy.
        if (m_unlocks == nullptr || IsHost() || event.GetClientID() != HostClientID)
            return;
        m_logger->LogVerbose("[WorldData] Host left: destroying unlockmanager.");
        m_unlocks.reset();
        break;
    default:
        break;
    }
}

void NetworkWorldDataManager::Update()
{
    std::shared_ptr<ProgressionDataClient> client = m_client.lock();
    if (m_unlocks == nullptr || client == nullptr)
        return;
    if (!client->IsHost() || !m_unlocks->IsDirty())
        return;
    // Clearing keeps the member's capacity, so later sends can reuse the memory.
    m_data.clear();
    {
        // The flush comes before the size is taken and the bytes are sent, since bits still held
        // by the writer would be missing from the last byte.
        zarn::StdVectorStream stream(m_data);
        zarn::BitStreamWriter writer(stream);
        m_unlocks->OnSave(writer, m_registry, &m_syncedCategories);
        writer.Flush();
    }
    m_dataSize = int32_t(m_data.size());
    client->SetLocalClientData(m_data, nullptr);
    CallChanged(false);
}

bool NetworkWorldDataManager::IsUnlocked(const std::string& category, const std::string& item) const
{
    return m_unlocks != nullptr && m_unlocks->IsUnlocked(category, item);
}

int NetworkWorldDataManager::GetAllUnlocked(const std::string& category, lua_State* L) const
{
    return m_unlocks != nullptr ? m_unlocks->GetAllUnlocked(L, category) : 0;
}

void NetworkWorldDataManager::ResetUnlocks(const std::string* category)
{
    if (m_unlocks != nullptr)
        m_unlocks->Reset(category);
}

void NetworkWorldDataManager::SetIsUnlocked(const std::string& category, const std::string& item, bool unlocked)
{
    if (m_unlocks != nullptr)
        m_unlocks->SetIsUnlocked(category, item, unlocked);
}

int NetworkWorldDataManager::GetSaveData(lua_State* L) const
{
    if (m_unlocks == nullptr)
        return 0;
    lua_createtable(L, 0, 1);
    // Leaves the unlocks on top of the outer table, which is why the table is at -2 when
    // lua_setfield stores and pops them.
    m_unlocks->PushAllToLua(L);
    lua_setfield(L, -2, "Unlocks");
    return 1;
}

void NetworkWorldDataManager::ReportLoadWithoutUnlocks(NetLogger& logger, lua_State* L)
{
    logger.Log("[WorldData] Trying to load unlock data when m_unlocks is null. (Not connected to a lobby yet!)");
    LogLuaCallstack(L);
}

void NetworkWorldDataManager::SetLoadData(lua_State* L, int index)
{
    if (m_unlocks == nullptr)
    {
        ReportLoadWithoutUnlocks(*m_logger, L);
        ZARN_NET_ASSERT(false);
        return;
    }
    m_logger->LogVerbose("[WorldData] Loading WorldData.");
    // The pushes below would shift a relative index: -1 would name the nil key after the first
    // lua_pushnil.
    index = lua_absindex(L, index);
    if (!lua_istable(L, index))
        return;
    // Every key and every table is checked before the first one loads.
    lua_pushnil(L);
    while (lua_next(L, index) != 0)
    {
        // A failed check leaves this function through a Lua error, so the first pass only inspects
        // the stack and changes no unlocks.
        ProgressionLua::CheckStringKey(L, -2, "A world-data key");
        if (lua_istable(L, -1))
            UnlockManager::CheckLuaForm(L, -1);
        lua_pop(L, 1);
    }
    lua_pushnil(L);
    // Values that are not tables are skipped. The key's text is not compared with "Unlocks": a
    // table under another key is loaded as well.
    while (lua_next(L, index) != 0)
    {
        if (lua_istable(L, -1))
            m_unlocks->SetFromLua(L, -1);
        lua_pop(L, 1);
    }
    // Loaded unlocks are new to the clients: the next update sends them.
    if (m_unlocks->IsValid())
        m_unlocks->MarkDirty();
}
