#pragma once
// The same feedback on every machine: damage numbers, a colour flicker on an entity, an entity's death
// statistic, the reveal of its health bar and a power's pop-up. Each runs its Lua handler where its entity is.

#include "networklib/network_event.h"
#include "networklib/network_event_machinery.h"
#include "zarn_net/common/network_ids.h"

#include <cstdint>
#include <memory>
#include <string>

class NetworkEventFactory;

class PresentationNetworkEvent : public NetworkEvent
{
public:
    using NetworkEvent::NetworkEvent;
    // Never part of a stop.
    bool MatchesStopEvent(const NetworkEvent& candidate) const override;
    void HandleStop(cSimulationGame* game) override { (void)game; }
};

class DamageNumberEvent final : public PresentationNetworkEvent
{
public:
    static constexpr int32_t kSourcesBits = 4;
    static constexpr int32_t kActiveBits = 3;

    DamageNumberEvent();
    explicit DamageNumberEvent(EntityID entity);
    // A negative value is sent as 0 (a varint carries none); counts beyond their fields are held to them.
    static uint32_t Create(EntityID entity, int64_t value, int64_t numSources, int64_t activeNumbers, bool isFocus,
                           bool isCrit, bool isHeal, bool isPlayer, bool isSecondaryAttack, PlayerID player);
    uint32_t Handle(cSimulationGame* game) override;
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    uint64_t mValue = 0;
    uint8_t mNumSources = 0;
    uint8_t mActiveNumbers = 0;
    bool mIsFocus = false;
    bool mIsCrit = false;
    bool mIsHeal = false;
    bool mIsPlayer = false;
    bool mIsSecondaryAttack = false;
    PlayerID mPlayerID = InvalidPlayerID;
};

class FlickerColorEvent final : public PresentationNetworkEvent
{
public:
    FlickerColorEvent();
    explicit FlickerColorEvent(EntityID entity);
    static uint32_t Create(EntityID entity, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha, int64_t numTicks,
                           bool fade, bool addTweens, const char* symbol);
    uint32_t Handle(cSimulationGame* game) override;
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    // Red in the lowest byte, then green, blue and alpha.
    uint32_t mColor = 0;
    uint8_t mNumTicks = 0;
    bool mFade = false;
    bool mAddTweens = false;
    std::string mSymbol;
};

// An event of the entity alone, with a handler of the entity's GUID.
class EntityOnlyNetworkEvent : public PresentationNetworkEvent
{
public:
    EntityOnlyNetworkEvent(uint32_t type, const char* handler) : PresentationNetworkEvent(type, kDefaultLifetime), mHandler(handler) {}
    EntityOnlyNetworkEvent(uint32_t type, const char* handler, EntityID entity)
        : PresentationNetworkEvent(type, entity, true, kDefaultLifetime), mHandler(handler)
    {
    }
    uint32_t Handle(cSimulationGame* game) override;
    void OnSave(zarn::BitStreamWriter& writer) const override { (void)writer; }
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

private:
    const char* mHandler;
};

class DeathStatEvent final : public EntityOnlyNetworkEvent
{
public:
    DeathStatEvent();
    explicit DeathStatEvent(EntityID entity);
    static uint32_t Create(EntityID entity);
};

class HealthBarRevealEvent final : public EntityOnlyNetworkEvent
{
public:
    HealthBarRevealEvent();
    explicit HealthBarRevealEvent(EntityID entity);
    static uint32_t Create(EntityID entity);
};

class SpawnPowerPopupEvent final : public PresentationNetworkEvent
{
public:
    SpawnPowerPopupEvent();
    explicit SpawnPowerPopupEvent(EntityID entity);
    static uint32_t Create(EntityID entity, const char* powerName, bool hideDescription, bool disableTooltip,
                           float scale, float offsetY);
    uint32_t Handle(cSimulationGame* game) override;
    void OnSave(zarn::BitStreamWriter& writer) const override;
    bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) override;

    std::string m_powerName;
    bool m_hide_description = false;
    bool m_disable_tooltip = false;
    float m_scale = 0.0f;
    float m_offset_y = 0.0f;
};

void RegisterPresentationEvents(NetworkEventFactory& factory);
