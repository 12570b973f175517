#include "support/case_names.h"

#include <cctype>

namespace test_support {

std::string CaseName(const std::string& text)
{
    std::string name = text;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

} // namespace test_support
