#pragma once
// Writes designer data in either of its encodings, value by value: binary (a tag byte and a
// little-endian payload per value) or text (whitespace-separated tokens, led by a comment
// line so that a reader starting the stream takes it for text).

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

class DesignerDataWriter {
public:
    explicit DesignerDataWriter(bool binary) : binary_(binary)
    {
        if (!binary_)
            text_ = "# designer data\n";
    }

    bool Binary() const { return binary_; }

    // Integers with the tag of their width (text: a decimal token either way).
    DesignerDataWriter& Int8(int8_t value);
    DesignerDataWriter& UInt8(uint8_t value);
    DesignerDataWriter& Int16(int16_t value);
    DesignerDataWriter& UInt16(uint16_t value);
    DesignerDataWriter& Int(int32_t value);
    DesignerDataWriter& Hash(uint32_t value);
    DesignerDataWriter& Float(float value);
    // Text: quoted, with inner double quotes escaped.
    DesignerDataWriter& String(const std::string& value);
    // A raw byte (binary) or token (text), for data a writer of the format would not make.
    DesignerDataWriter& Raw(const std::string& bytes);

    std::vector<uint8_t> Bytes() const;
    std::string Text() const { return binary_ ? std::string(bytes_.begin(), bytes_.end()) : text_; }

private:
    void Tagged(uint8_t tag, uint32_t payload, int size);
    void Token(const std::string& token);

    bool binary_;
    std::vector<uint8_t> bytes_;
    std::string text_;
};

} // namespace test_support
