#include "support/string_table_source.h"

#include "display/text/font.h"

#include <map>

namespace test_support {
namespace {

bool Fail(const std::string& path, const SourceLine& line, const std::string& reason, std::string* error)
{
    *error = SourceError(path, line.number, reason);
    return false;
}

// "\n" and "\\" read; any other backslash is refused so that a mistyped escape shows.
bool Unescape(const std::string& text, std::string* out)
{
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out->push_back(text[i]);
            continue;
        }
        if (i + 1 == text.size())
            return false;
        const char next = text[++i];
        if (next == 'n')
            out->push_back('\n');
        else if (next == '\\')
            out->push_back('\\');
        else
            return false;
    }
    return true;
}

bool IsLabel(const std::string& word)
{
    if (word.empty() || word.size() > kSourceStringLabel)
        return false;
    for (const char c : word)
        if (uint8_t(c) <= 0x20 || uint8_t(c) >= 0x7F)
            return false;
    return true;
}

} // namespace

bool CompileStringTableSource(const std::string& path, const std::vector<SourceLine>& lines,
                              std::vector<StoredStringEntry>* out, std::string* error)
{
    std::vector<StoredStringEntry> entries;
    std::map<uint32_t, int> seen;
    for (const SourceLine& line : lines) {
        const std::vector<std::string>& w = line.words;
        uint64_t id = 0;
        if (w.size() < 2 || !ParseWhole(w[0], 1, 0xFFFFFFFFu, &id))
            return Fail(path, line, "an entry is an id from 1 to 0xFFFFFFFF, a label and its text", error);
        if (!IsLabel(w[1]))
            return Fail(path, line, "a label is 1 to 63 printable characters without blanks", error);
        const auto found = seen.find(uint32_t(id));
        if (found != seen.end())
            return Fail(path, line, "the id " + w[0] + " is given already (line " + std::to_string(found->second) + ")",
                        error);
        std::string text;
        if (!Unescape(TextAfterWords(line, 2), &text))
            return Fail(path, line, "a backslash starts \\n or \\\\ only", error);
        StoredStringEntry entry;
        if (!DecodeUtf8(text, &entry.text))
            return Fail(path, line, "the text is not UTF-8", error);
        if (entry.text.size() > kSourceStringText)
            return Fail(path, line, "the text is longer than 4096 units", error);
        for (const char16_t c : entry.text)
            if (c >= kPrivateUseFirst && c <= kPrivateUseLast)
                return Fail(path, line, "characters U+E000 to U+E100 are the tables' escapes", error);
        entry.id = uint32_t(id);
        entry.label = w[1];
        seen[entry.id] = line.number;
        entries.push_back(std::move(entry));
    }
    *out = std::move(entries);
    return true;
}

int RunStringTableWriter(const std::vector<std::string>& args, std::string* error)
{
    return RunSourceCompiler("string-table-writer", args,
                             [](const std::string& path, const std::vector<SourceLine>& lines, Bytes* bytes,
                                std::string* why) {
                                 std::vector<StoredStringEntry> entries;
                                 if (!CompileStringTableSource(path, lines, &entries, why))
                                     return false;
                                 *bytes = StringTableRecord(entries);
                                 return true;
                             },
                             error);
}

} // namespace test_support
