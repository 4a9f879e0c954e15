// The events of a peer's Events blob, read one after the other as the receiver reads them: whatever the bytes,
// each read either refuses them or gives an event whose own bytes read back as the same event, and that from
// its second sending on goes out as it came in.

#include "networklib/network_event.h"
#include "networklib/network_event_types.h"
#include "support/fuzz_check.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace
{

// The event's bytes as a sender writes them from what was read.
std::vector<uint8_t> BytesOf(NetworkEvent& event)
{
    event.Serialize();
    return event.GetData();
}

std::unique_ptr<NetworkEvent> ReadBack(const std::vector<uint8_t>& bytes)
{
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    return NetworkEvent::Read(reader, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    // A blob holds at most 255 events.
    for (int i = 0; i < 255; ++i)
    {
        std::unique_ptr<NetworkEvent> event = NetworkEvent::Read(reader, nullptr);
        if (event == nullptr)
            break;
        FUZZ_CHECK(event->GetType() < NetworkEventType_Count);
        FUZZ_CHECK(event->GetData().empty());
        FUZZ_CHECK(!event->IsOneShot() || !event->IsActive());
        const std::vector<uint8_t> sent = BytesOf(*event);
        FUZZ_CHECK(!sent.empty());
        std::unique_ptr<NetworkEvent> again = ReadBack(sent);
        FUZZ_CHECK(again != nullptr);
        FUZZ_CHECK(again->CompareHeader(*event) && again->IsActive() == event->IsActive() &&
                   again->GetAnimHistoryStartSeqNr() == event->GetAnimHistoryStartSeqNr());
        // A table's long keys are cut when it is first sent, so two may become one: from the second sending on,
        // an event goes out as it came in.
        const std::vector<uint8_t> resent = BytesOf(*again);
        std::unique_ptr<NetworkEvent> third = ReadBack(resent);
        FUZZ_CHECK(third != nullptr && BytesOf(*third) == resent);
        // A type's class made afresh is one-shot and of no entity until its header is read.
        const std::unique_ptr<NetworkEvent> fresh = ConstructEvent(event->GetType());
        FUZZ_CHECK(fresh != nullptr && fresh->IsOneShot() && !fresh->GetEntityID().IsValid());
    }
    return 0;
}
