#include "support/online_menu_world.h"

#include "engine/designer/entity_class.h"
#include "engine/registry/property_types.h"
#include "engine/resources/asset_creators.h"
#include "engine/resources/resource.h"
#include "platform/kernel/base/name_hash.h"

#include <functional>
#include <set>
#include "support/package_writer.h"
#include "support/refd_writer.h"
#include "support/world_writer.h"

namespace test_support {

namespace {

// Fields of the online menu classes.
constexpr uint32_t kControllerKey = 0x515a6fdf;
constexpr uint32_t kUpDownKey = 0xc5815c80;
constexpr uint32_t kLeftRightKey = 0x00750a62;
constexpr uint32_t kForwardKey = 0x94462a6f;
constexpr uint32_t kBackKey = 0x76fb03e6;
constexpr uint32_t kInviteKey = 0xa088f7de;
constexpr uint32_t kItemOverlayKey = 0xff8094a5;
constexpr uint32_t kOverlaySetKey = 0x2bf85ff0;
constexpr uint32_t kChannelKey = 0x235b7f1c;
constexpr uint32_t kMainMenuKey = 0x154ca4d6;
constexpr uint32_t kErrorMsgKey = 0xa9311035;
constexpr uint32_t kButton1Key = 0x9c6b64c2;
constexpr uint32_t kOnlineStringsKey = 0x25df27ce;
// The asset's package mode: any package (the table lies in the reference package, which stays).
constexpr int32_t kAnyPackage = 4;


FrameworkNodeRecord StringOverlayNode(const std::string& name, float y, float height)
{
    FrameworkNodeRecord node;
    node.name = name;
    node.kind = "stringoverlay";
    node.allocationFlag = 1;
    node.placed = true;
    node.position[1] = y;
    OverlayRecord overlay;
    overlay.width = 200.0f;
    overlay.height = height;
    node.behaviourData = [overlay](DesignerDataWriter& data) {
        WriteStringOverlayData(data, overlay, StringOverlayRecord{});
    };
    return node;
}

FrameworkNodeRecord OverlaySetNode(const std::string& name)
{
    FrameworkNodeRecord node;
    node.name = name;
    node.kind = "overlayset";
    node.allocationFlag = 1;
    node.behaviourData = [](DesignerDataWriter& data) { WriteOverlaySetData(data, OverlayRecord{}); };
    return node;
}

// A controller of one map with the channels, none of them bound.
FrameworkNodeRecord ControllerNode(const std::string& name, int32_t allPads)
{
    FrameworkNodeRecord node;
    node.name = name;
    node.kind = "controller";
    node.behaviourData = [allPads](DesignerDataWriter& data) {
        // A map per pad needs the any-pad device as the pad.
        constexpr int32_t kAnyPadDevice = 0xe0000;
        data.Int(allPads != 0 ? kAnyPadDevice : 0).Int(allPads).Int(kOnlineMenuWorldChannels);
        for (int c = 0; c < kOnlineMenuWorldChannels; ++c)
            data.String("Channel" + std::to_string(c)).Int(0).Float(0.0f).Float(0.0f).Int(0).Int(0);
        data.Int(0).Int(0).Float(0.0f).Int(0).Int(0).Float(0.0f);
    };
    return node;
}

FrameworkNodeRecord ListNode(const std::string& name, const std::string& behaviourClass, const OnlineMenuWorldPlan& plan)
{
    FrameworkNodeRecord node;
    node.name = name;
    node.kind = "refpoint";
    node.className = behaviourClass;
    node.data.className = "OnlineMenu";
    node.data.values = {
        NodeValueNamed(kControllerKey, "Pad"),
        WordValue(kUpDownKey, kPropInt32, plan.upDown),
        WordValue(kLeftRightKey, kPropInt32, plan.leftRight),
        WordValue(kForwardKey, kPropInt32, plan.forward),
        WordValue(kBackKey, kPropInt32, plan.back),
        WordValue(kInviteKey, kPropInt32, plan.invite),
        NodeValueNamed(kItemOverlayKey, name + "Item"),
        NodeValueNamed(kOverlaySetKey, name + "Frame"),
    };
    return node;
}

FrameworkNodeRecord ButtonNode(const std::string& name, int32_t channel)
{
    FrameworkNodeRecord node;
    node.name = name;
    node.kind = "refpoint";
    node.className = "CQWorldNodeOnlineButton";
    node.data.className = "OnlineButton";
    node.data.values = {
        WordValue(kChannelKey, kPropInt32, channel),
        NodeValueNamed(kItemOverlayKey, name + "Label"),
        NodeValueNamed(kOverlaySetKey, name + "Back"),
    };
    return node;
}

} // namespace

FrameworkWorldRecord OnlineMenuWorld(const OnlineMenuWorldPlan& plan)
{
    FrameworkWorldRecord world;
    world.name = "w_Online";
    for (int s = 0; s < plan.menuSectors; ++s) {
        FrameworkSectorRecord sector;
        sector.name = s == 0 ? "OnlineMenus" : "OnlineMenus" + std::to_string(s + 1);
        sector.data.className = "OnlineMenuSectorSteam";
        // The text table's Asset is stored as {name hash, package mode}, the form a Node value is
        // written in; its class entry below makes it an Asset that is acquired.
        DesignerValue strings;
        strings.key = kOnlineStringsKey;
        strings.type = kPropNode;
        strings.intValue = int32_t(HashName("OnlineStrings"));
        strings.scope = kAnyPackage;
        sector.data.values = {NodeValueNamed(kMainMenuKey, "MainMenu"), NodeValueNamed(kErrorMsgKey, "ErrorMsg"),
                              NodeValueNamed(kButton1Key, "Button1"), strings};
        if (s == 0) {
            sector.nodes.push_back(ControllerNode("Pad", plan.allPads));
            FrameworkNodeRecord mainMenu = ListNode("MainMenu", plan.mainMenuClass, plan);
            mainMenu.children.push_back(ButtonNode("MainMenuSelect", plan.buttonChannel));
            // A child of another class is not a button.
            FrameworkNodeRecord plain;
            plain.name = "MainMenuNote";
            mainMenu.children.push_back(plain);
            sector.nodes.push_back(mainMenu);
            sector.nodes.push_back(ListNode("ErrorMsg", "CQWorldNodeOnlineMenu", plan));
            sector.nodes.push_back(ButtonNode("Button1", plan.back));
            for (const char* list : {"MainMenu", "ErrorMsg"}) {
                sector.nodes.push_back(StringOverlayNode(std::string(list) + "Item", plan.templateY, plan.templateHeight));
                sector.nodes.push_back(OverlaySetNode(std::string(list) + "Frame"));
            }
            for (const char* button : {"MainMenuSelect", "Button1"}) {
                sector.nodes.push_back(StringOverlayNode(std::string(button) + "Label", 0.0f, plan.templateHeight));
                sector.nodes.push_back(OverlaySetNode(std::string(button) + "Back"));
            }
            FrameworkNodeRecord toBack = OverlaySetNode("TOBack");
            sector.nodes.push_back(toBack);
        }
        world.sectors.push_back(sector);
    }
    return world;
}

std::map<std::string, Bytes> OnlineMenuWorldPackages(const OnlineMenuWorldPlan& plan, const std::string& folder)
{
    const FrameworkWorldRecord world = OnlineMenuWorld(plan);
    const std::string prefix = folder.empty() ? std::string() : folder + "\\";
    PackageWriter package;
    package.Add(WorldFileName("w_online"), "STRD", FrameworkWorldFile(world, true));
    std::map<std::string, Bytes> files;
    files[WorldPackageName(prefix, world.name)] = package.Build();
    // One class entry per class, naming the fields its records set; the text table an Asset.
    PackageWriter references;
    std::set<std::string> written;
    const auto add = [&](const DesignerRecord& record) {
        if (record.className.empty() || !written.insert(record.className).second)
            return;
        bool acquires = false;
        for (const DesignerValue& value : record.values)
            acquires = acquires || value.key == kOnlineStringsKey;
        RefdWriter refd(HashName(record.className.c_str()), acquires ? kClassAcquires : 0);
        for (const DesignerValue& value : record.values) {
            if (value.key == kOnlineStringsKey)
                refd.Field(value.key, kPropAsset, 1, kAttrAcquire | kAttrLookupFirst)
                    .Creator(RefdCreator{uint32_t(kResourceTypeStringTable), 0, kAssetTypeStringTable, 0, kAnyPackage});
            else
                refd.Field(value.key, value.type);
        }
        references.Add(record.className, "REFD", refd.Build());
    };
    const std::function<void(const FrameworkNodeRecord&)> addNode = [&](const FrameworkNodeRecord& node) {
        add(node.data);
        for (const FrameworkNodeRecord& child : node.children)
            addNode(child);
    };
    for (const FrameworkSectorRecord& sector : world.sectors) {
        add(sector.data);
        for (const FrameworkNodeRecord& node : sector.nodes)
            addNode(node);
    }
    files[WorldReferencePackageName(prefix, world.name)] = references.Build();
    return files;
}

} // namespace test_support
