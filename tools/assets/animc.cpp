// animc <description.txt> <out.zip>: an animation package ("anim.bin", "build.bin" and the build's
// materials as BC7 textures) from its text description; the material pictures lie beside the description.

#include "assets/anim_description.h"
#include "assets/image.h"
#include "assets/stored_zip.h"
#include "assets/tex_writer.h"
#include "assets/tool_main.h"

#include <filesystem>

// Reads and parses the description, then collects the package's entries in memory: the two binary
// files first, then one texture per material picture in build order. The package is written as the
// last step, so a bad description or picture stops the run before the output path is touched. Each
// failure ends the run through ToolFailure with the message of the step that failed.
int main(int argc, char** argv)
{
    using namespace zarnassets;
    if (argc != 3)
        return ToolFailure("animc", "usage: animc <description.txt> <out.zip>");
    std::string text;
    std::string error;
    AnimFolder folder;
    if (!ReadWholeFile(argv[1], text, error))
        return ToolFailure("animc", error);
    if (!ParseAnimDescription(text, folder, error))
        return ToolFailure("animc", std::string(argv[1]) + ": " + error);
    std::vector<std::pair<std::string, std::string>> entries = {{"anim.bin", WriteAnimFile(folder.anim)},
                                                                {"build.bin", WriteBuildFile(folder.build)}};
    const std::filesystem::path beside = std::filesystem::path(argv[1]).parent_path();
    for (const std::string& picture : folder.materialPictures)
    {
        Image image;
        std::string tex;
        if (!ReadImageFile((beside / picture).string(), image, error) || !WriteTex(image, TexEncoding::Bc7, tex, error))
            return ToolFailure("animc", error);
        // The same function filled the build's material list, so the entry name matches the one
        // the build refers to.
        entries.emplace_back(MaterialTexName(picture), tex);
    }
    if (!WriteWholeFile(argv[2], WriteStoredZip(entries), error))
        return ToolFailure("animc", error);
    return 0;
}
