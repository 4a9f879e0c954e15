/*
 * Turns a finished SdfFont into named files in memory and then puts them on disk, as a folder or
 * as a zip. The list of entries is built in full before the disk is touched, so both forms hold
 * the same bytes. A zip goes to a temporary name beside the target and is renamed over it once
 * closed, while folder files are written in place, one after another.
 */
#include "font_package.h"

#include <minizip/zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

namespace fontwriter
{

namespace
{

// A pixel format code of the ".tex" file: four bytes B, G, R, A.
constexpr uint8_t kFormatBGRA8 = 24;

// Low byte first: 512 becomes 0x00, 0x02. Bits above the sixteenth are dropped.
void U16(std::vector<uint8_t>& out, int value)
{
    out.push_back(uint8_t(value & 0xFF));
    out.push_back(uint8_t((value >> 8) & 0xFF));
}

struct Entry
{
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<Entry> Entries(const SdfFont& font)
{
    std::vector<Entry> entries;
    const std::string xml = DescribeFont(font);
    entries.push_back({"font.fnt", std::vector<uint8_t>(xml.begin(), xml.end())});
    // These names must match the ones DescribeFont writes into its page elements, since the XML
    // finds its pages by them.
    for (size_t i = 0; i < font.pages.size(); ++i)
        entries.push_back(
            {"font" + std::to_string(i) + ".tex", AlphaTexFile(font.pageSize, font.pageSize, font.pages[i])});
    return entries;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the buffered bytes, so a full disk shows in the stream state returned below.
    out.close();
    return bool(out);
}

// Entries carry a fixed date, so the same font always gives the same package.
bool WriteZip(const std::string& path, const std::vector<Entry>& entries)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return false;
    bool ok = true;
    for (const Entry& entry : entries)
    {
        // The month stays 0 from the value-initialisation, which is January.
        zip_fileinfo info{};
        info.tmz_date.tm_year = 2020;
        info.tmz_date.tm_mday = 1;
        // After the first failure the && chain skips the remaining entries, yet the loop runs out
        // and zipClose still releases the handle.
        ok = ok &&
             zipOpenNewFileInZip(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9) ==
                 ZIP_OK &&
             zipWriteInFileInZip(zip, entry.bytes.data(), unsigned(entry.bytes.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

} // namespace

std::vector<uint8_t> AlphaTexFile(int width, int height, const std::vector<uint8_t>& pixels)
{
    // Seven single bytes and four 16-bit numbers make a 15-byte header; the pixels follow at four
    // bytes each.
    std::vector<uint8_t> out = {'Q', 'T', 'E', 'X', 1, kFormatBGRA8, 1};
    U16(out, width);
    U16(out, height);
    U16(out, width);
    U16(out, height);
    out.reserve(out.size() + pixels.size() * 4);
    for (const uint8_t alpha : pixels)
        out.insert(out.end(), {255, 255, 255, alpha});
    return out;
}

bool WriteFontPackage(const SdfFont& font, const std::string& path, std::string& error)
{
    const std::vector<Entry> entries = Entries(font);
    const std::filesystem::path target(path);
    std::error_code ec;
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    // The comparison is case-sensitive, so a path ending in ".ZIP" becomes a folder.
    if (target.extension() != ".zip")
    {
        std::filesystem::create_directories(target, ec);
        for (const Entry& entry : entries)
            if (!WriteFile(target / entry.name, entry.bytes))
            {
                error = "cannot write " + (target / entry.name).string();
                return false;
            }
        return true;
    }
    // Written aside and renamed, so that a build running beside this one never reads half a package.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    std::filesystem::remove(temporary, ec);
    if (!WriteZip(temporary, entries))
    {
        std::filesystem::remove(temporary, ec);
        error = "cannot write " + temporary;
        return false;
    }
    std::filesystem::rename(temporary, target, ec);
    if (ec)
    {
        std::filesystem::remove(temporary, ec);
        error = "cannot replace " + path + ": " + ec.message();
        return false;
    }
    return true;
}

} // namespace fontwriter
