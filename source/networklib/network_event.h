#pragma once
// A replicated gameplay event: the header every event carries on the wire, the event's own serialised bytes,
// and the operations through which the event manager compares, applies, stops, saves and loads it. Each of
// the 46 event types is a class of its own deriving from this one (its payload members and their codec); the
// types, their names and the factory of received events are in network_event_types.h.
//
// The header on the wire, most significant bit first:
//   type 6 bits, one-shot flag 1, sequence number 16, EntityID 24, animation-history start number 8,
//   and for a persistent event the active flag 1 and the animation-history stop number 8;
// then the payload, then zero bits up to the next byte boundary. An event therefore fills whole bytes: a
// one-shot event without payload takes 7, a persistent one 8. Main thread only.

#include "zarn_net/entity/entity_id.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class cSimulationGame;
class NetLogger;

class NetworkEvent
{
public:
    static constexpr int32_t kTypeBits = 6;
    static constexpr float kDefaultLifetime = 2.0f;

    // A one-shot event of no entity: the form received events are made in before their header is read.
    NetworkEvent(uint32_t type, float lifetime);
    NetworkEvent(uint32_t type, EntityID entity, bool isOneShot, float lifetime);
    // Of no entity.
    NetworkEvent(uint32_t type, bool isOneShot, float lifetime);
    virtual ~NetworkEvent() = default;
    NetworkEvent(const NetworkEvent&) = delete;
    NetworkEvent& operator=(const NetworkEvent&) = delete;

    // A stop request (this) names the stored event (the candidate) it stops: both persistent, of one type and
    // one entity. Classes that compare more of their payload add to it.
    virtual bool MatchesStopEvent(const NetworkEvent& candidate) const;
    // Whether a received event is one already held: the same sequence number, kind, type and entity.
    virtual bool CompareHeader(const NetworkEvent& other) const;
    // Applies the event on this machine (its Lua handler) and gives the creating script its result.
    virtual uint32_t Handle(cSimulationGame* game) = 0;
    // Ends a persistent event's effect; nothing for one-shot events.
    virtual void HandleStop(cSimulationGame* game) = 0;
    // The payload alone.
    virtual void OnSave(zarn::BitStreamWriter& writer) const = 0;
    // False, after a log line naming the field, when the payload cannot be read.
    virtual bool OnLoad(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger) = 0;

    // Rewrites the event's bytes (header and payload) from its members; returns the byte count it had before.
    // Once written, an event always rewrites to the same size.
    size_t Serialize();
    // The sending manager stamps the event once, when it takes it, and writes its bytes.
    void Initialize(uint16_t seqNr, uint8_t animHistoryStartSeqNr);
    // A persistent event stops: inactive from the stop number on; its bytes are rewritten in place.
    void Stop(uint8_t animHistoryStopSeqNr);
    // Completes the blob writer's last byte, then copies the event's bytes.
    void AppendTo(zarn::BitStreamWriter& blobWriter) const;
    // One event of an Events blob, from the next byte boundary; null, after one log line, when any part of it
    // cannot be read or its type is none of the 46.
    static std::unique_ptr<NetworkEvent> Read(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger);
    // The type's name; "MissingEventType" for a number that is none of the 46. Static text.
    static const char* GetTypeName(uint32_t type);

    uint32_t GetType() const { return mType; }
    bool IsOneShot() const { return mIsOneShot; }
    bool IsActive() const { return mActive; }
    uint16_t GetSeqNr() const { return mSeqNr; }
    EntityID GetEntityID() const { return mEntityID; }
    uint8_t GetAnimHistoryStartSeqNr() const { return mAnimHistoryStartSeqNr; }
    uint8_t GetAnimHistoryStopSeqNr() const { return mAnimHistoryStopSeqNr; }
    float GetLifetime() const { return mLifetime; }
    // Empty until the event is queued, and for received events.
    const std::vector<uint8_t>& GetData() const { return mData; }

protected:
    // The header equality and the base stop match, for classes that extend the match with their payload.
    bool MatchesStopHeader(const NetworkEvent& candidate) const;

    uint32_t mType;
    bool mIsOneShot;
    uint16_t mSeqNr = 0;
    uint8_t mAnimHistoryStartSeqNr = 0;
    bool mActive = false;
    float mLifetime;
    uint8_t mAnimHistoryStopSeqNr = 0;
    EntityID mEntityID;
    std::vector<uint8_t> mData;
    zarn::StdVectorStream mStream{mData};
    zarn::BitStreamWriter mWriter{mStream};

private:
    bool ReadHeader(zarn::BitStreamReader& reader, NetLogger* logger);
};
