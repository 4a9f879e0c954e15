/*
 * Converts a map of named byte blocks to one flat buffer and back. Read walks the buffer with a
 * FileCursor, checks each length before taking the bytes it covers, and gathers the items in a
 * local map that replaces the caller's only at the end. Write appends the same fields in the same
 * order through PutUInt32 and PutLength, the counterparts of the cursor's ReadUInt32 and
 * ReadLength. The header's limits are enforced in Read alone, so keeping within them is up to the
 * caller of Write.
 */
#include "networklib/network_storage_file.h"

#include "zarn_net/common/net_logger.h"

namespace
{

// A cursor over untrusted bytes: every read says whether the bytes held it.
class FileCursor
{
public:
    // The bytes are borrowed, not copied, and must outlive the cursor.
    FileCursor(const uint8_t* bytes, size_t size) : mBytes(bytes), mSize(size) {}

    // Relies on mPosition never passing mSize; otherwise the unsigned subtraction would wrap to a
    // huge value.
    size_t Remaining() const { return mSize - mPosition; }
    bool ReadUInt32(uint32_t& out)
    {
        if (Remaining() < 4)
            return false;
        out = uint32_t(mBytes[mPosition]) | uint32_t(mBytes[mPosition + 1]) << 8 |
              uint32_t(mBytes[mPosition + 2]) << 16 | uint32_t(mBytes[mPosition + 3]) << 24;
        mPosition += 4;
        return true;
    }
    // A LEB128 length of at most five bytes; larger encodings are damage.
    bool ReadLength(uint64_t& out)
    {
        out = 0;
        // Each byte carries 7 bits, lowest group first, and its top bit says that another follows.
        // The bytes AC 02 give 0x2C + (2 << 7) = 300. Five groups make 35 bits, hence the 64-bit
        // result.
        for (int shift = 0; shift < 35; shift += 7)
        {
            if (Remaining() == 0)
                return false;
            const uint8_t byte = mBytes[mPosition++];
            out |= uint64_t(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0)
                return true;
        }
        return false;
    }
    // The caller has checked that count bytes remain.
    const uint8_t* Take(size_t count)
    {
        const uint8_t* at = mBytes + mPosition;
        mPosition += count;
        return at;
    }

private:
    const uint8_t* mBytes;
    size_t mSize;
    size_t mPosition = 0;
};

void PutUInt32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void PutLength(std::vector<uint8_t>& out, uint64_t value)
{
    // The loop body runs before the test so that 0 still yields one byte. A length of 4095 becomes
    // FF 1F.
    do
    {
        uint8_t byte = uint8_t(value & 0x7F);
        value >>= 7;
        if (value != 0)
            byte |= 0x80;
        out.push_back(byte);
    } while (value != 0);
}

} // namespace

namespace networkstorage
{

bool Read(const uint8_t* bytes, size_t size, Items& out, NetLogger& logger)
{
    FileCursor cursor(bytes, size);
    uint32_t version = 0;
    if (!cursor.ReadUInt32(version))
    {
        logger.Log("NetworkStorageManager: The file ends inside its header.\n");
        return false;
    }
    if (version != kVersion)
    {
        logger.Log("NetworkStorageManager: Invalid Version\n");
        return false;
    }
    uint32_t count = 0;
    if (!cursor.ReadUInt32(count))
    {
        logger.Log("NetworkStorageManager: The file ends inside its header.\n");
        return false;
    }
    if (count > kMaxItems)
    {
        logger.Log("NetworkStorageManager: Invalid nr of items.\n");
        return false;
    }
    // Filled apart from out, so a fault in a later item leaves the caller's map untouched.
    Items items;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint64_t keyLength = 0;
        // The length is compared as 64 bits before it is narrowed to size_t, and the last test
        // meets the precondition of Take.
        if (!cursor.ReadLength(keyLength) || keyLength > kMaxKeyLength || keyLength > cursor.Remaining())
        {
            logger.Log("NetworkStorageManager: Invalid key of item %u.\n", i);
            return false;
        }
        const uint8_t* keyBytes = cursor.Take(size_t(keyLength));
        // Built from pointer and length, so a zero byte inside the key does not end it.
        std::string key(reinterpret_cast<const char*>(keyBytes), size_t(keyLength));
        uint32_t itemSize = 0;
        if (!cursor.ReadUInt32(itemSize))
        {
            logger.Log("NetworkStorageManager: The file ends inside the size of item %s.\n", key.c_str());
            return false;
        }
        if (itemSize > kMaxItemSize)
        {
            logger.Log("NetworkStorageManager: Invalid size of item %s.\n", key.c_str());
            return false;
        }
        if (itemSize > cursor.Remaining())
        {
            logger.Log("NetworkStorageManager: Unable to read %d bytes of item %s. Only %d read.\n", int(itemSize),
                       key.c_str(), int(cursor.Remaining()));
            return false;
        }
        const uint8_t* itemBytes = cursor.Take(itemSize);
        // The key is moved only here, after the last log call that prints it. Using assign
        // replaces the bytes of an earlier item with the same key.
        items[std::move(key)].assign(itemBytes, itemBytes + itemSize);
    }
    out = std::move(items);
    return true;
}

void Write(const Items& items, std::vector<uint8_t>& out)
{
    out.clear();
    PutUInt32(out, kVersion);
    PutUInt32(out, uint32_t(items.size()));
    // The map iterates in key order, so equal items always produce identical bytes.
    for (const auto& [key, bytes] : items)
    {
        PutLength(out, key.size());
        out.insert(out.end(), key.begin(), key.end());
        PutUInt32(out, uint32_t(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
}

} // namespace networkstorage
