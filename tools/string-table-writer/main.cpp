// Writes a string table record that the package writer takes from a folder (".stab" files)
// from its text source (docs/content.md).
//   string-table-writer input.strings output.stab

#include <cstdio>
#include <string>
#include <vector>

#include "support/string_table_source.h"

int main(int argc, char** argv)
{
    std::string error;
    const int code = test_support::RunStringTableWriter(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (code != 0)
        std::fprintf(stderr, "%s\n", error.c_str());
    return code;
}
