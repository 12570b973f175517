#include "support/texture_source.h"

#include "display/text/font.h"

#include <algorithm>
#include <map>

namespace test_support {
namespace {

void PutTexel(StoredTexture* texture, uint32_t x, uint32_t y, uint32_t argb)
{
    const size_t at = (size_t(y) * texture->width + x) * 4;
    texture->pixels[at] = uint8_t(argb);
    texture->pixels[at + 1] = uint8_t(argb >> 8);
    texture->pixels[at + 2] = uint8_t(argb >> 16);
    texture->pixels[at + 3] = uint8_t(argb >> 24);
}

void SizeTexture(StoredTexture* texture, uint32_t width, uint32_t height)
{
    texture->format = 1;  // A8R8G8B8
    texture->width = uint16_t(width);
    texture->height = uint16_t(height);
    texture->levels = 1;
    texture->frames = 1;
    texture->depth = 1;
    texture->pixels.assign(size_t(width) * height * 4, 0);
}

bool Fail(const std::string& path, const SourceLine& line, const std::string& reason, std::string* error)
{
    *error = SourceError(path, line.number, reason);
    return false;
}

// The smallest power of two not below `n`.
uint32_t PowerOfTwo(uint32_t n)
{
    uint32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// A glyph's character: the character itself (one UTF-8 character) or U+ and hex digits.
bool ParseGlyphCode(const std::string& word, uint16_t* code)
{
    uint64_t value = 0;
    if (word.size() > 2 && (word[0] == 'U' || word[0] == 'u') && word[1] == '+') {
        if (!ParseWhole("0x" + word.substr(2), 1, 0xFFFF, &value))
            return false;
    } else {
        std::u16string units;
        if (!DecodeUtf8(word, &units) || units.size() != 1)
            return false;
        value = units[0];
    }
    *code = uint16_t(value);
    return true;
}

bool IsGlyphRow(const std::string& word)
{
    return word.find_first_not_of(".X") == std::string::npos;
}

} // namespace

bool CompileTextureSource(const std::string& path, const std::vector<SourceLine>& lines, StoredTexture* out,
                          std::string* error)
{
    StoredTexture texture;
    bool sized = false;
    uint32_t rows = 0;
    for (const SourceLine& line : lines) {
        const std::vector<std::string>& w = line.words;
        uint64_t n[4] = {};
        uint32_t colour = 0;
        if (w[0] == "size") {
            if (sized)
                return Fail(path, line, "the size is given twice", error);
            if (w.size() != 3 || !ParseWhole(w[1], 1, kSourceTextureSide, &n[0]) ||
                !ParseWhole(w[2], 1, kSourceTextureSide, &n[1]))
                return Fail(path, line, "size takes a width and a height from 1 to 2048", error);
            SizeTexture(&texture, uint32_t(n[0]), uint32_t(n[1]));
            sized = true;
        } else if (!sized) {
            return Fail(path, line, "the size comes first", error);
        } else if (w[0] == "fill") {
            if (w.size() != 2 || !ParseColour(w[1], &colour))
                return Fail(path, line, "fill takes one colour (RRGGBB or AARRGGBB)", error);
            for (uint32_t y = 0; y < texture.height; ++y)
                for (uint32_t x = 0; x < texture.width; ++x)
                    PutTexel(&texture, x, y, colour);
        } else if (w[0] == "rect") {
            if (w.size() != 6 || !ParseColour(w[5], &colour))
                return Fail(path, line, "rect takes x, y, width, height and a colour", error);
            for (int i = 0; i < 4; ++i)
                if (!ParseWhole(w[1 + size_t(i)], i < 2 ? 0 : 1, kSourceTextureSide, &n[i]))
                    return Fail(path, line, "rect takes x, y, width, height and a colour", error);
            if (n[0] + n[2] > texture.width || n[1] + n[3] > texture.height)
                return Fail(path, line, "the rectangle reaches past the texture", error);
            for (uint64_t y = n[1]; y < n[1] + n[3]; ++y)
                for (uint64_t x = n[0]; x < n[0] + n[2]; ++x)
                    PutTexel(&texture, uint32_t(x), uint32_t(y), colour);
        } else if (w[0] == "row") {
            if (rows == texture.height)
                return Fail(path, line, "more rows than the texture's height", error);
            if (w.size() - 1 != texture.width)
                return Fail(path, line,
                            "a row has " + std::to_string(texture.width) + " colours, not " +
                                std::to_string(w.size() - 1),
                            error);
            for (uint32_t x = 0; x < texture.width; ++x) {
                if (!ParseColour(w[1 + x], &colour))
                    return Fail(path, line, "\"" + w[1 + x] + "\" is no colour (RRGGBB or AARRGGBB)", error);
                PutTexel(&texture, x, rows, colour);
            }
            ++rows;
        } else {
            return Fail(path, line, "\"" + w[0] + "\" is no texture statement", error);
        }
    }
    if (!sized) {
        *error = SourceError(path, 1, "the texture has no size");
        return false;
    }
    *out = std::move(texture);
    return true;
}

bool CompileFontSource(const std::string& path, const std::vector<SourceLine>& lines, StoredFont* out,
                       std::string* error)
{
    struct Glyph {
        int line = 0;
        std::vector<std::string> rows;
    };
    std::map<uint16_t, Glyph> glyphs;
    uint32_t ink = 0xFFFFFFFFu;
    double lineHeight = 0.0;
    Glyph* open = nullptr;
    for (const SourceLine& line : lines) {
        const std::vector<std::string>& w = line.words;
        if (open != nullptr && w.size() == 1 && IsGlyphRow(w[0])) {
            if (!open->rows.empty() && w[0].size() != open->rows[0].size())
                return Fail(path, line, "the glyph's rows differ in width", error);
            if (w[0].size() > 255 || open->rows.size() == 255)
                return Fail(path, line, "a glyph is at most 255 texels wide and high", error);
            open->rows.push_back(w[0]);
            continue;
        }
        if (open != nullptr && open->rows.empty())
            return Fail(path, line, "the glyph above has no rows", error);
        open = nullptr;
        if (w[0] == "glyph") {
            uint16_t code = 0;
            if (w.size() != 2 || !ParseGlyphCode(w[1], &code))
                return Fail(path, line, "glyph takes one character or U+ and its hexadecimal code", error);
            if (code >= kPrivateUseFirst && code <= kPrivateUseLast)
                return Fail(path, line, "characters U+E000 to U+E100 are the string tables' escapes", error);
            const auto found = glyphs.find(code);
            if (found != glyphs.end())
                return Fail(path, line,
                            "the character is drawn already (line " + std::to_string(found->second.line) + ")",
                            error);
            open = &glyphs[code];
            open->line = line.number;
        } else if (w[0] == "colour") {
            if (w.size() != 2 || !ParseColour(w[1], &ink))
                return Fail(path, line, "colour takes one colour (RRGGBB or AARRGGBB)", error);
        } else if (w[0] == "line-height") {
            if (w.size() != 2 || !ParseReal(w[1], 1.0, 1024.0, &lineHeight))
                return Fail(path, line, "line-height takes a number from 1 to 1024", error);
        } else {
            return Fail(path, line, "\"" + w[0] + "\" is no font statement", error);
        }
    }
    if (open != nullptr && open->rows.empty()) {
        *error = SourceError(path, open->line, "the glyph has no rows");
        return false;
    }
    if (glyphs.empty()) {
        *error = SourceError(path, 1, "the font has no glyphs");
        return false;
    }
    // Glyphs left to right in code order, a texel apart, wrapping onto the next band at the
    // sheet's width; the sheet's sides are powers of two.
    constexpr uint32_t kSheetWidth = 256;
    StoredFont font;
    font.type = kFontTypeSearched;
    uint32_t x = 0, y = 0, band = 0, tallest = 0, widest = 0;
    for (const auto& [code, glyph] : glyphs) {
        const uint32_t width = uint32_t(glyph.rows[0].size()), height = uint32_t(glyph.rows.size());
        if (x + width > kSheetWidth) {
            x = 0;
            y += band + 1;
            band = 0;
        }
        font.searched.push_back({code, uint16_t(x), uint16_t(y), uint8_t(width), uint8_t(height)});
        x += width + 1;
        band = std::max(band, height);
        tallest = std::max(tallest, height);
        widest = std::max(widest, x);
    }
    const uint32_t sheetHeight = PowerOfTwo(y + band);
    if (sheetHeight > kSourceTextureSide) {
        *error = SourceError(path, glyphs.rbegin()->second.line, "the glyphs do not fit a sheet of 256 by 2048");
        return false;
    }
    SizeTexture(&font.texture, PowerOfTwo(widest), sheetHeight);
    for (const StoredSearchedGlyph& g : font.searched) {
        const Glyph& glyph = glyphs[g.code];
        for (uint32_t row = 0; row < g.height; ++row)
            for (uint32_t column = 0; column < g.width; ++column)
                PutTexel(&font.texture, g.x + column, g.y + row,
                         glyph.rows[row][column] == 'X' ? ink : (ink & 0x00FFFFFFu));
    }
    font.lineHeight = lineHeight > 0.0 ? float(lineHeight) : float(tallest);
    *out = std::move(font);
    return true;
}

int RunTextureWriter(const std::vector<std::string>& args, std::string* error)
{
    const std::string kind = args.empty() ? std::string() : args[0];
    const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    if (kind == "texture")
        return RunSourceCompiler("texture-writer texture", rest,
                                 [](const std::string& path, const std::vector<SourceLine>& lines, Bytes* bytes,
                                    std::string* why) {
                                     StoredTexture texture;
                                     if (!CompileTextureSource(path, lines, &texture, why))
                                         return false;
                                     *bytes = TextureRecord(texture);
                                     return true;
                                 },
                                 error);
    if (kind == "font")
        return RunSourceCompiler("texture-writer font", rest,
                                 [](const std::string& path, const std::vector<SourceLine>& lines, Bytes* bytes,
                                    std::string* why) {
                                     StoredFont font;
                                     if (!CompileFontSource(path, lines, &font, why))
                                         return false;
                                     *bytes = FontRecord(font);
                                     return true;
                                 },
                                 error);
    *error = "usage: texture-writer texture|font input output";
    return 2;
}

} // namespace test_support
