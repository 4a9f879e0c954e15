#include "systemlib/frame_callback_list.h"

void FrameCallbackList::Add(void* context, Callback function)
{
    mEntries.push_back({context, function});
}

bool FrameCallbackList::Remove(void* context, Callback function)
{
    for (auto it = mEntries.begin(); it != mEntries.end(); ++it)
    {
        if (it->context == context && it->function == function)
        {
            mEntries.erase(it);
            return true;
        }
    }
    return false;
}

void FrameCallbackList::RunAll()
{
    // By index and copied out: a callback that adds to the list may move its storage.
    for (size_t i = 0; i < mEntries.size(); ++i)
    {
        const Entry entry = mEntries[i];
        entry.function(entry.context);
    }
}
