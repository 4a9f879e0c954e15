/*
 * Turns a Lua value into a tree of C++ value objects, writes that tree to a bit stream, reads it
 * back and pushes it onto a Lua stack again. Tables and values recurse through each other: a table
 * holds sorted entries of values, and a table value owns a nested table. Saving puts a type tag
 * before each value's payload, and loading picks the class by that tag before the object reads its
 * own payload, so both sides must keep the same order and bit widths. Depth is counted along each
 * path to bound the recursion. A value or nested table that fails to convert or load makes the
 * table around it fail too. Value objects take their memory from a small per-thread store of
 * reusable blocks.
 */
#include "networklib/network_lua_table.h"

#include "networklib/format_to_buffer.h"
#include "zarn_net/common/net_assert.h"
#include "networklib/network_serialization_helper.h"
#include "util/logger.h"
#include "zarn_net/common/net_logger.h"
#include "zarn_sys/bit_stream.h"
#include "zarn_sys/vector_stream.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

const char* const kLuaTableSource = "source\\networklib\\NetworkLuaTable";
// These widths are the stream format, used by both Save and Load. Five bits hold a count from 0 to
// 31, and three bits hold a tag from 0 to 7, so a new value type needs a tag below 8.
constexpr int32_t kLuaTableCountBits = 5;
constexpr int32_t kLuaTableTagBits = 3;
constexpr int32_t kLuaTableIntBits = 32;
// The lines a peer's log names a failed payload by, one for each kind.
constexpr int kLineBoolPayload = 78;
constexpr int kLineIntPayload = 106;
constexpr int kLineNumberPayload = 134;
constexpr int kLineStringPayload = 164;

void LogTableError(const std::shared_ptr<NetLogger>& logger, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

void LogTableError(const std::shared_ptr<NetLogger>& logger, const char* format, ...)
{
    // Loading may run without a logger; the message is then dropped and only the null result tells
    // the caller.
    if (logger == nullptr)
        return;
    // vsnprintf cuts a message that does not fit and still ends it with a zero. The finished text
    // goes to Log through "%s", so a percent sign in a peer's key is not read as a format.
    char text[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    logger->Log("%s", text);
}

// Hands the read's result back unchanged and logs a failed one on the way, so that each
// LoadPayload can be a single return.
bool PayloadRead(bool read, const std::shared_ptr<NetLogger>& logger, int line)
{
    if (!read)
        NetworkSerializationHelper::LogLoadError(logger.get(), kLuaTableSource, line, "m_value");
    return read;
}

// A script number as a float a peer takes: beyond the float range (infinities included) the largest float of its
// sign, NaN 0. A peer refuses a table with a number that is none.
float ToFloat(lua_Number number)
{
    if (std::isnan(number))
        return 0.0f;
    // Converting a double beyond the float range has no defined result in C++, so the limit is
    // applied first: 1e300 becomes FLT_MAX and -1e300 becomes -FLT_MAX. NaN is handled above
    // because each comparison with it is false and it would fall through to the conversion.
    if (std::fabs(number) > lua_Number(FLT_MAX))
        return number > 0 ? FLT_MAX : -FLT_MAX;
    return float(number);
}

// The tables from the outermost down to the one being read, to refuse a table that holds itself.
struct LuaTablePath
{
    // Only the first depth entries count; those above are left over from tables already finished.
    const void* tables[NetworkLuaTable::kMaxDepth] = {};
    int depth = 0;

    bool Holds(const void* table) const { return std::find(tables, tables + depth, table) != tables + depth; }
};

std::unique_ptr<NetworkLuaTable> TableFromLua(lua_State* L, int index, LuaTablePath& path);

// The order of the tests matters because Lua's checks overlap: lua_isnumber also accepts integers
// and numeric strings, and lua_isstring also accepts numbers. The index must be absolute, since a
// table's traversal pushes onto the stack. Null means the value cannot be carried.
std::unique_ptr<NetworkLuaTableValue> ValueFromLua(lua_State* L, int index, LuaTablePath& path)
{
    if (lua_istable(L, index))
    {
        std::unique_ptr<NetworkLuaTable> table = TableFromLua(L, index, path);
        if (table == nullptr)
            return nullptr;
        return std::make_unique<NetworkLuaTableTableValue>(std::move(table));
    }
    // Keeps the low 32 bits of a Lua integer: 4294967301, which is 2^32 + 5, arrives as 5. The
    // string "5" is not an integer to Lua and goes on to the number test below, as does the float
    // 5.0.
    if (lua_isinteger(L, index))
        return std::make_unique<NetworkLuaTableIntValue>(int32_t(uint32_t(lua_tointeger(L, index))));
    // A string that reads as a number arrives as that number.
    if (lua_isnumber(L, index))
        return std::make_unique<NetworkLuaTableNumberValue>(ToFloat(lua_tonumber(L, index)));
    if (lua_isboolean(L, index))
        return std::make_unique<NetworkLuaTableBoolValue>(lua_toboolean(L, index) != 0);
    if (lua_isstring(L, index))
        return std::make_unique<NetworkLuaTableStringValue>(std::string(lua_tostring(L, index)));
    // Functions, userdata, threads and nil end here. The null result makes TableFromLua refuse the
    // whole table rather than leave out one entry.
    LogPrintf(LogLevel_Error, LogChannel_General, "NetworkLuaTable unsupported type: %s",
              lua_typename(L, lua_type(L, index)));
    return nullptr;
}

// Builds the table by walking the Lua table at an absolute index, going through ValueFromLua for
// nested ones. The Lua stack is left at the height it had on entry, whether the result is a table
// or null.
std::unique_ptr<NetworkLuaTable> TableFromLua(lua_State* L, int index, LuaTablePath& path)
{
    const void* identity = lua_topointer(L, index);
    // Only the tables still open on the path are compared. A table reached twice side by side is
    // accepted and converted twice, while one reached from inside itself would recurse without
    // end.
    if (path.Holds(identity))
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "NetworkLuaTable contains itself.");
        return nullptr;
    }
    // The depth test also keeps the write to path.tables within its array. The three stack slots
    // are for the key, the value and the copy of the key made below. A Lua stack that cannot grow
    // is reported with the same message.
    if (path.depth >= NetworkLuaTable::kMaxDepth || !lua_checkstack(L, 3))
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "NetworkLuaTable nested deeper than %d levels.",
                  NetworkLuaTable::kMaxDepth);
        return nullptr;
    }
    // From here each way out passes the matching decrement after the loop, so a sibling table
    // starts from the right depth.
    path.tables[path.depth++] = identity;
    std::unique_ptr<NetworkLuaTable> table = NetworkLuaTable::Create();
    bool refused = false;
    lua_pushnil(L);
    while (lua_next(L, index) != 0)
    {
        // The traversal runs to its end whatever is refused, so that the stack stays balanced.
        std::unique_ptr<NetworkLuaTableValue> value = refused ? nullptr : ValueFromLua(L, lua_gettop(L), path);
        // Once one value is refused, the rest are skipped without being converted. A key that is
        // neither a number nor a string, such as a boolean, matches no branch: its entry is left
        // out and the table is still accepted. A fractional key counts as a string to Lua, so 1.5
        // is stored under "1.5".
        if (value == nullptr)
            refused = true;
        else if (lua_isinteger(L, -2))
            table->SetValue(int32_t(uint32_t(lua_tointeger(L, -2))), std::move(value));
        else if (lua_isstring(L, -2))
        {
            // A copy turns into text, so that the key lua_next goes on from stays a number.
            lua_pushvalue(L, -2);
            const char* text = lua_tostring(L, -1);
            // The key is cut to the length that Save passes as its limit. Two long keys that agree
            // up to that length therefore become one entry, and the one visited later replaces the
            // other.
            table->SetValue(std::string(text, strnlen(text, NetworkLuaTable::kMaxStringLength)), std::move(value));
            lua_pop(L, 1);
        }
        // Drops the value and leaves the key on top, which lua_next needs to find the following
        // entry.
        lua_pop(L, 1);
    }
    --path.depth;
    if (refused)
        return nullptr;
    // Counted after the walk, when equal keys have already been merged. Nested tables are not
    // included, as each has its own limit.
    const size_t keys = table->GetStringValues().size() + table->GetIntValues().size();
    if (keys > NetworkLuaTable::kMaxKeys)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "NetworkLuaTable of %d keys: at most %d are carried.", int(keys),
                  int(NetworkLuaTable::kMaxKeys));
        return nullptr;
    }
    return table;
}

// The value of the key in a vector sorted by its keys: at the end when it is the largest (the usual case: a
// received table arrives in order), else in its place, replacing the value an equal key held.
template <typename Entries, typename Key>
void SetSorted(Entries& entries, Key&& key, NetworkLuaTable::Value value)
{
    // With keys 1 and 3 held, 5 is appended here. Key 2 is not above the last key, so the search
    // below finds 3 and inserts before it; a second 3 replaces the value in place. FindSorted
    // relies on this order.
    if (entries.empty() || entries.back().first < key)
    {
        entries.emplace_back(std::forward<Key>(key), std::move(value));
        return;
    }
    const auto place = std::lower_bound(entries.begin(), entries.end(), key,
                                        [](const auto& entry, const auto& wanted) { return entry.first < wanted; });
    if (place != entries.end() && place->first == key)
        place->second = std::move(value);
    else
        entries.emplace(place, std::forward<Key>(key), std::move(value));
}

// A binary search, valid only on entries kept in order by SetSorted. The result is null for a
// missing key; otherwise it points to a value the table still owns, and it ends when that value is
// replaced or the table is destroyed.
template <typename Entries, typename Key>
const NetworkLuaTableValue* FindSorted(const Entries& entries, const Key& key)
{
    const auto place = std::lower_bound(entries.begin(), entries.end(), key,
                                        [](const auto& entry, const Key& wanted) { return entry.first < wanted; });
    return place != entries.end() && place->first == key ? place->second.get() : nullptr;
}

// Every kind fits one block size, so that any kept block serves any value.
constexpr size_t kValueBlockSize = 64;
// At 64 bytes a block, a thread keeps at most 16384 bytes for reuse.
constexpr size_t kKeptValueBlocks = 256;
// A stack of free blocks: the first count entries are valid, and the block freed last is handed
// out first.
struct KeptValueBlocks
{
    void* blocks[kKeptValueBlocks];
    size_t count;
};
// Trivially destroyed, so that a value freed late in the thread's life still finds it. The blocks a thread
// keeps when it ends are not returned: tables live on the main thread.
thread_local KeptValueBlocks tKeptValueBlocks{};

// Writes the tag that NetworkLuaTableValue::Load reads first. A value's own Save writes only its
// payload, so calling it directly would leave the reader without a type.
void SaveValue(zarn::BitStreamWriter& writer, const NetworkLuaTableValue& value)
{
    writer.WriteUInt32(uint32_t(value.GetType()), kLuaTableTagBits);
    value.Save(writer);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Values

static_assert(sizeof(NetworkLuaTableBoolValue) <= kValueBlockSize && sizeof(NetworkLuaTableIntValue) <= kValueBlockSize &&
              sizeof(NetworkLuaTableNumberValue) <= kValueBlockSize &&
              sizeof(NetworkLuaTableStringValue) <= kValueBlockSize &&
              sizeof(NetworkLuaTableTableValue) <= kValueBlockSize);

void* NetworkLuaTableValue::operator new(std::size_t size)
{
    KeptValueBlocks& kept = tKeptValueBlocks;
    // A kept block was allocated with at least kValueBlockSize bytes, so it fits whichever smaller
    // type asks for it.
    if (size <= kValueBlockSize && kept.count > 0)
        return kept.blocks[--kept.count];
    // Rounding up is what makes a block reusable: a 16-byte request still gets 64 bytes, so the
    // block can later hold a larger value.
    return ::operator new(std::max(size, kValueBlockSize));
}

void NetworkLuaTableValue::operator delete(void* block, std::size_t size)
{
    KeptValueBlocks& kept = tKeptValueBlocks;
    // The block joins the store of the thread that frees it, whichever thread allocated it. Larger
    // blocks, and those that find the store full, go back to the global heap.
    if (block != nullptr && size <= kValueBlockSize && kept.count < kKeptValueBlocks)
    {
        kept.blocks[kept.count++] = block;
        return;
    }
    ::operator delete(block);
}

std::unique_ptr<NetworkLuaTableValue> NetworkLuaTableValue::CreateFromLua(lua_State* L, int index)
{
    LuaTablePath path;
    // The index is made absolute before anything is pushed: -1 would name the traversal's own nil
    // as soon as lua_pushnil ran. The path starts empty, so depth is counted from this value.
    return ValueFromLua(L, lua_absindex(L, index), path);
}

// Reads the tag, creates an empty object of that type and lets it fill itself from the stream. The
// depth is that of the table holding the value; only a table value uses it. After a null result
// the reader stands somewhere inside the failed value, so the caller has to give up the rest.
std::unique_ptr<NetworkLuaTableValue> NetworkLuaTableValue::Load(zarn::BitStreamReader& reader,
                                                                 const std::shared_ptr<NetLogger>& logger, int depth)
{
    uint32_t tag = 0;
    if (!reader.ReadUInt32(tag, kLuaTableTagBits))
    {
        LogTableError(logger, "Error loading NetworkLuaTableValue");
        return nullptr;
    }
    std::unique_ptr<NetworkLuaTableValue> value;
    switch (tag)
    {
    case NetworkLuaTableValueType_Bool:
        value = std::make_unique<NetworkLuaTableBoolValue>();
        break;
    case NetworkLuaTableValueType_Int:
        value = std::make_unique<NetworkLuaTableIntValue>();
        break;
    case NetworkLuaTableValueType_Number:
        value = std::make_unique<NetworkLuaTableNumberValue>();
        break;
    case NetworkLuaTableValueType_String:
        value = std::make_unique<NetworkLuaTableStringValue>();
        break;
    case NetworkLuaTableValueType_Table:
        value = std::make_unique<NetworkLuaTableTableValue>();
        break;
    // Three bits can carry tags that name no type. The length of such a payload is unknown, so
    // nothing after it could be located and loading stops.
    default:
        LogTableError(logger, "Error loading NetworkLuaTableValue: Unknown Value Type %d", int(tag));
        return nullptr;
    }
    if (!value->LoadPayload(reader, logger, depth))
        return nullptr;
    return value;
}

void NetworkLuaTableBoolValue::PushToLua(lua_State* L, int) const
{
    lua_pushboolean(L, m_value ? 1 : 0);
}

void NetworkLuaTableBoolValue::Save(zarn::BitStreamWriter& writer) const
{
    writer.WriteBool(m_value);
}

bool NetworkLuaTableBoolValue::LoadPayload(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger,
                                           int)
{
    return PayloadRead(reader.ReadBool(m_value), logger, kLineBoolPayload);
}

void NetworkLuaTableIntValue::PushToLua(lua_State* L, int) const
{
    lua_pushinteger(L, lua_Integer(m_value));
}

void NetworkLuaTableIntValue::Save(zarn::BitStreamWriter& writer) const
{
    writer.WriteInt32(m_value, kLuaTableIntBits);
}

bool NetworkLuaTableIntValue::LoadPayload(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger,
                                          int)
{
    return PayloadRead(reader.ReadInt32(m_value, kLuaTableIntBits), logger, kLineIntPayload);
}

void NetworkLuaTableNumberValue::PushToLua(lua_State* L, int) const
{
    lua_pushnumber(L, lua_Number(m_value));
}

void NetworkLuaTableNumberValue::Save(zarn::BitStreamWriter& writer) const
{
    writer.WriteFloat(m_value);
}

bool NetworkLuaTableNumberValue::LoadPayload(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger,
                                             int)
{
    // A script never sends what is not a number; a peer's NaN or infinity would spread through every sum it meets.
    return PayloadRead(reader.ReadFloat(m_value) && std::isfinite(m_value), logger, kLineNumberPayload);
}

void NetworkLuaTableStringValue::PushToLua(lua_State* L, int) const
{
    lua_pushstring(L, m_value.c_str());
}

void NetworkLuaTableStringValue::Save(zarn::BitStreamWriter& writer) const
{
    NetworkSerializationHelper::SerializeStdString(writer, m_value, nullptr, NetworkLuaTable::kMaxStringLength);
}

bool NetworkLuaTableStringValue::LoadPayload(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger,
                                             int)
{
    return PayloadRead(NetworkSerializationHelper::DeserializeString(reader, m_value, nullptr, false), logger,
                       kLineStringPayload);
}

NetworkLuaTableTableValue::NetworkLuaTableTableValue(std::unique_ptr<NetworkLuaTable> value)
    : NetworkLuaTableValue(NetworkLuaTableValueType_Table), m_value(std::move(value))
{
}

NetworkLuaTableTableValue::~NetworkLuaTableTableValue() = default;

void NetworkLuaTableTableValue::PushToLua(lua_State* L, int depth) const
{
    if (m_value == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    // A nested table is one level deeper than the table holding this value; the simple values
    // ignore the depth.
    m_value->PushToLua(L, depth + 1);
}

void NetworkLuaTableTableValue::Save(zarn::BitStreamWriter& writer) const
{
    if (ZARN_NET_ASSERT(m_value))
    {
        m_value->Save(writer);
        return;
    }
    // SaveValue has already written the table tag, so the reader expects a table next. An empty
    // one supplies it in 11 bits: two 5-bit counts of zero and a false flag.
    NetworkLuaTable::Create()->Save(writer);
}

bool NetworkLuaTableTableValue::LoadPayload(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger,
                                            int depth)
{
    // The nested table logs its own failure.
    m_value = NetworkLuaTable::Load(reader, logger, depth + 1);
    return m_value != nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Tables

std::unique_ptr<NetworkLuaTable> NetworkLuaTable::Create()
{
    return std::make_unique<NetworkLuaTable>();
}

// String and integer keys live in separate vectors, so "1" and 1 are two different entries, as
// they are in Lua.
void NetworkLuaTable::SetValue(std::string key, Value value)
{
    SetSorted(mStringValues, std::move(key), std::move(value));
}

void NetworkLuaTable::SetValue(int32_t key, Value value)
{
    SetSorted(mIntValues, key, std::move(value));
}

const NetworkLuaTableValue* NetworkLuaTable::Find(const std::string& key) const
{
    return FindSorted(mStringValues, key);
}

const NetworkLuaTableValue* NetworkLuaTable::Find(int32_t key) const
{
    return FindSorted(mIntValues, key);
}

// A Lua table becomes entries, and nil or a missing argument gives null. Another kind of value is
// wrapped: the table has no entries and carries it as the top-level value, which PushToLua gives
// back bare.
std::unique_ptr<NetworkLuaTable> NetworkLuaTable::CreateFromLua(lua_State* L, int index)
{
    index = lua_absindex(L, index);
    if (lua_istable(L, index))
    {
        LuaTablePath path;
        return TableFromLua(L, index, path);
    }
    if (lua_isnoneornil(L, index))
        return nullptr;
    std::unique_ptr<NetworkLuaTable> table = Create();
    table->mTopLevelValue = NetworkLuaTableValue::CreateFromLua(L, index);
    return table;
}

int NetworkLuaTable::PushToLua(lua_State* L) const
{
    // The outermost table is level 1, so kMaxDepth levels are allowed, as in TableFromLua. Each
    // path of the call pushes exactly one value, nil included, which makes 1 the right result
    // count for a Lua function.
    PushToLua(L, 1);
    return 1;
}

void NetworkLuaTable::PushToLua(lua_State* L, int depth) const
{
    // A top-level value stands in for the table, so no Lua table is created. The depth stays the
    // same because the wrapper adds no level in Lua.
    if (mTopLevelValue != nullptr)
    {
        mTopLevelValue->PushToLua(L, depth);
        return;
    }
    // Each level holds the table, a key and a value.
    if (depth > kMaxDepth || !lua_checkstack(L, 3))
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "NetworkLuaTable nested deeper than %d levels.", kMaxDepth);
        lua_pushnil(L);
        return;
    }
    // The sizes are only hints that spare Lua from growing the table as it is filled; integer keys
    // need not be consecutive.
    lua_createtable(L, int(mIntValues.size()), int(mStringValues.size()));
    for (const auto& [key, value] : mStringValues)
    {
        lua_pushstring(L, key.c_str());
        value->PushToLua(L, depth);
        // Takes the key and value off the stack, leaving the new table on top for the next entry.
        // This relies on the value having pushed exactly one item. If a nested table was too deep
        // and pushed nil, the key stays absent.
        lua_settable(L, -3);
    }
    for (const auto& [key, value] : mIntValues)
    {
        lua_pushinteger(L, lua_Integer(key));
        value->PushToLua(L, depth);
        lua_settable(L, -3);
    }
}

// The order is the format: the string count, the integer count, the top-level flag and its value,
// then the string entries and the integer entries. Load reads in the same order, so a change here
// needs the same change there.
void NetworkLuaTable::Save(zarn::BitStreamWriter& writer) const
{
    uint32_t strings = uint32_t(mStringValues.size());
    uint32_t ints = uint32_t(mIntValues.size());
    if (strings + ints > kMaxKeys)
    {
        // The counts have 5 bits each: sent whole, they would wrap and the reader would take the rest as keys.
        LogPrintf(LogLevel_Error, LogChannel_General, "NetworkLuaTable of %d keys: only the first %d are sent.",
                  int(strings + ints), int(kMaxKeys));
        // String keys go first and integer keys get what room is left, possibly none. Since both
        // vectors are sorted, the entries sent are those with the smallest keys.
        strings = std::min(strings, kMaxKeys);
        ints = std::min(ints, kMaxKeys - strings);
    }
    writer.WriteUInt32(strings, kLuaTableCountBits);
    writer.WriteUInt32(ints, kLuaTableCountBits);
    writer.WriteBool(mTopLevelValue != nullptr);
    if (mTopLevelValue != nullptr)
        SaveValue(writer, *mTopLevelValue);
    auto text = mStringValues.begin();
    for (uint32_t i = 0; i < strings; ++i, ++text)
    {
        NetworkSerializationHelper::SerializeStdString(writer, text->first, nullptr, kMaxStringLength);
        SaveValue(writer, *text->second);
    }
    auto number = mIntValues.begin();
    for (uint32_t i = 0; i < ints; ++i, ++number)
    {
        writer.WriteInt32(number->first, kLuaTableIntBits);
        SaveValue(writer, *number->second);
    }
}

// Rebuilds a table in the order Save wrote it. Each failed read returns null, which frees the part
// built so far, so a caller gets a complete table or none.
std::unique_ptr<NetworkLuaTable> NetworkLuaTable::Load(zarn::BitStreamReader& reader,
                                                       const std::shared_ptr<NetLogger>& logger, int depth)
{
    // Nesting here is decided by the incoming data, so this check is what bounds the recursion. It
    // also covers a top-level value that is itself a table, as that loads one level deeper.
    if (depth > kMaxDepth)
    {
        LogTableError(logger, "NetworkLuaTable nested deeper than %d levels.", kMaxDepth);
        return nullptr;
    }
    uint32_t strings = 0;
    if (!reader.ReadUInt32(strings, kLuaTableCountBits))
    {
        LogTableError(logger, "Unable to read nr of string to values in NetworkLuaTable.");
        return nullptr;
    }
    uint32_t ints = 0;
    if (!reader.ReadUInt32(ints, kLuaTableCountBits))
    {
        LogTableError(logger, "Unable to read nr of int to values in NetworkLuaTable.");
        return nullptr;
    }
    // Each count can be as high as 31, so the two together could announce 62 keys. Checking the
    // sum first also bounds the reservations and loops below.
    if (strings + ints > kMaxKeys)
    {
        LogTableError(logger, "NetworkLuaTable of %d keys: at most %d are carried.", int(strings + ints),
                      int(kMaxKeys));
        return nullptr;
    }
    bool hasTopLevel = false;
    if (!reader.ReadBool(hasTopLevel))
    {
        LogTableError(logger, "Unable to read if top level value is present in NetworkLuaTable.");
        return nullptr;
    }
    std::unique_ptr<NetworkLuaTable> table = Create();
    table->mStringValues.reserve(strings);
    table->mIntValues.reserve(ints);
    if (hasTopLevel)
    {
        table->mTopLevelValue = NetworkLuaTableValue::Load(reader, logger, depth);
        if (table->mTopLevelValue == nullptr)
        {
            LogTableError(logger, "Unable to read top level value in NetworkLuaTable.");
            return nullptr;
        }
    }
    for (uint32_t i = 0; i < strings; ++i)
    {
        std::string key;
        if (!NetworkSerializationHelper::DeserializeString(reader, key, nullptr, false))
        {
            LogTableError(logger, "Unable to read string key %d in NetworkLuaTable.", int(i));
            return nullptr;
        }
        Value value = NetworkLuaTableValue::Load(reader, logger, depth);
        if (value == nullptr)
        {
            // The key is still intact for this message because it is moved into the table only
            // after its value has loaded.
            LogTableError(logger, "Unable to read value %d (key='%s') in NetworkLuaTable.", int(i), key.c_str());
            return nullptr;
        }
        // Goes through SetValue rather than appending, so keys that arrive out of order are still
        // sorted and a repeated key keeps its last value. Find depends on that.
        table->SetValue(std::move(key), std::move(value));
    }
    for (uint32_t i = 0; i < ints; ++i)
    {
        int32_t key = 0;
        if (!reader.ReadInt32(key, kLuaTableIntBits))
        {
            LogTableError(logger, "Unable to read int key %d in NetworkLuaTable.", int(i));
            return nullptr;
        }
        Value value = NetworkLuaTableValue::Load(reader, logger, depth);
        if (value == nullptr)
        {
            LogTableError(logger, "Unable to read value %d (key=%d) in NetworkLuaTable.", int(i), key);
            return nullptr;
        }
        table->SetValue(key, std::move(value));
    }
    return table;
}

// Copies by saving to memory and loading again, so the copy follows the stream's rules: entries
// beyond kMaxKeys are cut as in Save, and whatever Load refuses gives null.
std::unique_ptr<NetworkLuaTable> NetworkLuaTable::Clone(const std::shared_ptr<NetLogger>& logger) const
{
    std::vector<uint8_t> bytes;
    {
        // The inner scope ends the writer and its stream before the bytes are read back.
        zarn::StdVectorStream out(bytes);
        zarn::BitStreamWriter writer(out);
        Save(writer);
    }
    const std::vector<uint8_t>& saved = bytes;
    zarn::StdVectorStream in(saved);
    zarn::BitStreamReader reader(in);
    return Load(reader, logger);
}
