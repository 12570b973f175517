#include "support/designer_data_writer.h"

#include <cstdio>
#include <cstring>

namespace test_support {

namespace {

constexpr uint8_t kTagInt8 = 0;
constexpr uint8_t kTagUInt8 = 1;
constexpr uint8_t kTagInt16 = 2;
constexpr uint8_t kTagUInt16 = 3;
constexpr uint8_t kTagInt32 = 4;
constexpr uint8_t kTagHash = 5;
constexpr uint8_t kTagFloat = 6;
constexpr uint8_t kTagString = 7;

} // namespace

void DesignerDataWriter::Tagged(uint8_t tag, uint32_t payload, int size)
{
    bytes_.push_back(tag);
    for (int i = 0; i < size; ++i)
        bytes_.push_back(uint8_t(payload >> (8 * i)));
}

void DesignerDataWriter::Token(const std::string& token)
{
    text_ += token;
    text_ += ' ';
}

DesignerDataWriter& DesignerDataWriter::Int8(int8_t value)
{
    binary_ ? Tagged(kTagInt8, uint8_t(value), 1) : Token(std::to_string(value));
    return *this;
}

DesignerDataWriter& DesignerDataWriter::UInt8(uint8_t value)
{
    binary_ ? Tagged(kTagUInt8, value, 1) : Token(std::to_string(value));
    return *this;
}

DesignerDataWriter& DesignerDataWriter::Int16(int16_t value)
{
    binary_ ? Tagged(kTagInt16, uint16_t(value), 2) : Token(std::to_string(value));
    return *this;
}

DesignerDataWriter& DesignerDataWriter::UInt16(uint16_t value)
{
    binary_ ? Tagged(kTagUInt16, value, 2) : Token(std::to_string(value));
    return *this;
}

DesignerDataWriter& DesignerDataWriter::Int(int32_t value)
{
    binary_ ? Tagged(kTagInt32, uint32_t(value), 4) : Token(std::to_string(value));
    return *this;
}

DesignerDataWriter& DesignerDataWriter::Hash(uint32_t value)
{
    if (binary_) {
        Tagged(kTagHash, value, 4);
    } else {
        char text[16];
        std::snprintf(text, sizeof text, "%08x", value);
        Token(text);
    }
    return *this;
}

DesignerDataWriter& DesignerDataWriter::Float(float value)
{
    if (binary_) {
        uint32_t word;
        std::memcpy(&word, &value, sizeof word);
        Tagged(kTagFloat, word, 4);
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", double(value));
        Token(text);
    }
    return *this;
}

DesignerDataWriter& DesignerDataWriter::String(const std::string& value)
{
    if (binary_) {
        bytes_.push_back(kTagString);
        bytes_.insert(bytes_.end(), value.begin(), value.end());
        bytes_.push_back(0);
    } else {
        std::string quoted = "\"";
        for (char c : value) {
            if (c == '"')
                quoted += '\\';
            quoted += c;
        }
        Token(quoted + "\"");
    }
    return *this;
}

DesignerDataWriter& DesignerDataWriter::Raw(const std::string& bytes)
{
    if (binary_)
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    else
        Token(bytes);
    return *this;
}

std::vector<uint8_t> DesignerDataWriter::Bytes() const
{
    if (binary_)
        return bytes_;
    return std::vector<uint8_t>(text_.begin(), text_.end());
}

DesignerDataWriter& DesignerDataWriter::EntityInstance(const std::string& name, int32_t mode, uint32_t creationClass,
                                                       uint32_t reference, int32_t valueCount)
{
    return String(name).Int(mode).Hash(creationClass).Hash(0).Hash(reference).Int(valueCount);
}

DesignerDataWriter& DesignerDataWriter::NoEntityInstance()
{
    return String("<noentclass>");
}

DesignerDataWriter& DesignerDataWriter::ActionList(const std::vector<StoredActionRecord>& actions, int32_t listFlags,
                                                   bool namesAsHashes)
{
    Int(int32_t(actions.size()));
    if (actions.empty())
        return *this;
    Int(listFlags);
    for (const StoredActionRecord& action : actions) {
        Hash(action.nameHash).Hash(action.moduleKey);
        if (!namesAsHashes)
            Hash(0);
        Int(action.waitFor).Int(action.delayUnit).Int(action.delay).Int(action.intervalUnit).Int(action.interval);
        Int(action.repeatCount).Int(action.forever);
        Int(action.valueCount + 1).Hash(action.layoutId);
        if (action.values)
            action.values(*this);
    }
    return *this;
}

DesignerDataWriter& DesignerDataWriter::ScriptControllerHead(int32_t kind, int32_t present)
{
    return Int(kind).Int(present);
}

} // namespace test_support
