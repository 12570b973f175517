#pragma once
// Writes designer data in either of its encodings, value by value: binary (a tag byte and a
// little-endian payload per value) or text (whitespace-separated tokens, led by a comment
// line so that a reader starting the stream takes it for text).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

class DesignerDataWriter;

// One stored action of an action list; `values` writes its parameter values after the
// layout hash, `valueCount` of them.
struct StoredActionRecord {
    uint32_t nameHash = 0;
    uint32_t moduleKey = 0;
    int32_t waitFor = -1;
    int32_t delayUnit = 0;  // 1: frames, else milliseconds
    int32_t delay = 0;
    int32_t intervalUnit = 0;
    int32_t interval = 0;
    int32_t repeatCount = 1;
    int32_t forever = 0;
    uint32_t layoutId = 0;
    int32_t valueCount = 0;
    std::function<void(DesignerDataWriter&)> values;
};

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

    // The records of the designer-data reader.
    // An entity-class instance record's head; its `valueCount` values follow.
    DesignerDataWriter& EntityInstance(const std::string& name, int32_t mode, uint32_t creationClass,
                                       uint32_t reference, int32_t valueCount);
    DesignerDataWriter& NoEntityInstance();
    // An action list as a node or attribute stores it: the count, then (when not 0) the list
    // flags and the actions; `namesAsHashes` false writes the older format's extra hash.
    DesignerDataWriter& ActionList(const std::vector<StoredActionRecord>& actions, int32_t listFlags,
                                   bool namesAsHashes = true);
    // A script controller record's head: its kind and whether a controller follows.
    DesignerDataWriter& ScriptControllerHead(int32_t kind, int32_t present);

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
