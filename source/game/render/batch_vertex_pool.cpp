/*
 * Lists go round in a circle: Take hands one out to be filled, Lend moves it into a heap-allocated
 * loan, and GiveBack destroys the loan and passes its list to Keep, which stores it for a later
 * Take or drops it. The lock guards the kept lists, their byte count and the closed flag.
 */
#include "game/render/batch_vertex_pool.h"

#include <utility>

BatchVertexPool::BatchVertexPool(size_t reservedVertices, size_t keptBytes)
    : mReservedVertices(reservedVertices), mKeptBytesLimit(keptBytes)
{
}

std::shared_ptr<BatchVertexPool> BatchVertexPool::Make(size_t reservedVertices, size_t keptBytes)
{
    // std::make_shared could not call the private constructor.
    return std::shared_ptr<BatchVertexPool>(new BatchVertexPool(reservedVertices, keptBytes));
}

BatchVertexPool::List BatchVertexPool::Take()
{
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (!mKept.empty())
        {
            List list = std::move(mKept.back());
            mKept.pop_back();
            mKeptBytes -= list.capacity() * sizeof(BatchVertex);
            return list;
        }
    }
    List list;
    list.reserve(mReservedVertices);
    return list;
}

BatchVertexPool::Loan* BatchVertexPool::Lend(List& list)
{
    auto* loan = new Loan{std::move(list), shared_from_this()};
    // A moved-from list is valid but unspecified: the caller goes on with an empty one.
    list.clear();
    return loan;
}

void BatchVertexPool::GiveBack(void* /*data*/, void* loan)
{
    std::unique_ptr<Loan> returned(static_cast<Loan*>(loan));
    // The pool may die with this loan, after the list is handed back.
    const std::shared_ptr<BatchVertexPool> pool = std::move(returned->mPool);
    pool->Keep(std::move(returned->mVertices));
}

void BatchVertexPool::Keep(List&& list)
{
    list.clear();
    // clear keeps the capacity, so memory is counted, not vertices: a list of capacity 1024 counts
    // 32768 bytes. Take subtracts the same product.
    const size_t bytes = list.capacity() * sizeof(BatchVertex);
    std::lock_guard<std::mutex> lock(mLock);
    if (mClosed || mKeptBytes + bytes > mKeptBytesLimit)
        // Freed with its loan, outside the lock.
        return;
    mKeptBytes += bytes;
    mKept.push_back(std::move(list));
}

void BatchVertexPool::Close()
{
    // Declared outside the locked scope, so the lists are freed after the lock is released.
    std::vector<List> kept;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mClosed = true;
        kept.swap(mKept);
        mKeptBytes = 0;
    }
}

size_t BatchVertexPool::GetKeptCount() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mKept.size();
}
