/*
 * Serialises the animation and build records into byte strings, field after field, with the
 * version number deciding which optional fields appear. Each writer first walks its records to
 * count them, because the totals stand in the header ahead of the body. It then writes the header,
 * the nested records with a count before each list, and the name table last. The records are not
 * checked: hashes, vertex ranges and order go out as the caller set them.
 */
#include "assets/anim_files.h"

#include "assets/byte_writer.h"

namespace zarnassets
{

namespace
{

// The animation files count their strings in a full u32, unlike the LEB128 strings of the texture files.
void AppendString(ByteWriter& out, const std::string& text)
{
    out.U32(static_cast<uint32_t>(text.size())).Bytes(text);
}

// Entries keep the order in which the caller collected them.
void AppendNames(ByteWriter& out, const FileNames& names)
{
    out.U32(static_cast<uint32_t>(names.size()));
    for (const auto& [hash, name] : names)
    {
        out.U32(hash);
        AppendString(out, name);
    }
}

} // namespace

std::string WriteAnimFile(const AnimFileData& file)
{
    uint32_t frames = 0;
    uint32_t elements = 0;
    for (const AnimFileAnim& anim : file.anims)
    {
        frames += static_cast<uint32_t>(anim.frames.size());
        for (const AnimFileFrame& frame : anim.frames)
            elements += static_cast<uint32_t>(frame.elements.size());
    }
    ByteWriter out;
    out.Bytes("ANIM").U32(file.version);
    // The element total comes before the frame total. Zero is a set value too and is written as it
    // is; only a negative one selects the count.
    out.U32(file.elementTotal >= 0 ? static_cast<uint32_t>(file.elementTotal) : elements);
    out.U32(file.frameTotal >= 0 ? static_cast<uint32_t>(file.frameTotal) : frames);
    if (file.version >= 3)
        out.U32(0xDEADBEEFu);
    out.U32(static_cast<uint32_t>(file.anims.size()));
    for (const AnimFileAnim& anim : file.anims)
    {
        AppendString(out, anim.name);
        if (file.version >= 2)
            out.U8(anim.facingMask);
        out.U32(anim.bank).F32(anim.frameRate).U32(static_cast<uint32_t>(anim.frames.size()));
        for (const AnimFileFrame& frame : anim.frames)
        {
            out.F32(frame.x).F32(frame.y).F32(frame.w).F32(frame.h);
            if (file.version >= 3)
            {
                // The event count is written even when there are no events, so the element count
                // that follows keeps its place.
                out.U32(static_cast<uint32_t>(frame.events.size()));
                for (uint32_t event : frame.events)
                    out.U32(event);
            }
            out.U32(static_cast<uint32_t>(frame.elements.size()));
            for (const AnimFileElement& element : frame.elements)
            {
                out.U32(element.symbol).U32(element.symbolFrame).U32(element.layer);
                // The colour values add 32 bytes: an element takes 72 bytes from version 5 on and
                // 40 below it.
                if (file.version >= 5)
                {
                    for (float value : element.mult)
                        out.F32(value);
                    for (float value : element.add)
                        out.F32(value);
                }
                for (float value : element.transform)
                    out.F32(value);
                // The seventh transform value, which readers skip.
                out.F32(0.25f);
            }
        }
    }
    AppendNames(out, file.names);
    return out.data;
}

std::string WriteBuildFile(const BuildFileData& file)
{
    uint32_t frames = 0;
    for (const BuildFileSymbol& symbol : file.symbols)
        frames += static_cast<uint32_t>(symbol.frames.size());
    ByteWriter out;
    out.Bytes("BILD").U32(file.version).U32(static_cast<uint32_t>(file.symbols.size()));
    out.U32(file.frameTotal >= 0 ? static_cast<uint32_t>(file.frameTotal) : frames);
    AppendString(out, file.name);
    out.U32(static_cast<uint32_t>(file.materials.size()));
    for (const std::string& material : file.materials)
        AppendString(out, material);
    for (const BuildFileSymbol& symbol : file.symbols)
    {
        out.U32(symbol.hash).U32(static_cast<uint32_t>(symbol.frames.size()));
        for (const BuildFileFrame& frame : symbol.frames)
        {
            out.U32(frame.frameNumber).U32(frame.duration);
            // Version 4 is the one that has both the bounds and the legacy words. A frame record
            // therefore takes 24 bytes up to version 3, 40 in version 4 and 32 from version 5 on.
            if (file.version >= 4)
                out.F32(frame.x).F32(frame.y).F32(frame.w).F32(frame.h);
            out.U32(frame.firstVertex).U32(frame.vertexCount);
            if (file.version <= 4)
                out.U32(frame.legacyA).U32(frame.legacyB);
        }
    }
    out.U32(static_cast<uint32_t>(file.vertices.size()));
    for (const BuildFileVertex& vertex : file.vertices)
        out.F32(vertex.x).F32(vertex.y).F32(vertex.z).F32(vertex.u).F32(vertex.v).F32(vertex.w);
    // The count is present even when it is 0. Each legacy record is 24 filler bytes, so a count of
    // 2 adds 48 bytes between the vertices and the names.
    if (file.version <= 4)
        out.U32(file.legacyCount).Bytes(std::string(size_t(file.legacyCount) * 24, '\x11'));
    AppendNames(out, file.names);
    return out.data;
}

} // namespace zarnassets
