#include "support/framework_overlay_case.h"

#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_data_module.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_fields.h"
#include "framework/base/framework_schema.h"
#include "framework/overlays/enrolment_display.h"
#include "framework/overlays/list_sources.h"
#include "framework/overlays/overlay_populators.h"
#include "framework/users/player_overlay.h"
#include "platform/app/platform_startup_record.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/memory.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/message_capture.h"
#include "support/test_world.h"

#include <cstring>
#include <vector>

namespace test_support {
namespace {

using namespace korvex::framework::overlays;
using namespace korvex::framework::overlays::populator;

CQEntityClass* NewRecord(const char* className)
{
    const TypeDescriptor* d = FindFrameworkDataClass(HashName(className));
    if (d == nullptr)
        return nullptr;
    CQEntityClass* e = d->factory(nullptr, alignof(CQEntityClass), uint32_t(sizeof(CQEntityClass) + d->size));
    if (e != nullptr)
        e->InitDefaults(nullptr);
    return e;
}

template <class T>
void Put(CQEntityClass* record, uint32_t key, const T& value)
{
    if (uint8_t* field = FindFrameworkField(record, key))
        std::memcpy(field, &value, sizeof value);
}

// Heap ids as a world file may hold them: the table's, past it, negative, huge.
int32_t RandomHeap(std::mt19937& random)
{
    switch (random() % 4) {
    case 0:
        return int32_t(random() % 23);
    case 1:
        return int32_t(23 + random() % 1000);
    case 2:
        return -int32_t(random() % 100000) - 1;
    default:
        return int32_t(random());
    }
}

// The nodes and records of one case; all go with it.
class CaseScene {
public:
    CaseScene()
    {
        if (FindTypeDescriptor(HashName("Framework_MenuPage"), nullptr) == nullptr) {
            if (FindTypeDescriptor(HashName("CQEntityClass"), nullptr) == nullptr && TypeIndexCapacity() == 0) {
                RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
                clearTypes_ = true;
            }
            RegisterFrameworkTypeModule();
        }
        if (GetFrameworkEventSource(EventSourceUsers) == nullptr) {
            CreateFrameworkEventSources();
            ownsSources_ = true;
        }
    }
    ~CaseScene()
    {
        for (CQBehaviour* behaviour : behaviours_)
            behaviour->instance = nullptr;
        for (CQEntityClass* record : records_)
            record->Release();
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        if (ownsSources_)
            DestroyFrameworkEventSources();
        if (clearTypes_)
            ClearTypeModules();
    }

    CQWorldNode* Node(const char* name)
    {
        CQWorldNode* node = AddPlacedNode(sector);
        node->NameHashField() = name != nullptr ? HashName(name) : 0;
        nodes_.push_back(node);
        return node;
    }
    CQEntityClass* Keep(CQEntityClass* record)
    {
        if (record != nullptr)
            records_.push_back(record);
        return record;
    }
    template <class T>
    T* Attach(T* behaviour, CQEntityClass* record)
    {
        behaviour->node->AddBehaviour(behaviour);
        behaviour->instance = record;
        behaviours_.push_back(behaviour);
        return behaviour;
    }

    ScopedInterpolatorPool pool{64};
    BehaviourFixture fixture{64};
    TestWorld world{"FrameworkOverlayCase"};
    CQSector* sector = world.MakeSector("World", 7);

private:
    std::vector<CQWorldNode*> nodes_;
    std::vector<CQEntityClass*> records_;
    std::vector<CQBehaviour*> behaviours_;
    bool ownsSources_ = false;
    bool clearTypes_ = false;
};

// 's' string row, 't' texture row, 'p' a record of another framework class, '0' no instance.
char RandomRowKind(std::mt19937& random)
{
    static const char kKinds[] = {'s', 't', 'p', '0'};
    return kKinds[random() % 4];
}

std::string RunPopulatorCase(std::mt19937& random, bool strings)
{
    CaseScene scene;
    const uint32_t count = random() % 3 == 0 ? 0u : uint32_t(random() % 12);
    std::vector<char> kinds;
    std::vector<AssetAttributeValue> values;
    COverlayPopulatorWorldNode* populator = strings
                                                ? static_cast<COverlayPopulatorWorldNode*>(
                                                      new COverlayPopulatorStringWorldNode(scene.Node("Populator")))
                                                : new COverlayPopulatorTextureWorldNode(scene.Node("Populator"));
    CQEntityClass* nodeRecord =
        scene.Keep(NewRecord(strings ? "Framework_PopulatorNode_String" : "Framework_PopulatorNode_Texture"));
    Put(nodeRecord, kPopulatorHeapKey, RandomHeap(random));
    scene.Attach(populator, nodeRecord);
    if (count != 0) {
        populator->rows.instances = static_cast<CQEntityClass**>(bkAlloc(
            count * sizeof(CQEntityClass*), &MemoryCategoryTable[kMemCategoryDefault], kAllocKindRaw, 0, nullptr, 0));
        if (populator->rows.instances == nullptr)
            return "no memory for the rows";
        for (uint32_t i = 0; i < count; ++i) {
            const char kind = RandomRowKind(random);
            AssetAttributeValue value{uint32_t(random()), uint32_t(random()) | 1u};
            CQEntityClass* row = nullptr;
            if (kind == 's') {
                row = NewRecord("Framework_OverlayPopulator_String");
                Put(row, kStringRowValueKey, value);
            } else if (kind == 't') {
                row = NewRecord("Framework_OverlayPopulator_Texture");
            } else if (kind == 'p') {
                // Another class whose first field has bytes that would pass for a row's value.
                row = NewRecord("Framework_PlayerOverlay");
                if (row != nullptr)
                    std::memcpy(row->Attributes(), &value, sizeof value);
            }
            populator->rows.instances[populator->rows.count++] = row;
            kinds.push_back(kind);
            values.push_back(value);
        }
    }
    {
        MessageCapture quiet;
        populator->Notify(&scene.world, 9);
        populator->Notify(&scene.world, 9);  // a second load builds again, never twice over
    }
    const char own = strings ? 's' : 't';
    const bool shouldBuild = count != 0 && (kinds[0] == own || kinds[0] == '0');
    const uint32_t built = strings ? (static_cast<COverlayPopulatorStringWorldNode*>(populator)->listSource != nullptr
                                          ? static_cast<COverlayPopulatorStringWorldNode*>(populator)->listSource->Count()
                                          : 0)
                                   : (static_cast<COverlayPopulatorTextureWorldNode*>(populator)->listSource != nullptr
                                          ? static_cast<COverlayPopulatorTextureWorldNode*>(populator)->listSource->Count()
                                          : 0);
    const bool hasSource = strings ? static_cast<COverlayPopulatorStringWorldNode*>(populator)->listSource != nullptr
                                   : static_cast<COverlayPopulatorTextureWorldNode*>(populator)->listSource != nullptr;
    if (hasSource != shouldBuild)
        return shouldBuild ? "no list source from rows it should build" : "a list source from a first row of another class";
    if (!shouldBuild)
        return "";
    if (built != count)
        return "an entry per row was not kept";
    for (uint32_t i = 0; i < count; ++i) {
        if (strings) {
            const StringListEntry& entry = static_cast<COverlayPopulatorStringWorldNode*>(populator)->listSource->EntryAt(i);
            const bool expectValue = kinds[i] == 's';
            if (expectValue && (entry.stringId != values[i].attributeHash || entry.value != values[i].assetHash))
                return "a string row's entry lost its value";
            if (!expectValue && (entry.stringId != 0 || entry.value != 0 || entry.literal != nullptr))
                return "a row of another class was read into an entry";
        } else {
            const TextureListEntry& entry =
                static_cast<COverlayPopulatorTextureWorldNode*>(populator)->listSource->EntryAt(i);
            if (kinds[i] != 't' && (entry.texture != nullptr || entry.displayTexture != nullptr))
                return "a row of another class was read into an entry";
        }
    }
    return "";
}

std::string RunPlayerOverlayCase(std::mt19937& random)
{
    CaseScene scene;
    static const char* const kNames[] = {"Text", "Picture", "Plain", "Table", "Nowhere"};
    CQWorldNode* text = scene.Node("Text");
    scene.Attach(new korvex::overlay::BehaviourStringOverlay(text), nullptr);
    CQWorldNode* picture = scene.Node("Picture");
    scene.Attach(new korvex::overlay::BehaviourTextureOverlay(picture), nullptr);
    CQWorldNode* plain = scene.Node("Plain");
    scene.Attach(new korvex::overlay::BehaviourOverlay(plain), nullptr);
    CQWorldNode* table = scene.Node("Table");
    scene.Attach(new COverlayPopulatorStringWorldNode(table), nullptr);

    CQEntityClass* record = scene.Keep(NewRecord("Framework_PlayerOverlay"));
    const char* pictureName = kNames[random() % 5];
    const char* tagName = kNames[random() % 5];
    Put(record, kPlayerPictureKey, NodeValue{HashName(pictureName), 0, nullptr});
    Put(record, kPlayerTagKey, NodeValue{HashName(tagName), 0, nullptr});
    const int32_t index = random() % 2 == 0 ? int32_t(random() % 8) - 3 : int32_t(random());
    Put(record, kPlayerIndexKey, index);
    Put(record, kPlayerHeapKey, RandomHeap(random));
    auto* player = scene.Attach(new CPlayerOverlay(scene.Node("Player")), record);
    player->Notify(&scene.world, 9);
    for (int frame = 0; frame < 3; ++frame)
        player->OnSectorUpdate();
    player->SetProfile(nullptr, random() % 2 == 0);
    if (player->pictureOverlay != nullptr &&
        !player->pictureOverlay->IsA(korvex::overlay::BehaviourTextureOverlay::GetTypeId()))
        return "the picture overlay is of another class";
    if (player->tagOverlay != nullptr && !player->tagOverlay->IsA(korvex::overlay::BehaviourStringOverlay::GetTypeId()))
        return "the tag overlay is of another class";
    if ((player->pictureOverlay != nullptr) != (std::strcmp(pictureName, "Picture") == 0))
        return "the picture overlay was not taken from the texture overlay's node";
    if ((player->tagOverlay != nullptr) != (std::strcmp(tagName, "Text") == 0))
        return "the tag overlay was not taken from the string overlay's node";
    if (player->playerIndex < CPlayerOverlay::kNoPlayer || (index < 0) != (player->playerIndex == CPlayerOverlay::kNoPlayer))
        return "a negative index is not -1";
    return "";
}

std::string RunEnrolmentCase(std::mt19937& random)
{
    CaseScene scene;
    const PlatformStartupRecord saved = bGetPlatformStartupRecord();
    PlatformStartupRecord startup = saved;
    startup.hciMode = random() % 2 == 0 ? uint32_t(random() % 3) : uint32_t(random());
    bSetPlatformStartupRecord(startup);
    CQEntityClass* record = scene.Keep(NewRecord("Framework_EnrolmentDisplay"));
    Put(record, kEnrolmentAllocationHeapKey, RandomHeap(random));
    auto* display = scene.Attach(new EnrolmentDisplay(scene.Node("Enrolment")), record);
    display->Notify(&scene.world, 9);
    const bool started = startup.hciMode != kHciNotSupported;
    std::string fault;
    if (started != (display->dispatcher != nullptr) || started != ((display->started & EnrolmentDisplay::kStarted) != 0))
        fault = started ? "an HCI mode other than 0 did not start the display" : "HCI mode 0 started the display";
    for (int i = 0; i < 6; ++i) {
        const int32_t value = int32_t(random() % 4) - 1;
        if (random() % 2 == 0)
            SendFrameworkEvent(EventSourcePads, EnrolmentValueMessage(value));
        else
            SendFrameworkEvent(EventSourceSignIn, EnrolmentPairMessage(value, int32_t(random())));
        display->SetDisplayState(int32_t(random() % 5) - 1);
    }
    SendFrameworkEvent(EventSourceSignIn, EnrolmentResubscribeMessage());
    bSetPlatformStartupRecord(saved);
    return fault;
}

} // namespace

FrameworkOverlayCaseResult RunFrameworkOverlayCase(std::mt19937& random)
{
    FrameworkOverlayCaseResult result;
    switch (random() % 4) {
    case 0:
        result.kind = "string populator";
        result.fault = RunPopulatorCase(random, true);
        break;
    case 1:
        result.kind = "texture populator";
        result.fault = RunPopulatorCase(random, false);
        break;
    case 2:
        result.kind = "player overlay";
        result.fault = RunPlayerOverlayCase(random);
        break;
    default:
        result.kind = "enrolment";
        result.fault = RunEnrolmentCase(random);
        break;
    }
    return result;
}

} // namespace test_support
