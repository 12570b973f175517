#include "support/model_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/name_hash.h"

namespace test_support {
namespace {

constexpr uint32_t kModelMagic = 0x4C444D54;  // "TMDL"

void PutFloat(Bytes& bytes, float value)
{
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    bkWriteF32(bytes.data(), at, value);
}

void PutWord(Bytes& bytes, uint32_t value)
{
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    PutU32(bytes, at, value);
}

// Reads the record's words in order; any read past the end makes the record bad.
struct Reader {
    const uint8_t* data;
    uint32_t size;
    uint32_t at = 0;
    bool bad = false;

    uint32_t Word()
    {
        if (at + 4 > size) {
            bad = true;
            return 0;
        }
        const uint32_t value = bkReadU32(data, at);
        at += 4;
        return value;
    }
    float Float() { return std::bit_cast<float>(Word()); }
};

int ReleaseTestRecord(bkResource*)
{
    return 1;
}

bkResource* FixupPlainRecord(Package*, const char*, uint32_t, int*, void*, uint32_t)
{
    return bkAllocateResource(sizeof(bkResource));
}

} // namespace

Bytes BuildModelRecord(const ModelDescription& description)
{
    Bytes bytes;
    PutWord(bytes, kModelMagic);
    PutWord(bytes, uint32_t(description.name.size()));
    bytes.insert(bytes.end(), description.name.begin(), description.name.end());
    PutWord(bytes, description.flags);
    PutWord(bytes, uint32_t(description.streams));
    PutFloat(bytes, description.radius);
    for (float value : {description.boxMin.x, description.boxMin.y, description.boxMin.z, description.boxMax.x, description.boxMax.y, description.boxMax.z})
        PutFloat(bytes, value);
    PutFloat(bytes, description.fullSize);
    PutFloat(bytes, description.fadeStartSize);
    PutFloat(bytes, description.levelRatio);
    PutWord(bytes, uint32_t(description.levelCount));
    PutFloat(bytes, description.nearFade);
    PutFloat(bytes, description.farFade);
    PutWord(bytes, uint32_t(description.nodes.size()));
    for (const std::string& node : description.nodes) {
        PutWord(bytes, uint32_t(node.size()));
        bytes.insert(bytes.end(), node.begin(), node.end());
    }
    PutWord(bytes, uint32_t(description.materials.size()));
    for (uint32_t flags : description.materials)
        PutWord(bytes, flags);
    PutWord(bytes, uint32_t(description.animations.size()));
    for (const ModelDescription::Animation& animation : description.animations) {
        PutWord(bytes, HashName(animation.name.c_str()));
        PutWord(bytes, uint32_t(animation.firstFrame));
        PutWord(bytes, uint32_t(animation.lastFrame));
        PutFloat(bytes, animation.rate);
        PutWord(bytes, animation.group.empty() ? 0 : HashName(animation.group.c_str()));
        PutWord(bytes, uint32_t(animation.index) | uint32_t(animation.count) << 8);
    }
    return bytes;
}

bkResource* FixupTestModel(Package*, const char*, uint32_t, int*, void* data, uint32_t dataSize)
{
    Reader reader{static_cast<const uint8_t*>(data), dataSize};
    if (reader.Word() != kModelMagic)
        return nullptr;
    auto* model = reinterpret_cast<TestModel*>(bkAllocateResource(sizeof(TestModel)));
    if (model == nullptr)
        return nullptr;
    const uint32_t nameLength = reader.Word();
    if (nameLength >= uint32_t(kTestModelNodeName) || reader.at + nameLength > dataSize) {
        bkFreeResource(&model->base);
        return nullptr;
    }
    std::memcpy(model->name, reader.data + reader.at, nameLength);
    reader.at += nameLength;
    ModelInfo& info = model->info;
    info.flags = reader.Word();
    info.streamCount = int32_t(reader.Word());
    info.radius = reader.Float();
    info.boxMin = {reader.Float(), reader.Float(), reader.Float(), 1.0f};
    info.boxMax = {reader.Float(), reader.Float(), reader.Float(), 1.0f};
    info.fullSize = reader.Float();
    info.fadeStartSize = reader.Float();
    info.fadeFactor = info.fullSize != info.fadeStartSize ? 1.0f / (info.fullSize - info.fadeStartSize) : 0.0f;
    info.levelRatio = reader.Float();
    info.levelCount = int32_t(reader.Word());
    info.nearFade = reader.Float();
    info.farFade = reader.Float();
    const uint32_t nodes = reader.Word();
    for (uint32_t i = 0; i < nodes && !reader.bad; ++i) {
        const uint32_t length = reader.Word();
        if (i >= uint32_t(kTestModelNodes) || length >= uint32_t(kTestModelNodeName) || reader.at + length > dataSize) {
            reader.bad = true;
            break;
        }
        std::memcpy(model->nodeNames[i], reader.data + reader.at, length);
        model->nodeKeys[i] = HashName(model->nodeNames[i]);
        reader.at += length;
    }
    info.nodeCount = int32_t(nodes);
    const uint32_t materials = reader.Word();
    for (uint32_t i = 0; i < materials && i < uint32_t(kTestModelMaterials); ++i)
        model->materialFlags[i] = reader.Word();
    model->materialCount = int32_t(std::min<uint32_t>(materials, kTestModelMaterials));
    const uint32_t animations = reader.Word();
    for (uint32_t i = 0; i < animations && i < uint32_t(kTestModelAnimations); ++i) {
        AnimationEntry& entry = model->animations[i];
        entry.record = &model->animationTokens[i];
        entry.source = reader.Word();
        entry.firstFrame = int32_t(reader.Word());
        entry.lastFrame = int32_t(reader.Word());
        entry.rate = reader.Float();
        entry.groupKey = reader.Word();
        const uint32_t variant = reader.Word();
        entry.variantIndex = uint8_t(variant & 0xff);
        entry.variantCount = uint8_t(variant >> 8);
    }
    info.animationCount = int32_t(std::min<uint32_t>(animations, kTestModelAnimations));
    if (reader.bad || materials > uint32_t(kTestModelMaterials) || animations > uint32_t(kTestModelAnimations)) {
        bkFreeResource(&model->base);
        return nullptr;
    }
    return &model->base;
}

void InstallModelHandlers()
{
    bkSetResourceFixup(kResourceACTR, FixupTestModel);
    bkSetResourceRelease(kResourceACTR, ReleaseTestRecord);
    bkSetResourceFixup(kResourceANMT, FixupPlainRecord);
    bkSetResourceRelease(kResourceANMT, ReleaseTestRecord);
    bkSetResourceFixup(kResourceVTXB, FixupPlainRecord);
    bkSetResourceRelease(kResourceVTXB, ReleaseTestRecord);
}

void RemoveModelHandlers()
{
    for (int type : {kResourceACTR, kResourceANMT, kResourceVTXB}) {
        bkSetResourceFixup(type, nullptr);
        bkSetResourceRelease(type, nullptr);
    }
}

ModelShelf::~ModelShelf()
{
    for (bkResource* resource : added_)
        bkReleaseResource(resource);
}

const TestModel* ModelShelf::Add(const ModelDescription& description)
{
    Bytes bytes = BuildModelRecord(description);
    bkResource* resource = FixupTestModel(nullptr, nullptr, 0, nullptr, bytes.data(), uint32_t(bytes.size()));
    if (resource == nullptr)
        return nullptr;
    resource->nameHash = HashName(description.name.c_str());
    resource->typeIndex = uint8_t(kResourceACTR);
    resource->language = uint8_t(description.language);
    bkAddResource(resource);
    added_.push_back(resource);
    return reinterpret_cast<const TestModel*>(resource);
}

const bkResource* ModelShelf::AddRecord(uint32_t nameHash, int typeIndex, int language)
{
    bkResource* resource = bkAllocateResource(sizeof(bkResource));
    if (resource == nullptr)
        return nullptr;
    resource->nameHash = nameHash;
    resource->typeIndex = uint8_t(typeIndex);
    resource->language = uint8_t(language);
    bkAddResource(resource);
    added_.push_back(resource);
    return resource;
}

void ModelShelf::Remove(const void* resource)
{
    auto found = std::find(added_.begin(), added_.end(), resource);
    if (found == added_.end())
        return;
    bkResource* record = *found;
    added_.erase(found);
    bkReleaseResource(record);
}

} // namespace test_support
