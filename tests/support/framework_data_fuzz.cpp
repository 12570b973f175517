#include "support/framework_data_fuzz.h"

#include <cstring>

#include "engine/animation/actor_asset_creators.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/designer/entity_class_resource.h"
#include "engine/registry/data_reader.h"
#include "engine/registry/resource_creator.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"
#include "engine/startup/resource_types.h"
#include "framework/base/framework_data_module.h"
#include "framework/base/framework_schema.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/memory/delayed_free.h"
#include "platform/kernel/memory/heap_backend.h"
#include "support/designer_fuzz.h"
#include "support/entity_class_support.h"
#include "support/guard_page_bytes.h"
#include "support/memory_system.h"
#include "support/package_writer.h"
#include "support/refd_writer.h"

namespace test_support {

namespace {

constexpr int16_t kCountingType = 37;
using Counting = CountingResource<kCountingType>;

bool RefusalReported(const AllocatorMessageCapture& messages)
{
    return messages.Contains("LoadEntityClassResource:") || messages.Contains("AttributeTable::Layout:") ||
           messages.Contains("BuildAttributeTable:");
}

} // namespace

CQResource* FrameworkRecordHandle(const EntityClassResource* record)
{
    auto* handle = new CQGenericResource(kAnyPackage, record->header.nameHash, int16_t(kResourceREFD));
    handle->data = const_cast<bkResource*>(&record->header);
    return handle;
}

FrameworkDataScope::FrameworkDataScope()
{
    EnsureMemorySystem();
    Counting::live = 0;
    CreateAssetCreatorRegistry();
    RegisterEngineAssetCreators();
    RegisterResourceType(kFrameworkDataCountingAsset, Counting::Create);
    RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
    RegisterFrameworkTypeModule();
    bkInitResources();
    InstallResourceTypeHandlers();
    InstallEntityClassResourceHandlers();
}

FrameworkDataScope::~FrameworkDataScope()
{
    RemoveResourceTypeHandlers();
    bkReleaseAllResources();
    bkShutdownResources();
    ClearTypeModules();
    DeleteAssetCreatorRegistry();
}

int FrameworkDataScope::LiveCountingHandles()
{
    return Counting::live;
}

std::vector<uint8_t> RandomFrameworkRecord(std::mt19937& random, uint32_t classIndex)
{
    const FixedSchema& schema = PreparedFrameworkSchema();
    std::vector<uint32_t> chain;
    for (int32_t c = int32_t(classIndex); c >= 0; c = schema.classes[c].base)
        chain.insert(chain.begin(), uint32_t(c));
    const uint32_t classHash = random() % 6 != 0 ? schema.classHashes[classIndex] : uint32_t(random());
    RefdWriter writer(classHash, uint32_t(random() % 8));
    int written = 0;
    for (uint32_t c : chain) {
        const FixedClass& entry = schema.classes[c];
        for (uint32_t f = entry.firstField; f < uint32_t(entry.firstField) + entry.fieldCount && written < 40; ++f) {
            const FixedField& field = schema.fields[f];
            if (random() % 10 == 0)
                continue;
            uint32_t key = field.key;
            auto type = uint8_t(field.typeIndex);
            auto count = uint8_t(field.count);
            switch (random() % 12) {
            case 0:
                key = uint32_t(random());
                break;
            case 1:
                type = uint8_t(random() % kPropertyTypeCount);
                break;
            case 2:
                count = uint8_t(random() % 70);
                break;
            default:
                break;
            }
            const uint8_t bit = type == kPropBitfieldEntry || type == kPropEnumSetEntry ? uint8_t(random() % 32) : 255;
            writer.Field(key, type, count == 0 ? 1 : count, random() % 4 == 0 ? kAttrFlag20 : 0, bit);
            if (type == kPropAsset && random() % 3 != 0) {
                const uint32_t creators[] = {kFrameworkDataCountingAsset, kAssetTypeGeneric, kFrameworkDataUnknownAsset,
                                             kAssetTypeTexture};
                writer.Creator(RefdCreator{uint32_t(random() % 45), 16, creators[random() % 4]});
            }
            ++written;
        }
    }
    if (written == 0 || random() % 5 == 0)
        writer.Field(0x100 + uint32_t(random() % 40), uint8_t(random() % kPropertyTypeCount));
    return writer.Build();
}

void DamageFrameworkRecord(std::mt19937& random, std::vector<uint8_t>& bytes)
{
    DamageBytes(random, bytes, 3, RefdWriter::kEntriesAt);
}

std::string ExerciseFrameworkRecord(std::mt19937& random, const EntityClassResource* record, uint32_t classIndex,
                                    const AllocParams* params)
{
    const bool binary = random() % 2 == 0;
    const std::vector<uint8_t> values = RandomDesignerValues(random, binary, 80, "WiiStrapImages", 90);
    GuardPageBytes guarded(values);
    CQDataReader reader;
    reader.StartStream(guarded.data(), guarded.size());
    if (random() % 2 == 0)
        reader.flags |= CQDataReader::kFlagHashedNames;
    const TypeDescriptor* descriptor = &FrameworkTypeDescriptors()[classIndex];
    CQEntityClass* instance = CreateEntityClassInstance(descriptor, FrameworkRecordHandle(record), 1, params);
    if (instance == nullptr)
        return "no instance of the class was made for a bound record";
    std::string fault;
    // A record that damage left laid out for a smaller class than this one is not bound.
    const bool bindable = FindTypeDescriptorOrBase(record->classHash, nullptr)->size >= descriptor->size;
    if (bindable && instance->resource == nullptr)
        fault = "the instance holds no resource";
    else if (!bindable && instance->resource != nullptr)
        fault = "a record laid out for a smaller class was bound";
    else if (instance->typeHash != PreparedFrameworkSchema().classHashes[classIndex])
        fault = "the instance is of another class";
    instance->Read(&reader);
    if (fault.empty() && reader.cursor > reader.end)
        fault = "the reader went past the designer values";
    instance->ResolveReferences(nullptr, nullptr, 0);
    instance->Activate(nullptr, 3, 4);
    instance->Deactivate();
    instance->Release();
    return fault;
}

struct FrameworkDataFuzz::Heaps {
    PackageTestHeap package;
    ScopedHeap instance{8u << 20, false};
    ScopedHeap value{16u << 20};
};

FrameworkDataFuzz::FrameworkDataFuzz(const std::vector<std::string>& words)
{
    EnsureMemorySystem();
    heaps_ = new Heaps;
    scope_ = new FrameworkDataScope;
    const FixedSchema& schema = PreparedFrameworkSchema();
    for (uint32_t c = 0; c < schema.classCount; ++c) {
        bool wanted = words.empty();
        for (const std::string& word : words)
            wanted = wanted || std::strstr(schema.classes[c].name, word.c_str()) != nullptr;
        if (wanted)
            classes_.push_back(c);
    }
}

FrameworkDataFuzz::~FrameworkDataFuzz()
{
    delete scope_;
    scope_ = nullptr;
    delete heaps_;
    heaps_ = nullptr;
}

std::string FrameworkDataFuzz::Case(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    if (classes_.empty())
        return "no class matches";
    const uint32_t classIndex = classes_[random() % classes_.size()];
    std::vector<uint8_t> bytes = RandomFrameworkRecord(random, classIndex);
    DamageFrameworkRecord(random, bytes);
    *input = bytes;
    const std::string className = PreparedFrameworkSchema().classes[classIndex].name;
    const AllocParams instanceParams{heaps_->instance.get(), "Tests", 0, kAllocTagDefault, kPlaceBySize, nullptr};
    const uint32_t packageBlocks = heaps_->package.LiveBlocks();
    const uint32_t valueBlocks = heaps_->value->blocksUsed;
    const uint32_t instanceBlocks = heaps_->instance->blocksUsed;
    std::string fault;
    bool bound = false;
    AllocatorMessageCapture messages;
    {
        // Everything the binding allocates comes from the value heap, to be counted there; the
        // texts of this case are made outside it.
        RedirectDefaultHeap redirect(heaps_->value.get());
        GuardPageBytes guarded(bytes);
        EntityClassResource* record = MakeEntityClassResource(guarded.data(), guarded.size(), 0xf0f0, PropertyTypes.data());
        if (record != nullptr) {
            bound = true;
            record->header.typeIndex = kResourceREFD;
            fault = ExerciseFrameworkRecord(random, record, classIndex, &instanceParams);
            bkFreeResource(&record->header);
        }
    }
    bkFlushDelayedFrees(1);
    const bool blocksBack = heaps_->instance->blocksUsed == instanceBlocks && heaps_->value->blocksUsed == valueBlocks;
    *outcome = (bound ? "bound " : "refused ") + className;
    if (fault.empty() && !bound && !RefusalReported(messages))
        fault = "a refused record was not reported";
    // Whatever the record said, the instance's writes stayed in its block.
    if (fault.empty() && bkCheckHeap(heaps_->instance.get()) != 1)
        fault = "the instance heap fails its check";
    if (fault.empty() && !blocksBack)
        fault = "the case's instance or value blocks did not return";
    if (fault.empty() && Counting::live != 0)
        fault = std::to_string(Counting::live) + " counting handles are still alive";
    // Every fourth case also goes through a package: the kernel's fix-up answers alike, and the
    // package takes its resource with it.
    if (fault.empty() && random() % 4 == 0) {
        PackageWriter writer;
        writer.Add("framework fields", "REFD", bytes);
        Package* package = nullptr;
        messages.Clear();
        if (LoadPackageImage(writer.Build(), "fuzz.pc", &package) != 0 || package == nullptr)
            return "the package of the record did not load";
        bkFixupPackageResources(package, "PAKLOADED");
        const bkResource* found = bkFindResource(PackedNameHash("framework fields"), kResourceREFD, 0);
        // An empty record is the kernel's to report: no reader is asked to make anything of it.
        if (found == nullptr && !RefusalReported(messages) && !messages.Contains("bkFixupPackageResources:"))
            fault = "the package's record was refused without a message";
        if (found != nullptr && RefusalReported(messages))
            fault = "the package's record was taken and reported refused";
        bkReleasePackage(package, 0);
        if (fault.empty() && bkFindResource(PackedNameHash("framework fields"), kResourceREFD, 0) != nullptr)
            fault = "the record outlived its package";
    }
    if (fault.empty() && heaps_->package.LiveBlocks() != packageBlocks)
        fault = "the case's package blocks did not return";
    return fault;
}

} // namespace test_support
