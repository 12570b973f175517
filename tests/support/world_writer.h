#pragma once
// Writes world files in either encoding of designer data: the header, then keyed sections,
// then the end key. Values are written in the order the world reads them.

#include "support/designer_data_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct WorldHeaderRecord {
    int32_t version = 220;
    std::string comment = "world";
    int32_t format = 2;
    int32_t poolThousands = 0;
    int32_t poolSize = -1;
    float widthHint = 640.0f;
    float heightHint = 480.0f;
};

class WorldWriter {
public:
    explicit WorldWriter(bool binary) : data_(binary) {}
    bool Binary() const { return data_.Binary(); }

    // The file header: version, comment and format; the rest only in format 2, with no
    // world instance.
    WorldWriter& Header(const WorldHeaderRecord& header = {});
    // A section key; the section's values follow through Data().
    WorldWriter& Key(const std::string& key);
    WorldWriter& End() { return Key("end"); }
    // The values of a section, written as they stand.
    DesignerDataWriter& Data() { return data_; }

    std::vector<uint8_t> Bytes() const { return data_.Bytes(); }

private:
    DesignerDataWriter data_;
};

// The package record name of a world's file and the file names of its two packages.
std::string WorldFileName(const std::string& world);
std::string WorldPackageName(const std::string& folder, const std::string& world);
std::string WorldReferencePackageName(const std::string& folder, const std::string& world);

} // namespace test_support
