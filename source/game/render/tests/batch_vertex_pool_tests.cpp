// The batcher's vertex lists out with the GPU layer: a lent list is not handed out again before it comes back,
// comes back empty with its capacity, lists past the kept capacity are freed, and a list that comes back after
// its batcher went frees itself and the pool with it.

#include "game/render/batch_vertex_pool.h"

#include <gtest/gtest.h>

namespace
{

TEST(BatchVertexPool, ALentListIsTakenAgainOnlyAfterItCameBackEmptyWithItsCapacity)
{
    const std::shared_ptr<BatchVertexPool> pool = BatchVertexPool::Make(16, size_t(1) << 20);
    BatchVertexPool::List list = pool->Take();
    EXPECT_GE(list.capacity(), 16u);
    list.resize(100);
    const BatchVertex* lentData = list.data();
    BatchVertexPool::Loan* loan = pool->Lend(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(loan->mVertices.data(), lentData) << "lent where it lies, not copied";
    EXPECT_EQ(loan->mVertices.size(), 100u);

    BatchVertexPool::List whileLent = pool->Take();
    EXPECT_NE(whileLent.data(), lentData);
    EXPECT_EQ(pool->GetKeptCount(), 0u);

    BatchVertexPool::GiveBack(loan->mVertices.data(), loan);
    EXPECT_EQ(pool->GetKeptCount(), 1u);
    const BatchVertexPool::List again = pool->Take();
    EXPECT_EQ(again.data(), lentData);
    EXPECT_TRUE(again.empty());
    EXPECT_GE(again.capacity(), 100u);
    EXPECT_EQ(pool->GetKeptCount(), 0u);
}

TEST(BatchVertexPool, ListsPastTheKeptCapacityOrBackAfterTheBatcherWentAreFreed)
{
    constexpr size_t kVertices = 64;
    std::shared_ptr<BatchVertexPool> pool = BatchVertexPool::Make(kVertices, kVertices * sizeof(BatchVertex));
    BatchVertexPool::List first = pool->Take();
    BatchVertexPool::List second = pool->Take();
    BatchVertexPool::Loan* firstLoan = pool->Lend(first);
    BatchVertexPool::Loan* secondLoan = pool->Lend(second);
    BatchVertexPool::GiveBack(nullptr, firstLoan);
    BatchVertexPool::GiveBack(nullptr, secondLoan);
    EXPECT_EQ(pool->GetKeptCount(), 1u) << "only one list fits the kept capacity";

    BatchVertexPool::List out = pool->Take();
    out.resize(3);
    BatchVertexPool::Loan* late = pool->Lend(out);
    pool->Close();
    EXPECT_EQ(pool->GetKeptCount(), 0u);
    const std::weak_ptr<BatchVertexPool> watched = pool;
    pool.reset();
    EXPECT_FALSE(watched.expired()) << "the lent list keeps its pool";
    BatchVertexPool::GiveBack(late->mVertices.data(), late);
    EXPECT_TRUE(watched.expired());
}

} // namespace
