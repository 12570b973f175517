#include "engine/overlays/splash_screen.h"

#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/data_reader.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource_manager.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "display/draw/image_resources.h"
#include "display/resources/full_screen_image.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kDummyName[] = "dummy";
// The first update stage runs every frame; the splash records no render commands.
constexpr uint32_t kSplashRequests = 0x84;
constexpr uint32_t kSubmitRenderRequest = 0x40;
// The text holder's update callback, which does nothing of its own.
constexpr uint32_t kTextHolderRequests = 0x48;
constexpr uint32_t kTextHolderUpdate = 0x8;
constexpr int kRegisterShared = 0;
constexpr int kRegisterFindExisting = 1;
constexpr int kCentred = -1;
constexpr uint32_t kTextKey = 0xdace19da;  // m_text

} // namespace

CQBehaviourSplashScreen::CQBehaviourSplashScreen(CQWorldNode* owner)
    : CQBehaviour(owner, kBehaviourKindSplashScreen), splash(0, kDummyName)
{
    SetCallbackFlags(kSplashRequests, kSplashRequests | kSubmitRenderRequest, 0, 0, 0);
}

CQBehaviourSplashScreen::~CQBehaviourSplashScreen()
{
    // The handle lives in the behaviour: the manager must not keep it past the behaviour.
    if (g_resourceManager != nullptr)
        g_resourceManager->UnregisterResource(&splash);
}

uint32_t CQBehaviourSplashScreen::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourSplashScreen::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

void CQBehaviourSplashScreen::NameHandle(uint32_t nameHash)
{
    splash.SetNameHash(nameHash, 1);
}

void CQBehaviourSplashScreen::ReadData(CQMode_World* world)
{
    CQDataReader& reader = world->reader;
    if (node != nullptr)
        NameHandle(node->NameHash());
    NameHandle(reader.ReadHash());
    splashPackage = reader.ReadInt();
    drawMode = reader.ReadInt();
    for (uint8_t& byte : tint)
        byte = uint8_t(reader.ReadInt());
}

void CQBehaviourSplashScreen::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    CQBehaviour::Activate(world, firstPackage, sectorPackage);
    CQResource::Register(&splash, firstPackage, uint32_t(sectorPackage), splashPackage, kRegisterShared,
                         kRegisterFindExisting);
}

void CQBehaviourSplashScreen::Deactivate()
{
    if (g_resourceManager != nullptr)
        g_resourceManager->UnregisterResource(&splash);
}

void CQBehaviourSplashScreen::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* toNode,
                                     const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, toNode, params);
    if (target == nullptr || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<CQBehaviourSplashScreen*>(target);
    if (node != nullptr)
        copy->NameHandle(node->NameHash());
    copy->splashPackage = splashPackage;
    std::memcpy(copy->tint, tint, sizeof tint);
}

void CQBehaviourSplashScreen::ReadEntityData(const NodeCreationRecord* base, int flag)
{
    CQBehaviour::ReadEntityData(base, flag);
    if (base == nullptr)
        return;
    const auto& record = *static_cast<const SplashCreationRecord*>(base);
    if (node != nullptr)
        NameHandle(node->NameHash());
    NameHandle(record.splashHash);
    splashPackage = record.packageSelector;
    drawMode = record.drawMode;
    std::memcpy(tint, record.tint, sizeof tint);
}

void CQBehaviourSplashScreen::DrawStage0(void* /*view*/)
{
    const bdSplash* image = Image();
    if (image == nullptr)
        return;
    // The splash record's tiles as the full-screen drawing reads them.
    bdTiledImage tiles{};
    tiles.width = image->imageWidth;
    tiles.height = image->imageHeight;
    tiles.tileWidth = image->tileWidth;
    tiles.tileHeight = image->tileHeight;
    tiles.textureCount = uint32_t(std::clamp(image->count, 0, kSplashMaxTextures));
    tiles.textures = const_cast<bdTexture**>(image->textures);
    bdDrawFullScreenImage(&tiles, kCentred, kCentred, drawMode, tint[0], tint[1], tint[2], tint[3]);
}

CQBehaviourTextHolderRefPoint::CQBehaviourTextHolderRefPoint(CQWorldNode* owner) : CQBehaviourRefPoint(owner)
{
    static_assert(sizeof(wchar_t) == 2, "the held text is 16-bit");
    SetCallbackFlags(kTextHolderRequests, kTextHolderRequests, 0, 0, 0);
}

uint32_t CQBehaviourTextHolderRefPoint::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourTextHolderRefPoint::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourRefPoint::IsA(typeId);
}

int CQBehaviourTextHolderRefPoint::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourRefPoint::Notify(world, stage);
    if (node == nullptr || node->IsNone())
        return result;
    const bool enabled = (node->Flags() & kNodeEnabled) != 0;
    SetCallbackFlags(enabled ? kTextHolderUpdate : 0, kTextHolderUpdate, 0, 0, 0);
    node->Show(enabled ? 1 : 0, 0);
    static const uint32_t dataClass = HashName(kDataClassName);
    // The node's record, whether the behaviour holds it or the node alone does.
    CQEntityClass* data = GetEntityInstance(true);
    const int32_t at = EngineCatalogueFieldOffset(dataClass, kTextKey, kNativePointerWidth);
    if (data == nullptr || !data->IsKindOf(dataClass) || at < 0) {
        text[0] = 0;
        return result;
    }
    // The stored text is bounded by its field, whether or not it ends inside it.
    char narrow[kTextHolderLength] = {};
    std::memcpy(narrow, data->Attributes() + at, kTextHolderLength - 1);
    bkNarrowToWideN(text, narrow, kTextHolderLength);
    text[kTextHolderLength - 1] = 0;
    return result;
}
