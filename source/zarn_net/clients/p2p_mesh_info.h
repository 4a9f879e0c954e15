#pragma once
// The picture of the full mesh: one cell per ordered pair of clients telling whether the first has a working
// connection to the second and how good it is, as the first measured it. Each machine measures its own row and
// publishes it in its "P2PMeshInfo" blob; the other rows come from the others' blobs. The diagonal exists and
// stays unlinked. A ClientID of 255 or not below the client count has no row and no column: every operation
// ignores it. A value type, main thread only.

#include "zarn_net/common/network_ids.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zarn
{
class BitStreamReader;
class BitStreamWriter;
class Stream;
} // namespace zarn

struct P2PLinkInfo
{
    bool linked = false;
    // Truncated figures of the connection. On the wire they are clamped, comparing as unsigned, to 8, 9 and 6
    // bits: a negative figure travels as the maximum.
    int32_t sendRateKbps = 0;
    int32_t roundTripMs = 0;
    int32_t lossPercent = 0;

    bool operator==(const P2PLinkInfo&) const = default;
};

class P2PMeshInfo
{
public:
    static constexpr int32_t kCellBits = 1 + 8 + 9 + 6;

    P2PMeshInfo() = default;
    explicit P2PMeshInfo(uint32_t clientCount);

    void Clear();
    uint32_t GetClientCount() const { return mClientCount; }

    // False for an id without a row, or a = b; otherwise the cell's copy and its linked flag.
    bool GetLink(ClientID a, ClientID b, P2PLinkInfo& out) const;
    // The cell becomes linked with zero figures.
    void SetLinked(ClientID a, ClientID b);
    // The cell (a, b) and every cell (b, i) with i != a become unlinked with zero figures: b's links are gone
    // with a's connection to it. (b, a) stays as it is.
    void ClearLink(ClientID a, ClientID b);
    // Only a linked cell takes the figures.
    void SetLinkStats(ClientID a, ClientID b, int32_t sendRateKbps, int32_t roundTripMs, int32_t lossPercent);

    // Row a without its diagonal cell, flushed to a byte boundary: (N - 1) x 3 bytes. An id without a row is
    // a failed check and writes nothing.
    void WriteRow(ClientID a, zarn::BitStreamWriter& writer) const;
    // Replaces row a from a's blob. An id without a row changes nothing; empty bytes unlink the row (the sender
    // went). Bytes shorter than a row are refused whole, false, and the row stays as it was.
    bool ReadRow(ClientID a, const std::vector<uint8_t>& bytes);
    // The whole matrix for the game's performance record: N (clamped to 255) and the local id in 8 bits
    // each, then every cell in index order, flushed.
    void Write(zarn::Stream& stream, ClientID localClientID) const;

    // Whether this matrix differs from an older copy enough to be recorded again: another client count, a
    // linked flag, a loss more than 3 apart or a round trip more than 100 apart. Send rates are not compared.
    bool HasChangedSignificantly(const P2PMeshInfo& other) const;

    bool operator==(const P2PMeshInfo&) const = default;

private:
    bool HasRow(ClientID id) const { return id >= 0 && id != InvalidClientID && uint32_t(id) < mClientCount; }
    P2PLinkInfo& Cell(ClientID a, ClientID b) { return mCells[size_t(a) * mClientCount + size_t(b)]; }
    static void WriteCell(const P2PLinkInfo& cell, zarn::BitStreamWriter& writer);
    static bool ReadCell(zarn::BitStreamReader& reader, P2PLinkInfo& cell);

    uint32_t mClientCount = 0;
    std::vector<P2PLinkInfo> mCells;
};
