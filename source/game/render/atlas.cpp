/*
 * Parses an atlas's XML into regions sorted by name hash and manages the one texture they lie on.
 * LoadXMLData has to come first: it either stores the texture's path for later or loads the
 * texture at once and sets mTextureLoaded, the flag by which GetTextureHandle decides whether a
 * load is still due. FindRegion searches the sorted list and returns pointers into it, which a
 * later ReloadRegions makes invalid. ReleaseTexture gives the texture reference back and has to be
 * called before the atlas is destroyed.
 */
#include "game/render/atlas.h"

#include "renderlib/texture_manager.h"
#include "systemlib/profiler.h"
#include "util/logger.h"
#include "util/string_hash.h"
#include "util/xml_attributes.h"

#include <algorithm>
#include <cstring>
#include <memory>

// Here v runs from 1 down to 0, and the hash field is a plain 0, not computed from the name.
const AtlasRegion FullImageRegion = {0, "FullImageRegion", {0.0f, 1.0f, 1.0f, 0.0f}};

namespace
{

constexpr const char* kFallbackTexture = "images/global.tex";

// The parser works in place, so it gets a copy of the text.
bool ParseAtlasText(const char* xml, const std::string& name, std::unique_ptr<char[]>& text,
                    rapidxml::xml_document<>& document)
{
    const size_t length = std::strlen(xml);
    // rapidxml's nodes point into this buffer, so the caller owns it and has to keep it for as
    // long as it uses the document.
    text.reset(new char[length + 1]);
    std::memcpy(text.get(), xml, length + 1);
    return XmlParse(document, text.get(), name.c_str());
}

// The texture's path: relative to the atlas file's folder, where a name that already starts with "data/" and
// that folder is taken as written, less its "data/".
std::string TexturePathFor(const std::string& atlasName, const std::string& fileName)
{
    // For the atlas "images/hud.xml", both "hud.tex" and "data/images/hud.tex" give
    // "images/hud.tex". An atlas name without a folder has an empty dir, so just a leading "data/"
    // is cut off.
    const size_t separator = atlasName.find_last_of("/\\");
    const std::string dir =
        separator == std::string::npos || separator == 0 ? std::string() : atlasName.substr(0, separator + 1);
    const std::string prefixed = "data/" + dir;
    if (fileName.compare(0, prefixed.size(), prefixed) == 0)
        return fileName.substr(5);
    return dir + fileName;
}

void ReportMissingAttribute(const char* expression)
{
    // The line reported is this one whichever attribute is missing; the expression text is what
    // tells them apart.
    ReportAssertFailure(expression, __LINE__, __FILE__);
    zarn::DebugBreakIfDebugging();
}

// Every attribute is required; one that is missing is reported and the region keeps what it has.
void ReadRegion(const rapidxml::xml_node<>* element, AtlasRegion& region)
{
    if (!XmlGetStringAttribute(element, "name", region.mName))
        ReportMissingAttribute("( XMLhelper::GetAttrString( element, \"name\", name ) ) == ( true )");
    region.mNameHash = HashString(region.mName.c_str());
    // The rows must stay in the order of mUVParams, since the loop below uses one index for both.
    static const struct
    {
        const char* attribute;
        const char* expression;
    } kCoordinates[] = {
        {"u1", "( XMLhelper::GetAttrFloat( element, \"u1\", region.mUVParams.u1 ) ) == ( true )"},
        {"v1", "( XMLhelper::GetAttrFloat( element, \"v1\", region.mUVParams.v1 ) ) == ( true )"},
        {"u2", "( XMLhelper::GetAttrFloat( element, \"u2\", region.mUVParams.u2 ) ) == ( true )"},
        {"v2", "( XMLhelper::GetAttrFloat( element, \"v2\", region.mUVParams.v2 ) ) == ( true )"},
    };
    for (int i = 0; i < 4; ++i)
        if (!XmlGetFloatAttribute(element, kCoordinates[i].attribute, region.mUVParams[i]))
            ReportMissingAttribute(kCoordinates[i].expression);
}

std::vector<AtlasRegion> ReadRegions(const rapidxml::xml_node<>* atlasNode)
{
    std::vector<AtlasRegion> regions;
    const rapidxml::xml_node<>* elements = atlasNode->first_node("Elements");
    if (elements == nullptr)
        return regions;
    for (const rapidxml::xml_node<>* element = elements->first_node("Element"); element != nullptr;
         element = element->next_sibling("Element"))
    {
        regions.emplace_back();
        ReadRegion(element, regions.back());
    }
    // FindRegion's binary search needs this order. Being stable, the sort keeps regions with equal
    // hashes in file order, so the first one in the file is the one found.
    std::stable_sort(regions.begin(), regions.end(),
                     [](const AtlasRegion& a, const AtlasRegion& b) { return a.mNameHash < b.mNameHash; });
    return regions;
}

} // namespace

Atlas::Atlas(const char* name) : mName(name != nullptr ? name : "") {}

bool Atlas::LoadXMLData(const char* xml, TextureManager* textures, bool deferTexture, bool fallback)
{
    const char* xml_data = xml;
    if (!ZARN_ASSERT(xml_data))
        return false;
    // Declared before the document, so it is destroyed after it.
    std::unique_ptr<char[]> text;
    rapidxml::xml_document<> document;
    // The parser has logged what is wrong with the text.
    if (!ParseAtlasText(xml, mName, text, document))
        return false;
    const rapidxml::xml_node<>* atlasNode = document.first_node("Atlas");
    // XML without an Atlas node still counts as loaded: the atlas then has no regions and names no
    // texture.
    if (atlasNode == nullptr)
        return true;

    std::string fileName;
    XmlGetStringAttribute(atlasNode->first_node("Texture"), "filename", fileName);
    const std::string texturePath = TexturePathFor(mName, fileName);
    if (deferTexture)
    {
        // Nothing checks the file at this point; a missing texture shows up only as an invalid
        // handle from GetTextureHandle.
        mTextureFileName = texturePath;
    }
    else
    {
        ZARN_PROFILE_SCOPE("Atlas::LoadXMLData -LoadingTexture");
        mTextureHandle = textures != nullptr ? textures->Load(texturePath.c_str(), true, false) : INVALID_RESOURCE_HANDLE;
        // Set even when the load failed, so that GetTextureHandle does not try again.
        mTextureLoaded = true;
        if (mTextureHandle == INVALID_RESOURCE_HANDLE)
        {
            if (!fallback)
                return false;
            // The shared texture stands in only when it is already loaded; it is never loaded for this.
            if (textures != nullptr && textures->FindHandle(kFallbackTexture) != INVALID_RESOURCE_HANDLE)
                mTextureHandle = textures->Load(kFallbackTexture, true, false);
        }
    }

    ZARN_PROFILE_SCOPE("Atlas::LoadXMLData -Processing");
    mRegions = ReadRegions(atlasNode);
    return true;
}

// Returns true on every path, so the result does not tell whether the regions changed.
bool Atlas::ReloadRegions(const char* xml, TextureManager* /*textures*/)
{
    const char* xml_data = xml;
    if (!ZARN_ASSERT(xml_data))
        return true;
    std::unique_ptr<char[]> text;
    rapidxml::xml_document<> document;
    // A changed file that no longer parses leaves the regions as they were.
    if (!ParseAtlasText(xml, mName, text, document))
        return true;
    const rapidxml::xml_node<>* atlasNode = document.first_node("Atlas");
    // Unlike text that does not parse, a well-formed file without an Atlas node empties the list.
    mRegions = atlasNode != nullptr ? ReadRegions(atlasNode) : std::vector<AtlasRegion>();
    return true;
}

ResourceHandle Atlas::GetTextureHandle(TextureManager* textures)
{
    // At most one load is ever attempted. After ReleaseTexture the flag is still set, so this
    // returns the invalid handle and does not load the texture again.
    if (mTextureLoaded)
        return mTextureHandle;
    ZARN_PROFILE_SCOPE("Atlas::GetTextureHandle -LoadingTexture");
    mTextureHandle =
        textures != nullptr ? textures->Load(mTextureFileName.c_str(), true, false) : INVALID_RESOURCE_HANDLE;
    mTextureLoaded = true;
    mTextureFileName.clear();
    return mTextureHandle;
}

const AtlasRegion* Atlas::FindRegion(uint32_t nameHash) const
{
    // lower_bound stops at the first region whose hash is not smaller, which may be a different
    // one or the end; hence the equality check.
    auto at = std::lower_bound(mRegions.begin(), mRegions.end(), nameHash,
                               [](const AtlasRegion& r, uint32_t hash) { return r.mNameHash < hash; });
    return at != mRegions.end() && at->mNameHash == nameHash ? &*at : nullptr;
}

void Atlas::ReleaseTexture(TextureManager* textures)
{
    if (mTextureHandle == INVALID_RESOURCE_HANDLE)
        return;
    if (textures != nullptr)
        textures->Release(mTextureHandle);
    // Clearing the handle makes a second call do nothing. It is cleared without a release when
    // there is no manager.
    mTextureHandle = INVALID_RESOURCE_HANDLE;
}
