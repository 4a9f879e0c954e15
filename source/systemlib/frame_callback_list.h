#pragma once
// The end-of-frame callbacks of a renderer: {context, function} pairs run in the order they were added,
// once per rendered frame. Frame-delayed resource managers add themselves here.

#include <cstddef>
#include <vector>

class FrameCallbackList
{
public:
    using Callback = void (*)(void* context);

    void Add(void* context, Callback function);
    // Removes the first pair with both the same context and the same function; false when there is none.
    bool Remove(void* context, Callback function);
    // A callback may add pairs while the list runs; they run in the same pass.
    void RunAll();
    size_t GetCount() const { return mEntries.size(); }
    // The context of the pair at that place in the running order; null past the end.
    void* GetContext(size_t index) const { return index < mEntries.size() ? mEntries[index].context : nullptr; }

private:
    struct Entry
    {
        void* context;
        Callback function;
    };
    std::vector<Entry> mEntries;
};
