// texc <picture.png> <out.tex> [bc3]: a picture to a texture file, plain BGRA8 or a BC3 mip chain.

#include "assets/image.h"
#include "assets/tex_writer.h"
#include "assets/tool_main.h"

#include <cstring>

int main(int argc, char** argv)
{
    using namespace zarnassets;
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "bc3") != 0))
        return ToolFailure("texc", "usage: texc <picture.png> <out.tex> [bc3]");
    const TexEncoding encoding = argc == 4 ? TexEncoding::Bc3 : TexEncoding::Bgra8;
    Image image;
    std::string tex;
    std::string error;
    if (!ReadImageFile(argv[1], image, error) || !WriteTex(image, encoding, tex, error) ||
        !WriteWholeFile(argv[2], tex, error))
        return ToolFailure("texc", error);
    return 0;
}
