/*
 * Keeps the link matrix as one flat array, row after row, and moves it to and from bit streams. A
 * machine marks links and then their figures in its own row and publishes it with WriteRow;
 * ReadRow puts another machine's row in place. The public operations check their ids before they
 * index, because Cell itself checks nothing.
 */
#include "zarn_net/clients/p2p_mesh_info.h"

#include "zarn_net/common/net_assert.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <algorithm>
#include <cstdlib>

namespace
{
uint32_t ClampField(int32_t value, uint32_t maximum)
{
    // The cast turns -1 into 4294967295, so a negative value ends up at the maximum.
    return std::min(uint32_t(value), maximum);
}
} // namespace

P2PMeshInfo::P2PMeshInfo(uint32_t clientCount) : mClientCount(clientCount), mCells(size_t(clientCount) * clientCount)
{
}

void P2PMeshInfo::Clear()
{
    mClientCount = 0;
    mCells.clear();
}

bool P2PMeshInfo::GetLink(ClientID a, ClientID b, P2PLinkInfo& out) const
{
    if (!HasRow(a) || !HasRow(b) || a == b)
        return false;
    // Cell (1, 2) among four clients is at index 1 * 4 + 2 = 6. The copy is made even when the
    // cell is unlinked and the result is false.
    out = mCells[size_t(a) * mClientCount + size_t(b)];
    return out.linked;
}

void P2PMeshInfo::SetLinked(ClientID a, ClientID b)
{
    if (!HasRow(a) || !HasRow(b))
        return;
    // Marking a linked cell again also resets its figures to zero.
    Cell(a, b) = P2PLinkInfo{true, 0, 0, 0};
}

void P2PMeshInfo::ClearLink(ClientID a, ClientID b)
{
    if (!HasRow(a) || !HasRow(b))
        return;
    Cell(a, b) = P2PLinkInfo();
    // With four clients, ClearLink(0, 2) resets (0, 2), (2, 1), (2, 2) and (2, 3) but keeps (2,
    // 0), which is client 2's own view of client 0.
    for (uint32_t i = 0; i < mClientCount; ++i)
    {
        if (ClientID(i) != a)
            Cell(b, ClientID(i)) = P2PLinkInfo();
    }
}

void P2PMeshInfo::SetLinkStats(ClientID a, ClientID b, int32_t sendRateKbps, int32_t roundTripMs, int32_t lossPercent)
{
    if (!HasRow(a) || !HasRow(b))
        return;
    P2PLinkInfo& cell = Cell(a, b);
    if (!cell.linked)
        return;
    cell.sendRateKbps = sendRateKbps;
    cell.roundTripMs = roundTripMs;
    cell.lossPercent = lossPercent;
}

void P2PMeshInfo::WriteCell(const P2PLinkInfo& cell, zarn::BitStreamWriter& writer)
{
    writer.WriteBool(cell.linked);
    writer.WriteUInt32(ClampField(cell.sendRateKbps, 255), 8);
    writer.WriteUInt32(ClampField(cell.roundTripMs, 511), 9);
    writer.WriteUInt32(ClampField(cell.lossPercent, 63), 6);
}

bool P2PMeshInfo::ReadCell(zarn::BitStreamReader& reader, P2PLinkInfo& cell)
{
    uint32_t sendRate = 0;
    uint32_t roundTrip = 0;
    uint32_t loss = 0;
    if (!reader.ReadBool(cell.linked) || !reader.ReadUInt32(sendRate, 8) || !reader.ReadUInt32(roundTrip, 9) ||
        !reader.ReadUInt32(loss, 6))
        return false;
    cell.sendRateKbps = int32_t(sendRate);
    cell.roundTripMs = int32_t(roundTrip);
    cell.lossPercent = int32_t(loss);
    return true;
}

void P2PMeshInfo::WriteRow(ClientID a, zarn::BitStreamWriter& writer) const
{
    if (!ZARN_NET_ASSERT(a != InvalidClientID) || !ZARN_NET_ASSERT(a >= 0 && uint32_t(a) < mClientCount))
        return;
    for (uint32_t i = 0; i < mClientCount; ++i)
    {
        if (ClientID(i) != a)
            WriteCell(mCells[size_t(a) * mClientCount + i], writer);
    }
    writer.Flush();
}

bool P2PMeshInfo::ReadRow(ClientID a, const std::vector<uint8_t>& bytes)
{
    // True here means only that the bytes were not refused; the matrix is unchanged.
    if (!HasRow(a))
        return true;
    if (bytes.empty())
    {
        for (uint32_t i = 0; i < mClientCount; ++i)
        {
            if (ClientID(i) != a)
                Cell(a, ClientID(i)) = P2PLinkInfo();
        }
        return true;
    }
    // A row is read whole or not at all: half a row from a faulty peer would mix its old and new links.
    if (int64_t(bytes.size()) * 8 < int64_t(mClientCount - 1) * kCellBits)
        return false;
    // Among four clients a row is 3 cells of 24 bits, so 9 bytes are enough; anything beyond them
    // is not read. The length check above must come before the loop, which overwrites cells one at
    // a time.
    zarn::StdVectorStream stream(bytes);
    zarn::BitStreamReader reader(stream);
    for (uint32_t i = 0; i < mClientCount; ++i)
    {
        if (ClientID(i) == a)
            continue;
        P2PLinkInfo cell;
        if (!ReadCell(reader, cell))
            return false;
        Cell(a, ClientID(i)) = cell;
    }
    return true;
}

void P2PMeshInfo::Write(zarn::Stream& stream, ClientID localClientID) const
{
    zarn::BitStreamWriter writer(stream);
    writer.WriteUInt32(std::min(mClientCount, 255u), 8);
    writer.WriteUInt32(uint32_t(localClientID) & 0xFFu, 8);
    // The diagonal is included here, unlike in WriteRow: four clients give 2 + 16 * 3 = 50 bytes.
    for (const P2PLinkInfo& cell : mCells)
        WriteCell(cell, writer);
    writer.Flush();
}

bool P2PMeshInfo::HasChangedSignificantly(const P2PMeshInfo& other) const
{
    // Must come first, since the loop uses one index for both arrays.
    if (mClientCount != other.mClientCount)
        return true;
    for (size_t k = 0; k < mCells.size(); ++k)
    {
        const P2PLinkInfo& mine = mCells[k];
        const P2PLinkInfo& theirs = other.mCells[k];
        if (mine.linked != theirs.linked)
            return true;
        // Widened before subtracting so that extreme figures cannot overflow. A loss going from 2
        // to 5 is not significant, from 2 to 6 it is.
        if (std::abs(int64_t(mine.lossPercent) - theirs.lossPercent) > 3)
            return true;
        if (std::abs(int64_t(mine.roundTripMs) - theirs.roundTripMs) > 100)
            return true;
    }
    return false;
}
