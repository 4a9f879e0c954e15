#include "zarn_net/util/bit_list.h"

#include "zarn_net/common/net_assert.h"

void BitList::Resize(int32_t n, bool value)
{
    if (!ZARN_NET_ASSERT(n >= 0))
    {
        mCount = 0;
        mWords.clear();
        return;
    }
    // One word more than needed when n is a multiple of 32, as the list has always been laid out.
    mWords.assign(size_t(n >> 5) + 1, value ? 0xFFFFFFFFu : 0u);
    mCount = n;
}

bool BitList::Get(int32_t index) const
{
    if (!ZARN_NET_ASSERT(index >= 0 && index < mCount))
        return false;
    return (mWords[size_t(index) >> 5] >> (index & 31)) & 1u;
}

void BitList::Set(int32_t index, bool value)
{
    if (!ZARN_NET_ASSERT(index >= 0 && index < mCount))
        return;
    const uint32_t mask = 1u << (index & 31);
    uint32_t& word = mWords[size_t(index) >> 5];
    word = value ? (word | mask) : (word & ~mask);
}
