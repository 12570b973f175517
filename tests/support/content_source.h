#pragma once
// What the content front ends share: a text source read as numbered lines of words (a line
// whose first mark is '#' is a comment; a UTF-8 byte-order mark is skipped), numbers and
// colours read within the ranges their records allow, errors worded "file:line: reason", and
// the written file put in place only whole (through a temporary beside it) so that a failed
// run leaves no output behind.

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

using Bytes = std::vector<uint8_t>;

struct SourceLine {
    int number = 0;                  // from 1
    std::string text;                // the line without its leading and trailing blanks
    std::vector<std::string> words;  // split on blanks and tabs
};

// The source's lines that are neither blank nor comments; false with `error` when it
// cannot be read.
bool ReadSourceLines(const std::string& path, std::vector<SourceLine>* lines, std::string* error);
// "path:line: reason".
std::string SourceError(const std::string& path, int line, const std::string& reason);
// The text after the first `count` words of the line, leading blanks dropped.
std::string TextAfterWords(const SourceLine& line, size_t count);

// A whole decimal or 0x-hexadecimal number inside [low, high].
bool ParseWhole(const std::string& word, uint64_t low, uint64_t high, uint64_t* value);
// A finite decimal number inside [low, high].
bool ParseReal(const std::string& word, double low, double high, double* value);
// A colour of six (RRGGBB, opaque) or eight (AARRGGBB) hexadecimal digits, as 0xAARRGGBB.
bool ParseColour(const std::string& word, uint32_t* argb);
// UTF-8 text as 16-bit units (characters above 0xFFFF as surrogate pairs); false for bytes
// that are not UTF-8 (overlong forms, surrogates and stray continuation bytes included).
bool DecodeUtf8(const std::string& text, std::u16string* out);

// Writes `bytes` to `path` whole or not at all: through "path.part", renamed over `path` at
// the end. On failure neither the temporary nor an older `path` is left.
bool WriteOutputFile(const std::string& path, const Bytes& bytes, std::string* error);
// Removes an output that an earlier run left, for a run that fails on its source.
void RemoveOutputFile(const std::string& path);

// The front ends' shared command line, "tool input output": reads the source, compiles it with
// `compile` and writes the result. Returns the exit code (0 written, 1 a bad source or a
// failed write, 2 usage) with `error` saying why; on any failure no output is left.
using SourceCompiler = bool (*)(const std::string& path, const std::vector<SourceLine>& lines, Bytes* out,
                                std::string* error);
int RunSourceCompiler(const char* tool, const std::vector<std::string>& args, SourceCompiler compile,
                      std::string* error);

} // namespace test_support
