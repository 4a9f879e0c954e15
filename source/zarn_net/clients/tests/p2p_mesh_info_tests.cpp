// The link matrix: rows as each machine publishes them, the matrix as the performance record keeps it, and
// when a change is worth recording.

#include "zarn_net/clients/p2p_mesh_info.h"
#include "zarn_net/common/net_assert.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Gives the bytes that a machine would publish for its row. The writer's scope ends before the
// bytes are returned, so bits that it hands over only on destruction are included.
std::vector<uint8_t> RowOf(const P2PMeshInfo& mesh, ClientID client)
{
    std::vector<uint8_t> bytes;
    zarn::StdVectorStream stream(bytes);
    {
        zarn::BitStreamWriter writer(stream);
        mesh.WriteRow(client, writer);
    }
    return bytes;
}

// The verdict of GetLink is dropped, so this is for pairs that have a cell.
// IdsWithoutARowAreIgnored looks at the verdict itself.
P2PLinkInfo LinkOf(const P2PMeshInfo& mesh, ClientID a, ClientID b)
{
    P2PLinkInfo link;
    mesh.GetLink(a, b, link);
    return link;
}

TEST(P2PMeshInfo, ARowHoldsTheOtherClientsInOrderWithClampedFigures)
{
    P2PMeshInfo mesh(4);
    mesh.SetLinked(2, 0);
    // The figures are rate, round trip and loss, in that order. 750 and 70 are more than the 9 and
    // 6 bits of their fields can hold.
    mesh.SetLinkStats(2, 0, 100, 750, 70);
    mesh.SetLinked(2, 3);
    // The negative rate comes out below as 255, the top of its field, and not as 0.
    mesh.SetLinkStats(2, 3, -5, 20, 1);
    // The matrix itself keeps the full round trip; the clamp belongs to writing a row.
    EXPECT_EQ(LinkOf(mesh, 2, 0).roundTripMs, 750);

    const std::vector<uint8_t> row = RowOf(mesh, 2);
    // Three cells of 24 bits are 72 bits, or 9 bytes. Client 2 has no cell for itself in its row.
    ASSERT_EQ(row.size(), 9u);
    // (2,0): linked, 100, 511, 63; (2,1): nothing; (2,3): linked, 255, 20, 1.
    zarn::StdVectorStream stream(row);
    zarn::BitStreamReader reader(stream);
    const uint64_t first = reader.ReadBits(24);
    // From the top, a cell is one linked bit, 8 bits of rate, 9 of round trip and 6 of loss, hence
    // the shifts 23, 15 and 6. This one is 0xB27FFF.
    EXPECT_EQ(first, (1ull << 23) | (100ull << 15) | (511ull << 6) | 63ull);
    EXPECT_EQ(reader.ReadBits(24), 0u);
    EXPECT_EQ(reader.ReadBits(24), (1ull << 23) | (255ull << 15) | (20ull << 6) | 1ull);

    P2PMeshInfo other(4);
    ASSERT_TRUE(other.ReadRow(2, row));
    // Clamping loses the original for good: the reader gets 511 where the writer's matrix still
    // holds 750.
    EXPECT_EQ(LinkOf(other, 2, 0), (P2PLinkInfo{true, 100, 511, 63}));
    EXPECT_FALSE(LinkOf(other, 2, 1).linked);
    EXPECT_EQ(LinkOf(other, 2, 3), (P2PLinkInfo{true, 255, 20, 1}));
}

TEST(P2PMeshInfo, StatisticsNeedALinkAndClearingALinkDropsTheFarSidesRow)
{
    P2PMeshInfo mesh(4);
    mesh.SetLinkStats(0, 1, 10, 20, 30);
    EXPECT_EQ(LinkOf(mesh, 0, 1), P2PLinkInfo());
    mesh.SetLinked(0, 1);
    mesh.SetLinkStats(0, 1, 10, 20, 30);
    EXPECT_EQ(LinkOf(mesh, 0, 1), (P2PLinkInfo{true, 10, 20, 30}));

    // The loop also passes b = 2, a client's link to itself, which has no cell and is ignored. Row
    // 2 ends with links to 0, 1 and 3.
    for (ClientID b = 0; b < 4; ++b)
    {
        mesh.SetLinked(2, b);
        mesh.SetLinkStats(2, b, 1, 2, 3);
    }
    mesh.SetLinked(0, 2);
    // This takes (0, 2) and also row 2's links to 1 and 3, but leaves (2, 0) with its figures. The
    // rest of row 0 is not touched, as the last check shows.
    mesh.ClearLink(0, 2);
    EXPECT_EQ(LinkOf(mesh, 2, 0), (P2PLinkInfo{true, 1, 2, 3}));
    EXPECT_FALSE(LinkOf(mesh, 0, 2).linked);
    EXPECT_FALSE(LinkOf(mesh, 2, 1).linked);
    EXPECT_FALSE(LinkOf(mesh, 2, 3).linked);
    EXPECT_EQ(LinkOf(mesh, 0, 1), (P2PLinkInfo{true, 10, 20, 30}));
}

TEST(P2PMeshInfo, IdsWithoutARowAreIgnored)
{
    P2PMeshInfo mesh(4);
    P2PLinkInfo link;
    // Three ways to have no cell: a client paired with itself, an id past the matrix, and the
    // invalid id.
    EXPECT_FALSE(mesh.GetLink(1, 1, link));
    EXPECT_FALSE(mesh.GetLink(1, 7, link));
    EXPECT_FALSE(mesh.GetLink(InvalidClientID, 0, link));
    mesh.SetLinked(1, 7);
    mesh.SetLinked(InvalidClientID, 1);
    EXPECT_EQ(mesh, P2PMeshInfo(4));
    EXPECT_TRUE(mesh.ReadRow(InvalidClientID, {0xFF, 0xFF, 0xFF}));
    // One byte is too short for any row of this matrix, yet the answer is true: an id without a
    // row is passed over whatever its bytes hold.
    EXPECT_TRUE(mesh.ReadRow(9, {0xFF}));
    EXPECT_EQ(mesh, P2PMeshInfo(4));

    // Writing a row that does not exist is a failed check, unlike the silent setters and ReadRow
    // above. The count is compared by difference, so failures counted earlier do not matter.
    const unsigned asserts = zarn::GetNetAssertCount();
    EXPECT_TRUE(RowOf(mesh, InvalidClientID).empty());
    EXPECT_TRUE(RowOf(mesh, 4).empty());
    EXPECT_EQ(zarn::GetNetAssertCount(), asserts + 2);
}

TEST(P2PMeshInfo, AnEmptyRowUnlinksItAndAShortOneChangesNothing)
{
    P2PMeshInfo mesh(4);
    mesh.SetLinked(1, 0);
    mesh.SetLinked(1, 2);
    const P2PMeshInfo before = mesh;
    // Two of the three cells: half a row from a faulty peer is no row.
    EXPECT_FALSE(mesh.ReadRow(1, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    // A row needs 72 bits and 48 were given. Those cells read as unlinked, so applying them one by
    // one before noticing the end would have lost (1, 0) and (1, 2).
    EXPECT_EQ(mesh, before);

    EXPECT_TRUE(mesh.ReadRow(1, {}));
    EXPECT_EQ(mesh, P2PMeshInfo(4));
}

TEST(P2PMeshInfo, TheWholeMatrixIsCountLocalIdAndEveryCell)
{
    std::vector<uint8_t> empty;
    {
        zarn::StdVectorStream stream(empty);
        // A matrix for no clients still writes its count and the local id, one byte each.
        P2PMeshInfo().Write(stream, 0);
    }
    EXPECT_EQ(empty, (std::vector<uint8_t>{0x00, 0x00}));

    P2PMeshInfo mesh(4);
    mesh.SetLinked(3, 2);
    std::vector<uint8_t> bytes;
    {
        zarn::StdVectorStream stream(bytes);
        mesh.Write(stream, 3);
    }
    // 2 + 4 x 4 x 3 = 50: unlike a published row, the whole matrix includes each client's cell for
    // itself.
    ASSERT_EQ(bytes.size(), 50u);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(bytes[1], 3);
    // Cell 14 = (3, 2) starts at bit 16 + 14 x 24 = 352, the top bit of byte 44.
    EXPECT_EQ(bytes[44], 0x80);
}

TEST(P2PMeshInfo, SignificantChanges)
{
    // The pairs sit on both sides of each limit: a round trip may move by 100 but not 101, a loss
    // by 3 but not 4, and a rate going from 1 to 200 does not count.
    const struct
    {
        int32_t rttA, rttB, lossA, lossB, rateA, rateB;
        bool significant;
    } rows[] = {
        {40, 140, 0, 0, 0, 0, false}, {40, 141, 0, 0, 0, 0, true}, {0, 0, 5, 8, 0, 0, false},
        {0, 0, 5, 9, 0, 0, true},     {0, 0, 0, 0, 1, 200, false},
    };
    for (const auto& row : rows)
    {
        P2PMeshInfo a(4), b(4);
        a.SetLinked(0, 1);
        // Both sides are linked first, because figures need a link and a link on one side only
        // would count as a change by itself.
        b.SetLinked(0, 1);
        a.SetLinkStats(0, 1, row.rateA, row.rttA, row.lossA);
        b.SetLinkStats(0, 1, row.rateB, row.rttB, row.lossB);
        EXPECT_EQ(a.HasChangedSignificantly(b), row.significant) << row.rttB << " " << row.lossB;
    }
    P2PMeshInfo linked(4);
    linked.SetLinked(1, 2);
    EXPECT_TRUE(linked.HasChangedSignificantly(P2PMeshInfo(4)));
    // Matrices of different sizes differ significantly even when neither holds a link.
    EXPECT_TRUE(P2PMeshInfo(4).HasChangedSignificantly(P2PMeshInfo(3)));
    EXPECT_FALSE(P2PMeshInfo().HasChangedSignificantly(P2PMeshInfo()));
}

} // namespace
