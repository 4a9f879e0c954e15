#include "platform/steam/broker_protocol.h"

#include "platform/steam/decimal_text.h"
#include "platform/steam/hex_digit.h"

#include <arpa/inet.h>

#include <cstdio>

namespace steam::broker
{

std::string Escape(std::string_view word)
{
    std::string out;
    out.reserve(word.size());
    for (const char c : word)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte >= 0x7F || c == '%')
        {
            char code[4];
            std::snprintf(code, sizeof(code), "%%%02X", unsigned(byte));
            out += code;
        }
        else
            out += c;
    }
    return out;
}

bool Unescape(std::string_view word, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < word.size(); ++i)
    {
        if (word[i] != '%')
        {
            out += word[i];
            continue;
        }
        if (i + 2 >= word.size())
            return false;
        const int high = internal::HexDigit(word[i + 1]);
        const int low = internal::HexDigit(word[i + 2]);
        if (high < 0 || low < 0)
            return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

std::string MakeLine(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words)
    {
        if (!line.empty())
            line += ' ';
        line += Escape(word);
    }
    line += '\n';
    return line;
}

bool SplitLine(std::string_view line, std::vector<std::string>& words)
{
    words.clear();
    size_t start = 0;
    while (start <= line.size())
    {
        size_t end = line.find(' ', start);
        if (end == std::string_view::npos)
            end = line.size();
        std::string word;
        if (!Unescape(line.substr(start, end - start), word))
            return false;
        words.push_back(std::move(word));
        start = end + 1;
    }
    return true;
}

bool ParseAddress(std::string_view text, std::string& host, uint16_t& port)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    uint64_t number = 0;
    if (!internal::ParseDecimal(text.substr(colon + 1), number) || number == 0 || number > UINT16_MAX)
        return false;
    std::string name(text.substr(0, colon));
    if (name == "localhost")
        name = kDefaultHost;
    in_addr address{};
    if (inet_pton(AF_INET, name.c_str(), &address) != 1)
        return false;
    host = name;
    port = uint16_t(number);
    return true;
}

void LineBuffer::Append(const char* bytes, size_t count)
{
    if (mStart > 0 && mStart == mBytes.size())
    {
        mBytes.clear();
        mStart = 0;
    }
    mBytes.append(bytes, count);
    if (mBytes.size() - mStart > kMaxLineLength && mBytes.find('\n', mStart) == std::string::npos)
        mOverflowed = true;
}

bool LineBuffer::Next(std::string& line)
{
    const size_t end = mBytes.find('\n', mStart);
    if (end == std::string::npos)
    {
        // Keep only the unfinished line.
        mBytes.erase(0, mStart);
        mStart = 0;
        return false;
    }
    if (end - mStart > kMaxLineLength)
    {
        mOverflowed = true;
        return false;
    }
    line.assign(mBytes, mStart, end - mStart);
    mStart = end + 1;
    return true;
}

size_t WriteMessageHeader(uint8_t* out, uint32_t channel)
{
    size_t length = 0;
    out[length++] = kMessageDatagram;
    do
    {
        uint8_t byte = channel & 0x7F;
        channel >>= 7;
        if (channel != 0)
            byte |= 0x80;
        out[length++] = byte;
    } while (channel != 0);
    return length;
}

bool ReadMessageHeader(const uint8_t* datagram, size_t length, uint32_t& channel, size_t& offset)
{
    if (length < 2 || datagram[0] != kMessageDatagram)
        return false;
    uint64_t value = 0;
    for (size_t i = 1; i < kMaxMessageHeader && i < length; ++i)
    {
        value |= uint64_t(datagram[i] & 0x7F) << (7 * (i - 1));
        if ((datagram[i] & 0x80) == 0)
        {
            if (value > UINT32_MAX)
                return false;
            channel = uint32_t(value);
            offset = i + 1;
            return true;
        }
    }
    return false;
}

} // namespace steam::broker
