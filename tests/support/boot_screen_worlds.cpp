#include "support/boot_screen_worlds.h"

#include "engine/registry/property_types.h"
#include "framework/modes/boot_load_states.h"
#include "framework/modes/boot_system.h"
#include "support/world_writer.h"

#include <utility>
#include <vector>

namespace test_support {
namespace {

constexpr float kScreenSeconds = 0.5f;

FrameworkNodeRecord NodeOf(const std::string& name, const std::string& kind, const std::string& className = {})
{
    FrameworkNodeRecord node;
    node.name = name;
    node.kind = kind;
    node.className = className;
    return node;
}

// A texture overlay filling a 640 by 480 screen, with no texture of its own: the screens set
// the picture they show.
FrameworkNodeRecord FullScreenOverlay(const std::string& name)
{
    FrameworkNodeRecord node = NodeOf(name, "textureoverlay");
    OverlayRecord overlay;
    overlay.width = 640.0f;
    overlay.height = 480.0f;
    node.behaviourData = [overlay](DesignerDataWriter& data) {
        WriteTextureOverlayData(data, overlay, TextureOverlayRecord{});
    };
    return node;
}

FrameworkNodeRecord ScreenNode(const std::string& name, const char* dataClass, const char* screenClass,
                               std::vector<DesignerValue> values)
{
    FrameworkNodeRecord node = NodeOf(name, "refpoint", screenClass);
    // The screens' classes are registered as render nodes.
    node.allocationFlag = 1;
    node.data.className = dataClass;
    node.data.values = std::move(values);
    return node;
}

FrameworkSectorRecord SectorOf(const std::string& name, const char* dataClass, std::vector<DesignerValue> values,
                               std::vector<FrameworkNodeRecord> nodes)
{
    FrameworkSectorRecord sector;
    sector.name = name;
    sector.data.className = dataClass;
    sector.data.values = std::move(values);
    sector.nodes = std::move(nodes);
    return sector;
}

// Both ident records set the same fields in the same order: the reference package names the
// fields of a class once.
FrameworkSectorRecord IdentSector(const std::string& name, int32_t identifier, bool video, const std::string& file,
                                  bool withOverlay)
{
    return SectorOf(name, "Framework_BootSector_Ident",
                    {WordValue(kBootIdentIdentifierKey, kPropEnum, identifier),
                     WordValue(kBootIdentIsVideoKey, kPropByteBool, video ? 1 : 0),
                     NodeValueNamed(kBootIdentOverlayKey, "VideoOverlay"), TextValue(kBootIdentVideoFileKey, file),
                     FloatValue(kBootIdentDisplayTimeKey, kScreenSeconds)},
                    video && withOverlay ? std::vector<FrameworkNodeRecord>{FullScreenOverlay("VideoOverlay")}
                          : std::vector<FrameworkNodeRecord>{});
}

} // namespace

FrameworkWorldRecord BootLoadWorldWithScreens(bool withFade, bool withOverlays)
{
    FrameworkWorldRecord boot = BootLoadWorld();
    if (withFade) {
        boot.sectors[0].data.values.push_back(NodeValueNamed(kBootLoadFadeReferenceKey, "Fade"));
        FrameworkNodeRecord fade = NodeOf("Fade", "overlayset");
        fade.allocationFlag = 1;
        boot.sectors[0].nodes.push_back(fade);
    }
    boot.sectors[0].nodes.push_back(
        ScreenNode("Idents", "Framework_BootState_Idents", "korvex::framework::boot::BootLoadState_Idents", {}));
    boot.sectors[0].nodes.push_back(ScreenNode(
        "Static", "Framework_BootState_Static", "korvex::framework::boot::BootLoadState_Static",
        {WordValue(kBootStaticIdentifierKey, kPropEnum, kBootStaticIdentifier), NodeValueNamed(kBootScreenSectorKey, "Still"),
         FloatValue(kBootStaticDisplayTimeKey, kScreenSeconds)}));
    boot.sectors[0].nodes.push_back(ScreenNode(
        "Warning", "Framework_BootState_StrapsWarning", "korvex::framework::boot::BootLoadState_StrapsWarning",
        {WordValue(kBootStateBuildsStackKey, kPropByteBool, 1), NodeValueNamed(kBootScreenSectorKey, "Warnings")}));
    boot.sectors.push_back(IdentSector("IdentVideo", kBootVideoIdentifier, true, kBootVideoFile, withOverlays));
    boot.sectors.push_back(IdentSector("IdentStill", kBootStillIdentifier, false, "", withOverlays));
    boot.sectors.push_back(SectorOf("Still", "", {}, {}));
    boot.sectors.push_back(SectorOf("Warnings", "", {}, {}));
    if (withOverlays)
        boot.sectors.back().nodes.push_back(FullScreenOverlay("Image"));
    return boot;
}

} // namespace test_support
