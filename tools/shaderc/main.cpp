// The shader tool: shaderc <vertex|fragment> <source.glsl> <glsl-output> <uniform-table-output>
// Writes the compiled-shader container with its GLSL source for the OpenGL back end, and its twin with the
// uniform table only for the recording back end. Outputs are replaced whole, so that concurrent builds never
// read half a file.

#include "glsl_scan.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace
{

bool WriteAtomically(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    const std::filesystem::path temporary = path.string() + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        if (!out)
        {
            std::fprintf(stderr, "shaderc: cannot write %s\n", temporary.string().c_str());
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec)
    {
        std::fprintf(stderr, "shaderc: cannot replace %s: %s\n", path.string().c_str(), ec.message().c_str());
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

// A line `#include "name"` is replaced by the text of that file beside the source, so that the variants of
// a pass share their helpers; included files include nothing themselves.
bool ExpandIncludes(const std::filesystem::path& source, std::string& text, std::string& error)
{
    static const std::string kPrefix = "#include \"";
    std::istringstream lines(text);
    std::string expanded;
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.rfind(kPrefix, 0) != 0 || line.size() <= kPrefix.size() || line.back() != '"')
        {
            expanded += line + '\n';
            continue;
        }
        const std::string name = line.substr(kPrefix.size(), line.size() - kPrefix.size() - 1);
        std::ifstream in(source.parent_path() / name, std::ios::binary);
        if (!in)
        {
            error = "cannot read the included " + name;
            return false;
        }
        std::stringstream included;
        included << in.rdbuf();
        expanded += included.str();
        if (!expanded.empty() && expanded.back() != '\n')
            expanded += '\n';
    }
    text = expanded;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf(stderr, "usage: shaderc <vertex|fragment> <source.glsl> <glsl-output> <uniform-table-output>\n");
        return 2;
    }
    const std::string stage = argv[1];
    if (stage != "vertex" && stage != "fragment")
    {
        std::fprintf(stderr, "shaderc: stage must be vertex or fragment, not '%s'\n", stage.c_str());
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "shaderc: cannot read %s\n", argv[2]);
        return 1;
    }
    std::stringstream read;
    read << in.rdbuf();
    std::string text = read.str();

    zarn::shaderc::ScanResult scan;
    std::string error;
    if (!ExpandIncludes(argv[2], text, error) || !zarn::shaderc::ScanGlsl(text, scan, error))
    {
        std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
        return 1;
    }
    if (scan.source.size() > zarn::gfx::kMaxShaderSourceBytes)
    {
        std::fprintf(stderr, "%s: source too large\n", argv[2]);
        return 1;
    }
    zarn::gfx::ShaderContainer container;
    container.stage = stage == "vertex" ? zarn::gfx::ShaderStage::Vertex : zarn::gfx::ShaderStage::Fragment;
    container.uniforms = scan.uniforms;
    container.buffers = scan.buffers;
    container.source = scan.source;
    if (!WriteAtomically(argv[3], zarn::gfx::WriteShaderContainer(container)))
    {
        return 1;
    }
    container.source.clear();
    return WriteAtomically(argv[4], zarn::gfx::WriteShaderContainer(container)) ? 0 : 1;
}
