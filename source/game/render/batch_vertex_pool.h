#pragma once
// The batcher's vertex lists. A batch's list is not copied for its draw: the GPU layer reads it where it lies
// and gives it back when it is done, at the end of the frame that drew it or later, possibly on the layer's own
// thread. Meanwhile the batcher fills another list. Lists that come back are kept with their capacity, so that
// a steady interface allocates nothing from frame to frame. The pool outlives its batcher while lists are out:
// a list that comes back after the batcher went is freed.

#include "game/render/batch_vertex.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class BatchVertexPool : public std::enable_shared_from_this<BatchVertexPool>
{
public:
    using List = std::vector<BatchVertex>;

    // A list out with the GPU layer; the user data of the layer's release function.
    struct Loan
    {
        List mVertices;
        std::shared_ptr<BatchVertexPool> mPool;
    };

    // New lists reserve reservedVertices; lists that come back are kept while all kept lists together hold
    // at most keptBytes of capacity, and freed beyond that.
    static std::shared_ptr<BatchVertexPool> Make(size_t reservedVertices, size_t keptBytes);

    // An empty list: the one that came back last, or a new one.
    List Take();
    // Moves list out to the GPU layer; the loan's vertices stay where they are until GiveBack(data, loan) runs.
    Loan* Lend(List& list);
    // The GPU layer's release function: the loan's list comes back to its pool.
    static void GiveBack(void* data, void* loan);
    // The batcher is going: the kept lists are freed, and so is every list that comes back from now on.
    void Close();

    size_t GetKeptCount() const;

private:
    BatchVertexPool(size_t reservedVertices, size_t keptBytes);
    void Keep(List&& list);

    const size_t mReservedVertices;
    const size_t mKeptBytesLimit;
    mutable std::mutex mLock;
    std::vector<List> mKept;
    size_t mKeptBytes = 0;
    bool mClosed = false;
};
