#pragma once
// Blobs, the versioned byte buffers that machines share, are named by 13-bit ids. The transport reserves the
// top of the range and the game layer the bottom. On the byte streams of blob messages an id travels with its
// blob's 3-bit incarnation in one 16-bit word.

#include <cstdint>

namespace zarn
{
class BinaryReader;
class BinaryWriter;
void ReportBadBlobID(uint32_t value);
} // namespace zarn

// 0 means no blob. Made from a value above kMaxValue is a failed check; the value is kept as it is.
class BlobID
{
public:
    static constexpr uint16_t kMaxValue = 8191;

    constexpr BlobID() = default;
    constexpr explicit BlobID(uint16_t value) : mValue(value)
    {
        if (value > kMaxValue)
            zarn::ReportBadBlobID(value);
    }
    constexpr operator uint16_t() const { return mValue; }

private:
    uint16_t mValue = 0;
};

namespace zarn
{

// Every machine's row of the link matrix.
constexpr BlobID P2PMeshInfoBlobID{8182};
// Player slot s's data is blob PlayerDataBlobIDFirst + s, below PlayerDataBlobIDEnd.
constexpr BlobID PlayerDataBlobIDFirst{8183};
constexpr BlobID PlayerDataBlobIDEnd{8187};
// The host's player roster.
constexpr BlobID PlayerRosterBlobID{8188};
// Every machine's own client data.
constexpr BlobID ClientDataBlobID{8189};
// The host's client roster.
constexpr BlobID ClientRosterBlobID{8190};
// The control and data blobs of replicated entities, from the first up to the end, exclusive.
constexpr BlobID EntityBlobIDFirst{100};
constexpr BlobID EntityBlobIDEnd{999};

// incarnation x 8192 + id in 16 bits: only the incarnation's low three bits travel.
void WriteBlobIDAndFlags(BinaryWriter& writer, BlobID blobID, uint8_t incarnation);
// False, with both outputs as they were, when the stream holds fewer than two bytes.
bool ReadBlobIDAndFlags(BinaryReader& reader, BlobID& blobID, uint8_t& incarnation);

} // namespace zarn
