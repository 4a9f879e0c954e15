// The font writer: makes a distance-field bitmap font from a TrueType font.
//
//   fontwriter --ttf <font.ttf> --out <package.zip | folder>
//              [--size <pixels, 32>] [--padding <pixels, 4>] [--page <pixels, 512>]
//              [--chars <list, 32-126,160-255,0x25A1,0x25CA,0xFFFD>] [--face <name>]
//
// The output holds "font.fnt" and the pages "font0.tex".. (white BGRA8, the distance field in alpha with its
// edge at 128); a path ending in ".zip" is written as a zip package, any other as a folder. The character list
// takes decimal or 0x-hexadecimal code points and ranges a-b, separated by commas; those the font lacks are
// left out. --help prints the usage. Exits 0 when written, 1 when the font cannot be read, made or written,
// 2 on a bad command line.

#include "font_package.h"
#include "sdf_font.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

constexpr const char* kDefaultChars = "32-126,160-255,0x25A1,0x25CA,0xFFFD";

void PrintUsage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: fontwriter --ttf <font.ttf> --out <package.zip|folder> [--size 32] [--padding 4] "
                 "[--page 512] [--chars %s] [--face name]\n",
                 kDefaultChars);
}

int Usage(const char* message)
{
    std::fprintf(stderr, "fontwriter: %s\n", message);
    PrintUsage(stderr);
    return 2;
}

bool ParseInt(const std::string& text, int& out)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value > 100000)
        return false;
    out = int(value);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string ttfPath;
    std::string outPath;
    std::string chars = kDefaultChars;
    fontwriter::SdfFontOptions options;
    options.face.clear();
    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h")
        {
            PrintUsage(stdout);
            return 0;
        }
        if (i + 1 >= argc)
            return Usage(("missing the value of " + option).c_str());
        const std::string value = argv[++i];
        int number = 0;
        if (option == "--ttf")
            ttfPath = value;
        else if (option == "--out")
            outPath = value;
        else if (option == "--chars")
            chars = value;
        else if (option == "--face")
            options.face = value;
        else if (option == "--size" && ParseInt(value, number))
            options.pixelHeight = float(number);
        else if (option == "--padding" && ParseInt(value, number))
            options.padding = number;
        else if (option == "--page" && ParseInt(value, number))
            options.pageSize = number;
        else
            return Usage(("unknown option or bad value: " + option + " " + value).c_str());
    }
    if (ttfPath.empty() || outPath.empty())
        return Usage("--ttf and --out are required");
    if (!fontwriter::ParseCodePointList(chars, options.codePoints))
        return Usage(("bad character list: " + chars).c_str());
    if (options.face.empty())
    {
        const size_t slash = ttfPath.find_last_of('/');
        options.face = ttfPath.substr(slash == std::string::npos ? 0 : slash + 1);
    }
    std::ifstream in(ttfPath, std::ios::binary);
    const std::vector<uint8_t> ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof())
    {
        std::fprintf(stderr, "fontwriter: cannot read %s\n", ttfPath.c_str());
        return 1;
    }
    fontwriter::SdfFont font;
    std::string error;
    if (!fontwriter::BuildSdfFont(ttf, options, font, error) || !fontwriter::WriteFontPackage(font, outPath, error))
    {
        std::fprintf(stderr, "fontwriter: %s: %s\n", ttfPath.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
