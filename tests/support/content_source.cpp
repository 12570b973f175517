#include "support/content_source.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace test_support {

bool ReadSourceLines(const std::string& path, std::vector<SourceLine>* lines, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot read the source";
        return false;
    }
    lines->clear();
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
        while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' ' || raw.back() == '\t'))
            raw.pop_back();
        // Editors that mark UTF-8 files put the mark before the first statement.
        if (number == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0)
            raw.erase(0, 3);
        const size_t first = raw.find_first_not_of(" \t");
        if (first == std::string::npos || raw[first] == '#')
            continue;
        SourceLine line;
        line.number = number;
        line.text = raw.substr(first);
        std::istringstream words(line.text);
        for (std::string word; words >> word;)
            line.words.push_back(word);
        lines->push_back(std::move(line));
    }
    return true;
}

std::string SourceError(const std::string& path, int line, const std::string& reason)
{
    return path + ":" + std::to_string(line) + ": " + reason;
}

std::string TextAfterWords(const SourceLine& line, size_t count)
{
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        at = line.text.find_first_not_of(" \t", at);
        if (at == std::string::npos)
            return std::string();
        at = line.text.find_first_of(" \t", at);
        if (at == std::string::npos)
            return std::string();
    }
    at = line.text.find_first_not_of(" \t", at);
    return at == std::string::npos ? std::string() : line.text.substr(at);
}

bool ParseWhole(const std::string& word, uint64_t low, uint64_t high, uint64_t* value)
{
    if (word.empty() || word[0] == '-' || word[0] == '+')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(word.c_str(), &end, 0);
    if (errno != 0 || end != word.c_str() + word.size())
        return false;
    // A leading zero would read as octal; only decimal and 0x forms are taken.
    if (word.size() > 1 && word[0] == '0' && word[1] != 'x' && word[1] != 'X')
        return false;
    if (parsed < low || parsed > high)
        return false;
    *value = parsed;
    return true;
}

bool ParseReal(const std::string& word, double low, double high, double* value)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    const double parsed = std::strtod(word.c_str(), &end);
    if (end != word.c_str() + word.size() || !std::isfinite(parsed) || parsed < low || parsed > high)
        return false;
    *value = parsed;
    return true;
}

bool ParseColour(const std::string& word, uint32_t* argb)
{
    if (word.size() != 6 && word.size() != 8)
        return false;
    uint32_t value = 0;
    for (const char c : word) {
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return false;
        value = value << 4 | digit;
    }
    *argb = word.size() == 6 ? (0xFF000000u | value) : value;
    return true;
}

bool DecodeUtf8(const std::string& text, std::u16string* out)
{
    out->clear();
    for (size_t at = 0; at < text.size();) {
        const uint8_t lead = uint8_t(text[at]);
        uint32_t code = 0;
        size_t extra = 0;
        uint32_t least = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F, extra = 1, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F, extra = 2, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07, extra = 3, least = 0x10000;
        } else {
            return false;
        }
        if (extra > text.size() - at - 1)
            return false;
        for (size_t i = 1; i <= extra; ++i) {
            const uint8_t next = uint8_t(text[at + i]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        if (code >= 0x10000) {
            code -= 0x10000;
            out->push_back(char16_t(0xD800 + (code >> 10)));
            out->push_back(char16_t(0xDC00 + (code & 0x3FF)));
        } else {
            out->push_back(char16_t(code));
        }
        at += 1 + extra;
    }
    return true;
}

bool WriteOutputFile(const std::string& path, const Bytes& bytes, std::string* error)
{
    const std::string part = path + ".part";
    FILE* file = std::fopen(part.c_str(), "wb");
    bool written = file != nullptr;
    if (file != nullptr) {
        written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        written = std::fclose(file) == 0 && written;
    }
    std::error_code code;
    if (written)
        std::filesystem::rename(part, path, code);
    if (!written || code) {
        std::filesystem::remove(part, code);
        RemoveOutputFile(path);
        *error = path + ": cannot write the output";
        return false;
    }
    return true;
}

void RemoveOutputFile(const std::string& path)
{
    std::error_code code;
    std::filesystem::remove(path, code);
}

int RunSourceCompiler(const char* tool, const std::vector<std::string>& args, SourceCompiler compile,
                      std::string* error)
{
    if (args.size() != 2) {
        *error = std::string("usage: ") + tool + " input output";
        return 2;
    }
    const std::string& input = args[0];
    const std::string& output = args[1];
    std::vector<SourceLine> lines;
    Bytes bytes;
    if (!ReadSourceLines(input, &lines, error) || !compile(input, lines, &bytes, error)) {
        RemoveOutputFile(output);
        return 1;
    }
    return WriteOutputFile(output, bytes, error) ? 0 : 1;
}

} // namespace test_support
