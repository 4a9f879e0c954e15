// atlasc <out.xml> <out.tex> <padding> <picture.png>...: packs the pictures into one page and writes the
// atlas file, whose regions are named by the pictures' stems and whose texture is the page's file name.

#include "assets/atlas_packer.h"
#include "assets/tex_writer.h"
#include "assets/tool_main.h"

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv)
{
    using namespace zarnassets;
    if (argc < 5)
        return ToolFailure("atlasc", "usage: atlasc <out.xml> <out.tex> <padding> <picture.png>...");
    char* end = nullptr;
    const long padding = std::strtol(argv[3], &end, 10);
    if (end == argv[3] || *end != '\0' || padding < 0 || padding > 64)
        return ToolFailure("atlasc", "the padding is a number of pixels from 0 to 64");
    std::vector<AtlasInput> inputs;
    std::string error;
    for (int i = 4; i < argc; ++i)
    {
        AtlasInput input;
        input.name = std::filesystem::path(argv[i]).stem().string();
        if (!ReadImageFile(argv[i], input.image, error))
            return ToolFailure("atlasc", error);
        inputs.push_back(std::move(input));
    }
    PackedAtlas atlas;
    std::string tex;
    const std::string texName = std::filesystem::path(argv[2]).filename().string();
    if (!PackAtlas(inputs, static_cast<uint32_t>(padding), 4096, atlas, error) ||
        !WriteTex(atlas.page, TexEncoding::Bgra8, tex, error) || !WriteWholeFile(argv[2], tex, error) ||
        !WriteWholeFile(argv[1], WriteAtlasXml(atlas, texName), error))
        return ToolFailure("atlasc", error);
    return 0;
}
