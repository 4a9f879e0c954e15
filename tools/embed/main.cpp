// The embedding tool: embed <output.cpp> <namespace> (<symbol> <input file>)...
// Writes a C++ source that defines, for each input, `const unsigned char <symbol>[]` with the file's bytes and
// `const unsigned int <symbol>Size` with their count, inside the namespace. The output is replaced whole, so a
// build never compiles half a file.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace
{

bool ReadWhole(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool IsIdentifier(const std::string& text)
{
    if (text.empty() || (text[0] >= '0' && text[0] <= '9'))
        return false;
    for (char c : text)
    {
        const bool ok = c == '_' || c == ':' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5 || (argc - 3) % 2 != 0)
    {
        std::fprintf(stderr, "usage: embed <output.cpp> <namespace> (<symbol> <input>)...\n");
        return 2;
    }
    const std::string output = argv[1];
    const std::string space = argv[2];
    if (!IsIdentifier(space))
    {
        std::fprintf(stderr, "embed: '%s' is not a namespace name\n", space.c_str());
        return 2;
    }
    std::string text = "// Written by the build's embedding tool; do not edit.\n\nnamespace " + space + "\n{\n";
    for (int i = 3; i + 1 < argc; i += 2)
    {
        const std::string symbol = argv[i];
        const std::string input = argv[i + 1];
        if (!IsIdentifier(symbol) || symbol.find(':') != std::string::npos)
        {
            std::fprintf(stderr, "embed: '%s' is not a symbol name\n", symbol.c_str());
            return 2;
        }
        std::vector<unsigned char> bytes;
        if (!ReadWhole(input, bytes))
        {
            std::fprintf(stderr, "embed: cannot read %s\n", input.c_str());
            return 1;
        }
        text += "\nextern const unsigned int " + symbol + "Size;\nconst unsigned int " + symbol +
                "Size = " + std::to_string(bytes.size()) + "u;\n";
        // One byte more than the file, so that an empty file still makes a valid array and text data ends in 0.
        text += "extern const unsigned char " + symbol + "[];\nalignas(16) const unsigned char " + symbol + "[" +
                std::to_string(bytes.size() + 1) + "] = {";
        for (size_t b = 0; b < bytes.size(); ++b)
        {
            if (b % 24 == 0)
                text += "\n";
            text += std::to_string(bytes[b]);
            text += ',';
        }
        text += "0};\n";
    }
    text += "\n} // namespace " + space + "\n";

    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(output).parent_path(), ec);
    const std::string temporary = output + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
        out.close();
        if (!out)
        {
            std::fprintf(stderr, "embed: cannot write %s\n", temporary.c_str());
            std::filesystem::remove(temporary, ec);
            return 1;
        }
    }
    std::filesystem::rename(temporary, output, ec);
    if (ec)
    {
        std::fprintf(stderr, "embed: cannot replace %s: %s\n", output.c_str(), ec.message().c_str());
        std::filesystem::remove(temporary, ec);
        return 1;
    }
    return 0;
}
