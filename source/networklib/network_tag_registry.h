#pragma once
// The entity tag set on the wire, in the form entities use it. The registry proper numbers the tags it knows;
// here each tag travels as its registered text (a varint count, then the strings), which both ends turn back
// into the same hash.

#include "util/string_hash.h"
#include "util/tag_set.h"
#include "zarn_sys/bit_stream.h"

#include <cstdint>
#include <string>

class NetworkTagRegistry
{
public:
    static constexpr uint64_t kMaxTags = 256;

    void SaveTags(const cTagSet& tags, zarn::BitStreamWriter& writer) const
    {
        writer.WriteVarUInt(tags.GetHashes().size());
        for (uint32_t hash : tags.GetHashes())
            writer.WriteString(gHashStringLookup != nullptr ? gHashStringLookup->Find(hash) : "FROMNUM");
    }

    // False on short data or more tags than the registry carries; the set then holds what was read.
    bool LoadTags(cTagSet& tags, zarn::BitStreamReader& reader) const
    {
        uint64_t count = 0;
        if (!reader.ReadVarUInt(count) || count > kMaxTags)
            return false;
        tags.Clear();
        std::string text;
        for (uint64_t i = 0; i < count; ++i)
        {
            if (!reader.ReadString(text))
                return false;
            HashedString tag;
            tag.SetRegistered(text.c_str());
            tags.AddTag(tag);
        }
        return true;
    }
};
