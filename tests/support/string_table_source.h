#pragma once
// The string table front end's source (docs/content.md gives its statements): one entry a
// line, "id label text", the text UTF-8 to the end of the line; compiled into the STAB record
// the package writer takes from a folder (".stab" files). The string-table-writer tool is its
// command-line front end.

#include "support/content_source.h"
#include "support/package_writer.h"

#include <string>
#include <vector>

namespace test_support {

// The longest text and label an entry takes, in 16-bit units and bytes.
constexpr size_t kSourceStringText = 4096;
constexpr size_t kSourceStringLabel = 63;

// The entries in the source's order. A text may hold "\n" (a line break) and "\\"; the
// characters U+E000 to U+E100, which the tables read as escapes, are refused, as are ids
// given twice or 0.
bool CompileStringTableSource(const std::string& path, const std::vector<SourceLine>& lines,
                              std::vector<StoredStringEntry>* out, std::string* error);

// Command line: "input.strings output.stab".
int RunStringTableWriter(const std::vector<std::string>& args, std::string* error);

} // namespace test_support
