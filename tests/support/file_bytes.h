#pragma once
// Writing a test's bytes to a file of its own, the counterpart of ReadFileBytes.

#include "support/package_writer.h"

#include <fstream>
#include <string>

namespace test_support {

inline void WriteFileBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace test_support
