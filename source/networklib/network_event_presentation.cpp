/*
 * Defines short-lived visual events: each Create fills an event and queues it, and Handle passes
 * its fields to a Lua function. For a peer, OnSave writes the same fields and OnLoad reads them
 * back before Handle runs there. The order of fields in OnSave and OnLoad must agree exactly, and
 * the order of pushes must agree with the Lua function's parameters. Values are brought into their
 * wire widths in Create, so the local handler and the peers work from the same clamped numbers.
 */
#include "networklib/network_event_presentation.h"

#include "networklib/network_event_types.h"
#include "networklib/network_serialization_helper.h"
#include "zarn_sys/bit_stream.h"

namespace
{

// Named once because both constructors of each class need it: the event built for loading must
// call the same Lua function as the one created here.
constexpr char kDeathStatHandler[] = "HandleNetEventDeathStat";
constexpr char kHealthBarRevealHandler[] = "HandleNetEventHealthBarReveal";

} // namespace

bool PresentationNetworkEvent::MatchesStopEvent(const NetworkEvent& candidate) const
{
    (void)candidate;
    // No candidate ever matches, so a stop request of these classes ends nothing; the events are
    // left to their lifetime.
    return false;
}

// --- DamageNumber --------------------------------------------------------------------------------------------

DamageNumberEvent::DamageNumberEvent() : PresentationNetworkEvent(NetworkEventType_DamageNumber, kDefaultLifetime) {}
DamageNumberEvent::DamageNumberEvent(EntityID entity)
    : PresentationNetworkEvent(NetworkEventType_DamageNumber, entity, true, kDefaultLifetime)
{
}

// The counts come in as int64_t so that they can be clamped before they are narrowed. The return
// value is what the local Lua handler returned, or 0.
uint32_t DamageNumberEvent::Create(EntityID entity, int64_t value, int64_t numSources, int64_t activeNumbers,
                                   bool isFocus, bool isCrit, bool isHeal, bool isPlayer, bool isSecondaryAttack,
                                   PlayerID player)
{
    auto event = std::make_unique<DamageNumberEvent>(entity);
    // Sign-extended, a negative number takes more varint groups than a receiver reads, and the events behind it in
    // the blob would be read from the wrong place.
    event->mValue = uint64_t(ClampEventField(value, 32, "DamageNumber", "mValue"));
    // Clamping has to precede the cast: 260 cast straight to uint8_t would become 4 instead of the
    // field's maximum. The bit widths are the same constants OnSave and OnLoad use.
    event->mNumSources = uint8_t(ClampEventField(numSources, kSourcesBits, "DamageNumber", "mNumSources"));
    event->mActiveNumbers = uint8_t(ClampEventField(activeNumbers, kActiveBits, "DamageNumber", "mActiveNumbers"));
    event->mIsFocus = isFocus;
    event->mIsCrit = isCrit;
    event->mIsHeal = isHeal;
    event->mIsPlayer = isPlayer;
    event->mIsSecondaryAttack = isSecondaryAttack;
    // The ID travels in 8 bits, so 300 would be sent as 255, with a warning.
    event->mPlayerID = PlayerID(ClampEventField(player, 8, "DamageNumber", "mPlayerID"));
    return QueueNetworkEvent(std::move(event));
}

uint32_t DamageNumberEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventDamageNumber"))
        return 0;
    // Ten arguments follow, the GUID first. Lua receives them by position, so a new one belongs at
    // the end unless the script changes with it.
    call.PushGUID();
    call.PushInt(int64_t(mValue));
    call.PushInt(mNumSources);
    call.PushInt(mActiveNumbers);
    call.PushBool(mIsFocus);
    call.PushBool(mIsCrit);
    call.PushBool(mIsHeal);
    call.PushBool(mIsPlayer);
    call.PushBool(mIsSecondaryAttack);
    call.PushInt(mPlayerID);
    // Asks for the handler's result, which travels back through the queue to the caller of Create.
    // When the call is deferred to the runner, the result is 0.
    return call.Call(true);
}

void DamageNumberEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    // A varint takes less room for small values; its length is therefore not fixed, and every
    // later field depends on the reader consuming exactly as much as was written here.
    writer.WriteVarUInt(mValue);
    writer.WriteUInt8(mNumSources, kSourcesBits);
    writer.WriteUInt8(mActiveNumbers, kActiveBits);
    writer.WriteBool(mIsFocus);
    writer.WriteBool(mIsCrit);
    writer.WriteBool(mIsHeal);
    writer.WriteBool(mIsPlayer);
    writer.WriteBool(mIsSecondaryAttack);
    zarn::SerializeID8(mPlayerID, writer);
}

bool DamageNumberEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    // The Reader works on the same stream as reader, so reads through either one advance a single
    // position.
    NetworkEventPayload::Reader in(reader, logger);
    if (!reader.ReadVarUInt(mValue))
        return in.Fail("mValue");
    // The chain stops at the first failed read. The fields after it keep the values they had, so
    // an event whose OnLoad returned false is only partly filled.
    return in.Bits(mNumSources, kSourcesBits, "mNumSources") && in.Bits(mActiveNumbers, kActiveBits, "mActiveNumbers") &&
           in.Bool(mIsFocus, "mIsFocus") && in.Bool(mIsCrit, "mIsCrit") && in.Bool(mIsHeal, "mIsHeal") &&
           in.Bool(mIsPlayer, "mIsPlayer") && in.Bool(mIsSecondaryAttack, "mIsSecondaryAttack") &&
           zarn::DeserializeID8(reader, mPlayerID);
}

// --- FlickerColor --------------------------------------------------------------------------------------------

FlickerColorEvent::FlickerColorEvent() : PresentationNetworkEvent(NetworkEventType_FlickerColor, kDefaultLifetime) {}
FlickerColorEvent::FlickerColorEvent(EntityID entity)
    : PresentationNetworkEvent(NetworkEventType_FlickerColor, entity, true, kDefaultLifetime)
{
}

uint32_t FlickerColorEvent::Create(EntityID entity, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                                   int64_t numTicks, bool fade, bool addTweens, const char* symbol)
{
    auto event = std::make_unique<FlickerColorEvent>(entity);
    // Red is the lowest byte and alpha the highest: 255, 128, 0, 255 packs to 0xFF0080FF. Each
    // byte is widened before its shift, since an alpha of 255 shifted by 24 would not fit a signed
    // int.
    event->mColor = uint32_t(red) | uint32_t(green) << 8 | uint32_t(blue) << 16 | uint32_t(alpha) << 24;
    // Eight bits hold at most 255 ticks; a request for 300 is cut to 255, with a warning.
    event->mNumTicks = uint8_t(ClampEventField(numTicks, 8, "FlickerColor", "mNumTicks"));
    event->mFade = fade;
    event->mAddTweens = addTweens;
    // A null symbol and an empty one become the same event, and Handle treats both as no symbol.
    event->mSymbol = symbol != nullptr ? symbol : "";
    return QueueNetworkEvent(std::move(event));
}

uint32_t FlickerColorEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventFlickerColor"))
        return 0;
    call.PushGUID();
    call.PushNewTable();
    // SetField takes string keys only, so the numbered entries are written through the Lua state
    // directly.
    lua_State* L = call.GetLuaState();
    for (int i = 0; i < 4; ++i)
    {
        // Unpacks in the order Create packed: entries 1 to 4 are red, green, blue and alpha,
        // scaled to 0 to 1, so a byte of 128 becomes about 0.502. lua_rawseti pops the number,
        // which leaves the table on top and the argument count right.
        lua_pushnumber(L, lua_Number((mColor >> (8 * i)) & 0xFFu) / 255.0);
        lua_rawseti(L, -2, i + 1);
    }
    call.PushInt(mNumTicks);
    call.PushBool(mFade);
    call.PushBool(mAddTweens);
    // Being the last argument, the symbol can be left out without shifting the others. Lua then
    // gets five arguments instead of six and sees nil for it.
    if (!mSymbol.empty())
        call.PushString(mSymbol);
    return call.Call();
}

void FlickerColorEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    // The colour goes out as one packed number, so its byte order is settled by the shifts in
    // Create and Handle alone.
    NetworkSerializationHelper::SerializeUInt32(writer, mColor);
    writer.WriteUInt8(mNumTicks);
    writer.WriteBool(mFade);
    writer.WriteBool(mAddTweens);
    NetworkEventPayload::WriteString(writer, mSymbol);
}

bool FlickerColorEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    // A cut inside the colour shows at the next field.
    NetworkSerializationHelper::DeserializeUInt32(reader, mColor);
    return in.Bits(mNumTicks, 8, "mNumTicks") && in.Bool(mFade, "mFade") && in.Bool(mAddTweens, "mAddTweens") &&
           in.String(mSymbol, "mSymbol");
}

// --- DeathStat and HealthBarReveal ---------------------------------------------------------------------------

uint32_t EntityOnlyNetworkEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, mHandler))
        return 0;
    call.PushGUID();
    return call.Call();
}

bool EntityOnlyNetworkEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    (void)reader;
    (void)logger;
    // There are no payload fields, so nothing is consumed and loading cannot fail. Reading even
    // one bit here would shift whatever follows in the stream.
    return true;
}

DeathStatEvent::DeathStatEvent() : EntityOnlyNetworkEvent(NetworkEventType_DeathStat, kDeathStatHandler) {}
DeathStatEvent::DeathStatEvent(EntityID entity)
    : EntityOnlyNetworkEvent(NetworkEventType_DeathStat, kDeathStatHandler, entity)
{
}

uint32_t DeathStatEvent::Create(EntityID entity)
{
    // The handler asks Lua for no result, so callers get 0 whether or not the event was applied.
    return QueueNetworkEvent(std::make_unique<DeathStatEvent>(entity));
}

HealthBarRevealEvent::HealthBarRevealEvent()
    : EntityOnlyNetworkEvent(NetworkEventType_HealthBarReveal, kHealthBarRevealHandler)
{
}
HealthBarRevealEvent::HealthBarRevealEvent(EntityID entity)
    : EntityOnlyNetworkEvent(NetworkEventType_HealthBarReveal, kHealthBarRevealHandler, entity)
{
}

uint32_t HealthBarRevealEvent::Create(EntityID entity)
{
    return QueueNetworkEvent(std::make_unique<HealthBarRevealEvent>(entity));
}

// --- SpawnPowerPopup -----------------------------------------------------------------------------------------

SpawnPowerPopupEvent::SpawnPowerPopupEvent() : PresentationNetworkEvent(NetworkEventType_SpawnPowerPopup, kDefaultLifetime)
{
}
SpawnPowerPopupEvent::SpawnPowerPopupEvent(EntityID entity)
    : PresentationNetworkEvent(NetworkEventType_SpawnPowerPopup, entity, true, kDefaultLifetime)
{
}

uint32_t SpawnPowerPopupEvent::Create(EntityID entity, const char* powerName, bool hideDescription,
                                      bool disableTooltip, float scale, float offsetY)
{
    auto event = std::make_unique<SpawnPowerPopupEvent>(entity);
    event->m_powerName = powerName != nullptr ? powerName : "";
    event->m_hide_description = hideDescription;
    event->m_disable_tooltip = disableTooltip;
    // The local handler gets these two floats as given, while the peers get them after rounding to
    // half precision.
    event->m_scale = scale;
    event->m_offset_y = offsetY;
    return QueueNetworkEvent(std::move(event));
}

uint32_t SpawnPowerPopupEvent::Handle(cSimulationGame* game)
{
    NetworkEventLuaCall call;
    if (!call.Begin(game, mEntityID, "HandleNetEventSpawnPowerPopup"))
        return 0;
    // The name is pushed even when empty, because further arguments follow it and must keep their
    // places.
    call.PushGUID();
    call.PushString(m_powerName);
    call.PushBool(m_hide_description);
    call.PushBool(m_disable_tooltip);
    call.PushNumber(m_scale);
    call.PushNumber(m_offset_y);
    return call.Call();
}

void SpawnPowerPopupEvent::OnSave(zarn::BitStreamWriter& writer) const
{
    NetworkEventPayload::WriteString(writer, m_powerName);
    writer.WriteBool(m_hide_description);
    writer.WriteBool(m_disable_tooltip);
    // A half float keeps 11 significant bits: 0.1 arrives as about 0.09998 and 2049 as 2048. That
    // suits a scale or an offset, but not a value that must arrive exactly.
    writer.WriteHalfFloat(m_scale);
    writer.WriteHalfFloat(m_offset_y);
}

bool SpawnPowerPopupEvent::OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger)
{
    NetworkEventPayload::Reader in(reader, logger);
    if (!in.String(m_powerName, "m_powerName") || !in.Bool(m_hide_description, "m_hide_description") ||
        !in.Bool(m_disable_tooltip, "m_disable_tooltip"))
        return false;
    // The Reader has no half-float method, so these two fields are read from the stream directly
    // and report a failure through Fail under their own names.
    if (!reader.ReadHalfFloat(m_scale))
        return in.Fail("m_scale");
    return reader.ReadHalfFloat(m_offset_y) || in.Fail("m_offset_y");
}

// Ties each type number to the class that decodes it. The number must be the one the class's
// constructors pass on, or a received event would be built as the wrong class and its payload
// misread.
void RegisterPresentationEvents(NetworkEventFactory& factory)
{
    factory.Register<DamageNumberEvent>(NetworkEventType_DamageNumber);
    factory.Register<FlickerColorEvent>(NetworkEventType_FlickerColor);
    factory.Register<DeathStatEvent>(NetworkEventType_DeathStat);
    factory.Register<HealthBarRevealEvent>(NetworkEventType_HealthBarReveal);
    factory.Register<SpawnPowerPopupEvent>(NetworkEventType_SpawnPowerPopup);
}
