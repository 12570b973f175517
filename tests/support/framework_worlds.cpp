#include "support/framework_worlds.h"

#include "engine/registry/property_types.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "maths/dispatcher.h"
#include "platform/kernel/base/name_hash.h"
#include "support/refd_writer.h"
#include "support/world_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

namespace test_support {
namespace {

// Each record has an instance of its own rather than its class's shared one.
constexpr int32_t kNewInstance = 1;
// The buffer of a String field whose value gives no size.
constexpr int32_t kStringSize = 32;

std::string ResourceOf(const DesignerRecord& record)
{
    return record.resourceName.empty() ? record.className : record.resourceName;
}

std::function<void(DesignerDataWriter&)> InstanceWriter(const DesignerRecord& record)
{
    if (record.className.empty())
        return {};
    return [record](DesignerDataWriter& data) {
        data.EntityInstance(record.className, kNewInstance, 0, PackedNameHash(ResourceOf(record)),
                            int32_t(record.values.size()));
        for (const DesignerValue& value : record.values) {
            if (value.type == kPropFloat)
                data.Float(value.floatValue);
            else if (value.type == kPropNode)
                data.Hash(uint32_t(value.intValue)).Int(value.scope);
            else if (value.type == kPropAssetAttribute)
                data.Hash(uint32_t(value.intValue)).Hash(uint32_t(value.scope));
            else if (value.type == kPropUInt8)
                data.UInt8(uint8_t(value.intValue));
            else if (value.type == kPropString)
                data.String(value.text);
            else if (value.type == kPropActionList)
                data.ActionList(value.actions, 0);
            else
                data.Int(value.intValue);
        }
    };
}

NodeRecord ToNode(const FrameworkNodeRecord& node)
{
    NodeRecord out;
    out.kind = node.kind;
    out.name = node.name;
    out.instance = InstanceWriter(node.data);
    out.behaviourData = node.behaviourData;
    out.allocationFlag = node.allocationFlag;
    out.className = node.className;
    if (node.placed) {
        out.transformKind = 1;
        for (int axis = 0; axis < 3; ++axis)
            out.position[axis] = node.position[axis];
    }
    for (const FrameworkNodeRecord& child : node.children)
        out.children.push_back(ToNode(child));
    return out;
}

// Every record of the world, sectors first, then their nodes depth first.
void CollectRecords(const FrameworkNodeRecord& node, std::vector<const DesignerRecord*>* out)
{
    out->push_back(&node.data);
    for (const FrameworkNodeRecord& child : node.children)
        CollectRecords(child, out);
}

std::vector<const DesignerRecord*> RecordsOf(const FrameworkWorldRecord& world)
{
    std::vector<const DesignerRecord*> out;
    for (const FrameworkSectorRecord& sector : world.sectors) {
        out.push_back(&sector.data);
        for (const FrameworkNodeRecord& node : sector.nodes)
            CollectRecords(node, &out);
    }
    return out;
}

FrameworkWorldRecord SimpleWorld(const std::string& name, const std::string& settingsClass)
{
    FrameworkWorldRecord world;
    world.name = name;
    FrameworkSectorRecord sector;
    sector.data.className = settingsClass;
    world.sectors.push_back(sector);
    return world;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

FrameworkWorldRecord BootLoadWorld()
{
    FrameworkWorldRecord world = SimpleWorld("w_BootLoad", "Framework_BootLoad_Mode");
    for (const char* name : {"ProjectSettings", "DefaultSettings", "DebugSettings"}) {
        FrameworkNodeRecord node;
        node.name = name;
        node.data.className = std::string("Framework_") + name;
        world.sectors[0].nodes.push_back(node);
    }
    return world;
}

FrameworkWorldRecord GlobalWorld()
{
    return SimpleWorld("w_Global", "Framework_Global_Mode");
}

FrameworkWorldRecord MenuWorld()
{
    return SimpleWorld("w_Menu", "Framework_Menu_Mode");
}

FrameworkWorldRecord TransitionWorld()
{
    return SimpleWorld("w_Transition", "Framework_Transition_Mode");
}

FrameworkWorldRecord FrontEndWorld()
{
    return SimpleWorld("w_FrontEnd", "Framework_FrontEnd_Mode");
}

FrameworkWorldRecord GameLevelWorld()
{
    return SimpleWorld("w_GameLevel", "Framework_GameLevel_Mode");
}

FrameworkWorldRecord GameCommonWorld()
{
    return SimpleWorld("w_GameCommon", "Framework_Game_Mode");
}

DesignerValue NodeValueNamed(uint32_t key, const std::string& nodeName)
{
    DesignerValue value;
    value.key = key;
    value.type = kPropNode;
    value.intValue = int32_t(HashName(nodeName.c_str()));
    return value;
}

DesignerValue WordValue(uint32_t key, uint8_t type, int32_t value)
{
    DesignerValue out;
    out.key = key;
    out.type = type;
    out.intValue = value;
    return out;
}

DesignerValue FloatValue(uint32_t key, float value)
{
    DesignerValue out;
    out.key = key;
    out.type = kPropFloat;
    out.floatValue = value;
    return out;
}

DesignerValue TextValue(uint32_t key, const std::string& text)
{
    DesignerValue out;
    out.key = key;
    out.type = kPropString;
    out.text = text;
    return out;
}

FrameworkWorldRecord GlobalWorldWithScreen(bool overlayFade, bool reporter)
{
    constexpr uint32_t kFullScreenFade = 0xeabf103e;  // m_FullScreenFade
    constexpr uint32_t kOverlayFade = 0x9054c742;     // m_OverlayFade
    constexpr uint32_t kTemplate = 0xb33a264f;        // m_TemplateString
    constexpr uint32_t kBackground = 0x5493cb7f;      // m_Background
    FrameworkWorldRecord world = GlobalWorld();
    FrameworkNodeRecord screen;
    screen.name = "ScreenRender";
    screen.data.className = "Framework_ScreenRender_Properties";
    screen.data.values.push_back(NodeValueNamed(kFullScreenFade, "FullFade"));
    if (overlayFade)
        screen.data.values.push_back(NodeValueNamed(kOverlayFade, "OverlayFade"));
    if (reporter) {
        FrameworkNodeRecord node;
        node.name = "Reporter";
        node.kind = "containeroverlay";
        node.className = "korvex::framework::overlays::CStateReporter";
        node.behaviourData = [](DesignerDataWriter& data) { WriteOverlayData(data, OverlayRecord{}); };
        node.data.className = "Framework_StateReporter";
        node.data.values.push_back(NodeValueNamed(kTemplate, "LineTemplate"));
        node.data.values.push_back(NodeValueNamed(kBackground, "Background"));
        screen.children.push_back(node);
    }
    std::vector<FrameworkNodeRecord>& nodes = world.sectors[0].nodes;
    nodes.push_back(screen);
    for (const char* name : {"FullFade", "OverlayFade"}) {
        FrameworkNodeRecord fade;
        fade.name = name;
        fade.kind = "overlayset";
        fade.allocationFlag = 1;
        nodes.push_back(fade);
    }
    FrameworkNodeRecord line;
    line.name = "LineTemplate";
    line.kind = "stringoverlay";
    nodes.push_back(line);
    FrameworkNodeRecord background;
    background.name = "Background";
    background.kind = "containeroverlay";
    nodes.push_back(background);
    return world;
}

std::vector<FrameworkWorldRecord> StandardFrameworkWorlds()
{
    return {BootLoadWorld(),  GlobalWorld(),    MenuWorld(),      TransitionWorld(),
            FrontEndWorld(),  GameLevelWorld(), GameCommonWorld()};
}

FrameworkNodeRecord BootStateNode(const std::string& name, bool buildsStack, const std::string& kind,
                                  std::function<void(DesignerDataWriter&)> behaviourData)
{
    FrameworkNodeRecord node;
    node.name = name;
    node.kind = kind;
    node.behaviourData = std::move(behaviourData);
    node.data.className = "Framework_BootState";
    DesignerValue flag;
    flag.key = kBootStateBuildsStackKey;
    flag.type = kPropByteBool;
    flag.intValue = buildsStack ? 1 : 0;
    node.data.values.push_back(flag);
    return node;
}

Bytes FrameworkWorldFile(const FrameworkWorldRecord& world, bool binary)
{
    WorldWriter writer(binary);
    writer.Header().World({});
    for (const FrameworkSectorRecord& sector : world.sectors) {
        SectorRecord out;
        out.name = sector.name;
        out.instance = InstanceWriter(sector.data);
        for (const FrameworkNodeRecord& node : sector.nodes)
            out.nodes.push_back(ToNode(node));
        writer.Sector(out);
    }
    writer.End();
    return writer.Bytes();
}

Bytes FrameworkReferencePackage(const FrameworkWorldRecord& world)
{
    // One resource per name; two records of one resource must name the same fields.
    std::set<std::string> written;
    PackageWriter package;
    for (const DesignerRecord* record : RecordsOf(world)) {
        if (record->className.empty() || !written.insert(ResourceOf(*record)).second)
            continue;
        RefdWriter refd(HashName(record->className.c_str()), 0);
        for (const DesignerValue& value : record->values) {
            const bool text = value.type == kPropString;
            refd.Field(value.key, value.type, text ? uint8_t(value.intValue > 0 ? value.intValue : kStringSize) : 1);
        }
        package.Add(ResourceOf(*record), "REFD", refd.Build());
    }
    if (world.referencePackageResources)
        world.referencePackageResources(package);
    return package.Build();
}

std::map<std::string, Bytes> FrameworkWorldPackages(const std::vector<FrameworkWorldRecord>& worlds,
                                                    const std::string& folder, bool binary)
{
    const std::string prefix = folder.empty() ? std::string() : folder + "\\";
    std::map<std::string, Bytes> files;
    for (const FrameworkWorldRecord& world : worlds) {
        PackageWriter package;
        package.Add(WorldFileName(Lower(world.name)), "STRD", FrameworkWorldFile(world, binary));
        files[WorldPackageName(prefix, world.name)] = package.Build();
        files[WorldReferencePackageName(prefix, world.name)] = FrameworkReferencePackage(world);
    }
    return files;
}

bool WriteFrameworkWorldPackages(const std::vector<FrameworkWorldRecord>& worlds, const std::string& directory,
                                 bool binary)
{
    for (const auto& [name, bytes] : FrameworkWorldPackages(worlds, "", binary)) {
        const bool separated = !directory.empty() && (directory.back() == '\\' || directory.back() == '/');
        const std::string path = directory + (separated ? "" : "\\") + name + ".pc";
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            return false;
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (std::fclose(file) != 0 || !written)
            return false;
    }
    return true;
}

TransitionCoverResponder::TransitionCoverResponder()
    : listener_(std::make_unique<CMessageDispatcher>(1, nullptr, 0))
{
    listener_->AddHandler(TransitionRequestMessage::TypeId(), &OnRequest, this);
}

TransitionCoverResponder::~TransitionCoverResponder()
{
    Detach();
}

bool TransitionCoverResponder::Attach()
{
    return AddFrameworkEventListener(EventSourceTransitions, listener_.get(), 0);
}

void TransitionCoverResponder::Detach()
{
    RemoveFrameworkEventListener(EventSourceTransitions, listener_.get());
}

void TransitionCoverResponder::OnRequest(const Delegate* message, void* context)
{
    auto* self = static_cast<TransitionCoverResponder*>(context);
    self->requests_.push_back(static_cast<const TransitionRequestMessage*>(message)->kind);
    SendFrameworkEvent(EventSourceTransitions, TransitionCoveredMessage(nullptr));
}

} // namespace test_support

namespace test_support {

std::function<void(DesignerDataWriter&)> DesignerRecordWriter(const DesignerRecord& record)
{
    return InstanceWriter(record);
}

} // namespace test_support
