#include "support/world_writer.h"

#include <cctype>

namespace test_support {

WorldWriter& WorldWriter::Header(const WorldHeaderRecord& header)
{
    data_.Int16(int16_t(header.version));
    data_.String(header.comment);
    data_.Int(header.format);
    if (header.format != 2)
        return *this;
    data_.NoEntityInstance();
    data_.Int(header.poolThousands);
    data_.Int(header.poolSize);
    data_.Float(header.widthHint);
    data_.Float(header.heightHint);
    return *this;
}

WorldWriter& WorldWriter::Key(const std::string& key)
{
    data_.String(key);
    return *this;
}

std::string WorldFileName(const std::string& world)
{
    return world + ".zvtm";
}

namespace {

// Package files are asked for by lower-case name.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string WorldPackageName(const std::string& folder, const std::string& world)
{
    return Lower(folder + world + "_zvtm");
}

std::string WorldReferencePackageName(const std::string& folder, const std::string& world)
{
    return Lower(folder + world + "_refm");
}

} // namespace test_support
