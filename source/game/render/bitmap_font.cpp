/*
 * Loads a font folder, made of the XML description font.fnt and the page textures font0.tex,
 * font1.tex and so on, into glyph and kerning tables. Load creates the pages before it parses,
 * because ParseDescription needs their count to drop glyphs on missing pages. Both tables stay
 * sorted by code point, which the binary searches in SearchGlyph and SearchKerning rely on. The
 * two ASCII indexes are derived from the tables and must be rebuilt whenever these change. Reload
 * empties everything that Load would add to, then loads again.
 */
#include "game/render/bitmap_font.h"

#include "renderlib/renderer.h"
#include "renderlib/texture_manager.h"
#include "systemlib/profiler.h"
#include "util/logger.h"
#include "util/xml_attributes.h"
#include "zarn_sys/file_system.h"
#include "zarn_sys/memory_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

// Turns a channel number into a mask with one byte set, by position in memory and so independent
// of the machine's byte order: 4 gives the bytes 0, 0, 255, 0. Only single channels count; a sum
// such as 3 gives 0.
uint32_t ChannelMask(uint32_t chnl)
{
    uint8_t bytes[4] = {};
    switch (chnl)
    {
    case 1:
        bytes[0] = 255;
        break;
    case 2:
        bytes[1] = 255;
        break;
    case 4:
        bytes[2] = 255;
        break;
    case 8:
        bytes[3] = 255;
        break;
    default:
        // Not a channel: the glyph stays, drawing nothing.
        break;
    }
    uint32_t mask = 0;
    std::memcpy(&mask, bytes, sizeof(mask));
    return mask;
}

// The getter's result is dropped: a glyph whose attribute cannot be read is not refused, unlike
// the values of the common element in ParseDescription.
float FloatAttribute(const rapidxml::xml_node<>* node, const char* name)
{
    float value = 0.0f;
    XmlGetFloatAttribute(node, name, value);
    return value;
}

uint32_t UIntAttribute(const rapidxml::xml_node<>* node, const char* name)
{
    uint32_t value = 0;
    XmlGetUIntAttribute(node, name, value);
    return value;
}

} // namespace

BitmapFont::BitmapFont(Renderer* renderer) : mRenderer(renderer)
{
    // The tables are still empty, so this marks each ASCII slot as having no glyph; a 0 would name
    // the first glyph of the table.
    IndexAsciiGlyphs();
    IndexAsciiKernings();
}

// Adds to the pages and tables without emptying them, so a font that is already loaded has to go
// through Reload.
bool BitmapFont::Load(Renderer* renderer, const char* folder)
{
    mName = folder != nullptr ? folder : "";
    char path[1024];
    std::snprintf(path, sizeof(path), "%s/font.fnt", mName.c_str());
    zarn::StreamPtr stream = zarn::OpenReadStream(path);
    if (!stream)
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Font %s missing xml file\n", mName.c_str());
        return false;
    }
    std::unique_ptr<char[]> text;
    {
        ZARN_PROFILE_SCOPE("FNT");
        // A length of 0 or below gives an empty text, which ParseDescription refuses; the pages
        // created in between are then released.
        const int64_t length = std::max<int64_t>(stream->GetLength(), 0);
        text.reset(new char[static_cast<size_t>(length) + 1]);
        const int64_t read = length > 0 ? stream->Read(text.get(), static_cast<uint64_t>(length)) : 0;
        // Catches a short read as well as a negative result.
        if (read < length)
        {
            LogPrintf(LogLevel_Error, LogChannel_General, "Font %s failed opening xml file.\n", mName.c_str());
            return false;
        }
        text[static_cast<size_t>(length)] = '\0';
    }
    stream.reset();

    // Pages come first: a gap ends the list, and a ninth page is never read.
    for (int32_t page = 0; page < kMaxPages; ++page)
    {
        std::snprintf(path, sizeof(path), "%s/font%d.tex", mName.c_str(), page);
        std::unique_ptr<zarn::MemoryStream> bytes = zarn::OpenReadStreamToMemory(path);
        if (bytes == nullptr)
            break;
        const ResourceHandle handle =
            renderer != nullptr ? renderer->CreateTextureFromMemory(static_cast<uint32_t>(bytes->GetLength()),
                                                                    bytes->GetData(), path)
                                : INVALID_RESOURCE_HANDLE;
        // Pushed even when it is -1, as it is without a renderer: the position in mPages is the
        // page number glyphs refer to, and the count passed to ParseDescription includes it.
        mPages.push_back(handle);
    }

    if (!ParseDescription(text.get(), mPages.size()))
    {
        // The manager destroys a font that failed; its pages would have no owner left.
        ReleasePages(renderer);
        return false;
    }
    return true;
}

bool BitmapFont::ParseDescription(const char* source, size_t pageCount)
{
    if (source == nullptr || source[0] == '\0')
        return false;
    // Skips the UTF-8 byte order mark. strncmp stops at the terminator, so a shorter text is not
    // read past its end.
    if (std::strncmp(source, "\xEF\xBB\xBF", 3) == 0)
        source += 3;
    // The parser works in place.
    const size_t length = std::strlen(source);
    // The nodes point into this copy, so it must outlive the document; being declared first, it is
    // destroyed last.
    std::unique_ptr<char[]> text(new char[length + 1]);
    std::memcpy(text.get(), source, length + 1);
    rapidxml::xml_document<> document;
    if (!XmlParse(document, text.get(), mName.c_str()))
        return false;
    const rapidxml::xml_node<>* font = document.first_node("font");
    if (font == nullptr)
        return false;
    const rapidxml::xml_node<>* common = font->first_node("common");
    const rapidxml::xml_node<>* pages = font->first_node("pages");
    const rapidxml::xml_node<>* chars = font->first_node("chars");
    const rapidxml::xml_node<>* info = font->first_node("info");
    const rapidxml::xml_node<>* kernings = font->first_node("kernings");
    if (common == nullptr || pages == nullptr || chars == nullptr)
        return false;
    if (info != nullptr)
        XmlGetFloatAttribute(info, "outline", mOutline);

    int16_t lineHeight = 0;
    int16_t base = 0;
    if (!XmlGetShortAttribute(common, "lineHeight", lineHeight))
        return false;
    mLineHeight = static_cast<uint16_t>(lineHeight);
    if (!XmlGetShortAttribute(common, "base", base))
        return false;
    mBase = static_cast<uint16_t>(base);
    if (!XmlGetFloatAttribute(common, "scaleW", mScaleW) || !XmlGetFloatAttribute(common, "scaleH", mScaleH))
        return false;
    // Every text size is divided by the line height and every glyph rectangle by the page size.
    if (mLineHeight == 0 || !(mScaleW > 0.0f) || !(mScaleH > 0.0f))
    {
        LogPrintf(LogLevel_Error, LogChannel_General, "Font %s has no line height or page size.\n", mName.c_str());
        return false;
    }

    for (const rapidxml::xml_node<>* element = chars->first_node("char"); element != nullptr;
         element = element->next_sibling("char"))
    {
        FontGlyph glyph;
        glyph.mId = UIntAttribute(element, "id");
        glyph.mX = FloatAttribute(element, "x");
        glyph.mY = FloatAttribute(element, "y");
        glyph.mWidth = FloatAttribute(element, "width");
        glyph.mHeight = FloatAttribute(element, "height");
        glyph.mXOffset = FloatAttribute(element, "xoffset");
        glyph.mYOffset = FloatAttribute(element, "yoffset");
        glyph.mXAdvance = FloatAttribute(element, "xadvance");
        glyph.mChannelMask = ChannelMask(UIntAttribute(element, "chnl"));
        const uint32_t page = UIntAttribute(element, "page");
        // The narrowing does no harm, since the check below uses the full number: page 256 would
        // become 0 here, but the glyph is dropped. Load passes at most kMaxPages as the count.
        glyph.mPage = static_cast<uint8_t>(page);
        // The renderer binds the glyph's page by index: a glyph on a page the folder lacks is dropped.
        if (page >= pageCount)
            continue;
        // Finds the first glyph whose id is not below the new one, which keeps the table sorted:
        // 66 goes between 65 and 67. A repeated id replaces the earlier glyph.
        auto at = std::lower_bound(mGlyphs.begin(), mGlyphs.end(), glyph.mId,
                                   [](const FontGlyph& g, uint32_t id) { return g.mId < id; });
        if (at != mGlyphs.end() && at->mId == glyph.mId)
            *at = glyph;
        else
            mGlyphs.insert(at, glyph);
    }
    // Only after the last insertion, as each one shifts the positions behind it.
    IndexAsciiGlyphs();

    if (kernings != nullptr)
        for (const rapidxml::xml_node<>* element = kernings->first_node("kerning"); element != nullptr;
             element = element->next_sibling("kerning"))
        {
            const uint32_t first = UIntAttribute(element, "first");
            const uint32_t second = UIntAttribute(element, "second");
            int32_t amount = 0;
            XmlGetIntAttribute(element, "amount", amount);
            auto entry = std::lower_bound(mKernings.begin(), mKernings.end(), first,
                                          [](const FontKerning& k, uint32_t id) { return k.mFirst < id; });
            // insert may move the table, so the iterator it returns replaces the old one. A
            // kerning of first 65, second 86 and amount -2 becomes the pair (86, -2) under entry
            // 65; a repeated pair takes the later amount.
            if (entry == mKernings.end() || entry->mFirst != first)
                entry = mKernings.insert(entry, FontKerning{first, {}});
            auto pair = std::lower_bound(entry->mPairs.begin(), entry->mPairs.end(), second,
                                         [](const FontKerningPair& p, uint32_t id) { return p.mSecond < id; });
            if (pair == entry->mPairs.end() || pair->mSecond != second)
                pair = entry->mPairs.insert(pair, FontKerningPair{second, 0.0f});
            pair->mAmount = static_cast<float>(amount);
        }
    IndexAsciiKernings();
    return true;
}

bool BitmapFont::Reload(Renderer* renderer, const char* folder)
{
    mGlyphs.clear();
    // Done at once rather than left to Load, which can fail before it parses: the index would then
    // point at glyphs that are gone. After such a failure the font has neither glyphs nor pages.
    IndexAsciiGlyphs();
    mKernings.clear();
    IndexAsciiKernings();
    ReleasePages(renderer);
    // The copy: the folder may be this font's own name, which Load overwrites.
    const std::string name = folder != nullptr ? folder : "";
    return Load(renderer, name.c_str());
}

void BitmapFont::ReleasePages(Renderer* renderer)
{
    TextureManager* textures = renderer != nullptr ? renderer->GetTextureManager() : nullptr;
    if (textures != nullptr)
        for (ResourceHandle page : mPages)
            if (page != INVALID_RESOURCE_HANDLE)
                textures->Release(page);
    mPages.clear();
}

void BitmapFont::IndexAsciiGlyphs()
{
    for (int32_t& index : mAsciiGlyphs)
        index = -1;
    // The table is sorted, so the loop can stop at the first id outside ASCII.
    for (size_t i = 0; i < mGlyphs.size() && mGlyphs[i].mId < 128; ++i)
        mAsciiGlyphs[mGlyphs[i].mId] = int32_t(i);
}

void BitmapFont::IndexAsciiKernings()
{
    for (uint32_t& bits : mAsciiKerningFirsts)
        bits = 0;
    // One bit for each first character that has kernings: 65 sets bit 1 of word 2. A clear bit
    // means that no pair starts with that character.
    for (size_t i = 0; i < mKernings.size() && mKernings[i].mFirst < 128; ++i)
        mAsciiKerningFirsts[mKernings[i].mFirst / 32] |= 1u << (mKernings[i].mFirst % 32);
}

const FontGlyph* BitmapFont::SearchGlyph(uint32_t codePoint) const
{
    auto at = std::lower_bound(mGlyphs.begin(), mGlyphs.end(), codePoint,
                               [](const FontGlyph& g, uint32_t id) { return g.mId < id; });
    // lower_bound also stops at a larger id: a search for 66 among 65 and 67 ends at 67, hence the
    // test for equality. The pointer leads into mGlyphs and holds only until the table changes.
    return at != mGlyphs.end() && at->mId == codePoint ? &*at : nullptr;
}

float BitmapFont::SearchKerning(uint32_t first, uint32_t second) const
{
    auto entry = std::lower_bound(mKernings.begin(), mKernings.end(), first,
                                  [](const FontKerning& k, uint32_t id) { return k.mFirst < id; });
    // No entry for the first character and no pair for the second both mean a kerning of 0, so the
    // caller cannot tell them from a stored 0.
    if (entry == mKernings.end() || entry->mFirst != first)
        return 0.0f;
    auto pair = std::lower_bound(entry->mPairs.begin(), entry->mPairs.end(), second,
                                 [](const FontKerningPair& p, uint32_t id) { return p.mSecond < id; });
    return pair != entry->mPairs.end() && pair->mSecond == second ? pair->mAmount : 0.0f;
}
