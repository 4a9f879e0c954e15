#pragma once
// A small Lua table carried over the network: parameters of network events and host-state messages, the
// setup data of a networked entity. It keeps string-keyed and integer-keyed values of five kinds (boolean,
// integer, number, string, nested table), or one top-level value when a script passed something other than
// a table, and goes to and from the bit streams and back into a Lua table on the receiving machine.
//
// On the wire (most significant bit first, no alignment): the number of string keys S (5 bits), of integer
// keys I (5 bits), a bit for the top-level value and then that value; the string-keyed entries in byte order
// of their keys (key in the string form, General registry, at most 32 characters); the integer-keyed entries
// in ascending order (key in 32 bits). A value is its 3-bit kind and its payload. S + I is at most 31 and
// tables nest at most 16 deep, at every level: larger tables are refused where they are made, and a peer's
// larger counts end the read.

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class NetLogger;
class NetworkLuaTable;

namespace zarn
{
class BitStreamReader;
class BitStreamWriter;
} // namespace zarn

enum NetworkLuaTableValueType : int32_t
{
    NetworkLuaTableValueType_Bool = 0,
    NetworkLuaTableValueType_Int = 1,
    NetworkLuaTableValueType_Number = 2,
    NetworkLuaTableValueType_String = 3,
    NetworkLuaTableValueType_Table = 4,
};

class NetworkLuaTableValue
{
public:
    explicit NetworkLuaTableValue(NetworkLuaTableValueType type) : mType(type) {}
    virtual ~NetworkLuaTableValue() = default;
    NetworkLuaTableValue(const NetworkLuaTableValue&) = delete;
    NetworkLuaTableValue& operator=(const NetworkLuaTableValue&) = delete;

    // Pushes exactly one value; depth is the nesting level of the table holding it, from 1.
    virtual void PushToLua(lua_State* L, int depth = 1) const = 0;
    // The payload alone; the caller writes the kind.
    virtual void Save(zarn::BitStreamWriter& writer) const = 0;
    virtual bool LoadPayload(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger,
                             int depth = 1) = 0;

    // The value at the index as the first kind that takes it (table, integer, number or numeric string,
    // boolean, string); none, with a log line, for a function, userdata or thread.
    static std::unique_ptr<NetworkLuaTableValue> CreateFromLua(lua_State* L, int index);
    // The kind, then the payload; none, logged through the logger, when either cannot be read.
    static std::unique_ptr<NetworkLuaTableValue> Load(zarn::BitStreamReader& reader,
                                                      const std::shared_ptr<NetLogger>& logger, int depth = 1);

    NetworkLuaTableValueType GetType() const { return mType; }

    // Values are made and dropped with every table a peer sends: the freed blocks of the calling thread are
    // kept, a bounded number of them, for the next values instead of going back to the heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);

private:
    NetworkLuaTableValueType mType;
};

class NetworkLuaTableBoolValue final : public NetworkLuaTableValue
{
public:
    explicit NetworkLuaTableBoolValue(bool value = false) : NetworkLuaTableValue(NetworkLuaTableValueType_Bool), m_value(value) {}
    void PushToLua(lua_State* L, int depth = 1) const override;
    void Save(zarn::BitStreamWriter& writer) const override;
    bool LoadPayload(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger, int depth = 1) override;
    bool m_value;
};

class NetworkLuaTableIntValue final : public NetworkLuaTableValue
{
public:
    explicit NetworkLuaTableIntValue(int32_t value = 0) : NetworkLuaTableValue(NetworkLuaTableValueType_Int), m_value(value) {}
    void PushToLua(lua_State* L, int depth = 1) const override;
    void Save(zarn::BitStreamWriter& writer) const override;
    bool LoadPayload(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger, int depth = 1) override;
    int32_t m_value;
};

class NetworkLuaTableNumberValue final : public NetworkLuaTableValue
{
public:
    explicit NetworkLuaTableNumberValue(float value = 0.0f)
        : NetworkLuaTableValue(NetworkLuaTableValueType_Number), m_value(value)
    {
    }
    void PushToLua(lua_State* L, int depth = 1) const override;
    void Save(zarn::BitStreamWriter& writer) const override;
    bool LoadPayload(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger, int depth = 1) override;
    float m_value;
};

class NetworkLuaTableStringValue final : public NetworkLuaTableValue
{
public:
    explicit NetworkLuaTableStringValue(std::string value = std::string())
        : NetworkLuaTableValue(NetworkLuaTableValueType_String), m_value(std::move(value))
    {
    }
    void PushToLua(lua_State* L, int depth = 1) const override;
    // Cut to 32 characters, logged.
    void Save(zarn::BitStreamWriter& writer) const override;
    bool LoadPayload(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger, int depth = 1) override;
    std::string m_value;
};

class NetworkLuaTableTableValue final : public NetworkLuaTableValue
{
public:
    explicit NetworkLuaTableTableValue(std::unique_ptr<NetworkLuaTable> value = nullptr);
    ~NetworkLuaTableTableValue() override;
    void PushToLua(lua_State* L, int depth = 1) const override;
    // A missing table is a failed check and is written as an empty one.
    void Save(zarn::BitStreamWriter& writer) const override;
    bool LoadPayload(zarn::BitStreamReader& reader, const std::shared_ptr<NetLogger>& logger, int depth = 1) override;
    std::unique_ptr<NetworkLuaTable> m_value;
};

class NetworkLuaTable
{
public:
    using Value = std::unique_ptr<NetworkLuaTableValue>;
    static constexpr uint32_t kMaxKeys = 31;
    static constexpr int kMaxDepth = 16;
    // String keys, and string values when they are saved, are cut to this many characters.
    static constexpr uint32_t kMaxStringLength = 32;

    static std::unique_ptr<NetworkLuaTable> Create();
    // The Lua value at the absolute index: a table as its entries, any other value as the top-level value
    // (an empty table when that value is of no supported kind); none for nil or an empty index, and for a
    // table holding an unsupported value, more than 31 keys, itself, or more than 16 levels. Integer keys are
    // cut to 32 bits, string keys (and number keys that are not integers, as their text) to 32 characters;
    // other keys are dropped, and of two keys that become equal the one met last stays. The stack is left as
    // it was.
    static std::unique_ptr<NetworkLuaTable> CreateFromLua(lua_State* L, int index);

    // Pushes exactly one value: the top-level value, or a new table of the entries. Returns 1.
    int PushToLua(lua_State* L) const;
    void PushToLua(lua_State* L, int depth) const;
    // A table built with more than 31 keys (only code can build one) sends its first 31, logged.
    void Save(zarn::BitStreamWriter& writer) const;
    // None, logged through the logger, when any part cannot be read.
    static std::unique_ptr<NetworkLuaTable> Load(zarn::BitStreamReader& reader,
                                                 const std::shared_ptr<NetLogger>& logger, int depth = 1);
    // A copy through the wire form, so it obeys every limit of that form; none when it cannot be read back.
    std::unique_ptr<NetworkLuaTable> Clone(const std::shared_ptr<NetLogger>& logger) const;

    // Ordered maps as sorted vectors: a table has at most 31 keys, and a received one arrives in order, so each
    // key goes at the end without a search and the table costs one block per kind of key.
    using StringValues = std::vector<std::pair<std::string, Value>>;
    using IntValues = std::vector<std::pair<int32_t, Value>>;

    // Replacing the value of a key deletes the old one.
    void SetValue(std::string key, Value value);
    void SetValue(int32_t key, Value value);
    void SetTopLevelValue(Value value) { mTopLevelValue = std::move(value); }
    // In ascending key order (byte order for the strings).
    const StringValues& GetStringValues() const { return mStringValues; }
    const IntValues& GetIntValues() const { return mIntValues; }
    const NetworkLuaTableValue* GetTopLevelValue() const { return mTopLevelValue.get(); }
    // Null for a key the table does not hold.
    const NetworkLuaTableValue* Find(const std::string& key) const;
    const NetworkLuaTableValue* Find(int32_t key) const;

private:
    StringValues mStringValues;
    IntValues mIntValues;
    Value mTopLevelValue;
};
