#include "engine/online/modes/online_modes.h"

#include "engine/core/mode_stack.h"
#include "engine/core/settings.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "engine/features/feature_nodes.h"
#include "engine/online/leaderboards/online_leaderboards.h"
#include "engine/online/leaderboards/online_leaderboards_destroy.h"
#include "engine/online/modes/online_menu_nodes.h"
#include "engine/online/session/online_layer.h"
#include "engine/online/session/online_session_machine.h"
#include "engine/registry/class_factories.h"
#include "engine/registry/class_registry.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/resource.h"
#include "engine/resources/string_table_data.h"
#include "engine/world/behaviour.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "platform/app/platform_startup_record.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"

#include <new>

namespace {

CQMode_Online* g_currentOnlineMode = nullptr;
CQMode_PCOnline* g_pcOnlineMode = nullptr;

int RegisterBoards(uint32_t count, const OnlineLeaderboardSpec* entries)
{
    return OnlineLeaderboards_Register(count, entries) ? 1 : 0;
}

int BeginBoardUpload()
{
    return OnlineLeaderboards_BeginUploadSession() ? 1 : 0;
}

OnlineModeLeaderboardCalls g_leaderboards{&OnlineLeaderboards_Destroy, &OnlineLeaderboards_SetScore, &RegisterBoards,
                                          &BeginBoardUpload};

constexpr char kOnlineWorldSetting[] = "onlineWorld";
constexpr char kOnlineWorldShort[] = "olw";
constexpr char kOnlineWorldDefault[] = "w_Online";
constexpr char kOnlinePathSetting[] = "onlinePath";
constexpr char kOnlinePathShort[] = "olp";
constexpr char kOnlinePathDefault[] = "packages";
constexpr char kToBackNode[] = "TOBack";
constexpr int32_t kRenderOrder = 72;
constexpr int32_t kOpenMatchMenuState = 29;
constexpr int32_t kOpenMatchMenuMode = 3;
// Callback bits the online mode asks for and the ones it withholds from the modes after it.
constexpr uint32_t kOnlineModeCallbacks = kModeKindBit(kModeCallbackRender) | kModeKindBit(kModeCallbackUpdate) |
                                          kModeKindBit(kModeCallbackInput);
constexpr uint32_t kOnlineModeNotExclusive = kModeKindBit(kModeCallbackInput) | kModeKindBit(kModeCallbackRender);
constexpr uint32_t kPCOnlineCallbacks = kModeKindBit(kModeCallbackPostUpdate) | kModeKindBit(kModeCallbackRender);
constexpr uint32_t kRenderBit = kModeKindBit(kModeCallbackRender);

// The menu sector's designer fields in their order, with the menu node each becomes (-1: the
// field is kept but binds nothing).
struct SectorReference {
    uint32_t key;
    int node;
};
constexpr SectorReference kSectorReferences[] = {
    {0x154ca4d6, 1},  {0x0e50f857, 11}, {0x21239fff, 12}, {0x2b04e830, 4},  {0x50c7c2fd, 6},  {0xcd343d6f, 7},
    {0xfcec813a, 8},  {0xa9311035, 2},  {0x6f175036, 3},  {0x9619f230, 9},  {0x408ee360, 5},  {0x689525f8, 10},
    {0x9c6b64c2, 13}, {0x9128421b, 14}, {0x95e95fac, 15}, {0x8bae0fa9, 16}, {0x3ac55fb1, 17}, {0xcb88dadb, -1},
};
constexpr uint32_t kOnlineStringsKey = 0x25df27ce;

// An empty setting names nothing: the default stands, or the world would wait for a nameless file.
const char* SettingOr(const char* key, const char* shortKey, const char* fallback)
{
    const char* value = GetSettingString(key, shortKey, nullptr);
    return value != nullptr && value[0] != 0 ? value : fallback;
}

void StartNothing(uintptr_t) {}
int EveryObjectRelevant(int, NetReplicaObject*, uintptr_t) { return 1; }

template <class T>
void* CreateOnlineMode(void*, void*, const AllocParams* params, const ClassFactoryEntry* record)
{
    void* block = ClassFactoryAlloc(record->instanceSize, record->alignment, params);
    if (block == nullptr)
        return nullptr;
    auto* mode = new (block) T();
    mode->SetClassRecord(record);
    return mode;
}

template <class T>
void* ConstructOnlineMode(void* storage, void*, const ClassFactoryEntry* record)
{
    if (storage == nullptr)
        return nullptr;
    auto* mode = new (storage) T();
    mode->SetClassRecord(record);
    return mode;
}

template <class T>
void RegisterOnlineModeClass()
{
    (void)FindModeType(HashName(T::kClassName));
    RegisterModeType(T::kClassName, alignof(T) > 16 ? alignof(T) : 16, 1, 0, sizeof(T), CreateOnlineMode<T>,
                     ConstructOnlineMode<T>);
}

// The designer field of the instance's class with the key, or null.
uint8_t* FieldOf(CQEntityClass* data, uint32_t key)
{
    const int32_t at = EngineCatalogueFieldOffset(data->typeHash, key, kNativePointerWidth);
    return at < 0 ? nullptr : data->Attributes() + at;
}

bool MenusClosedState(int32_t state)
{
    for (int32_t closed : kOnlineMenusClosedStates)
        if (state == closed)
            return true;
    return false;
}

// Wrappers that need the PC online mode with the layer running and a session record.
CQMode_PCOnline* RunningPCOnlineMode()
{
    CQMode_PCOnline* mode = g_pcOnlineMode;
    if (mode == nullptr || mode->onlineActive == 0 || OnlineGetSession() == nullptr)
        return nullptr;
    return mode;
}

} // namespace

CQMode_Online::CQMode_Online() : CQMode_World(0, kClassName)
{
    g_currentOnlineMode = this;
    SetCallbackMask(kOnlineModeCallbacks, kOnlineModeCallbacks);
    SetExclusiveMask(0, kOnlineModeNotExclusive);
    for (int kind = 0; kind < kModeCallbackKindCount; ++kind)
        SetCallbackPriority(kind, kModeDefaultPriorities[kind]);
    SetCallbackPriority(kModeCallbackRender, kRenderOrder);
}

CQMode_Online::~CQMode_Online()
{
    FreeTextIndices();
    if (stateBlock != nullptr && stateBlock->menuTextTable == &textTable)
        stateBlock->menuTextTable = nullptr;
    onlineActive = 0;
    if (g_currentOnlineMode == this)
        g_currentOnlineMode = nullptr;
}

CQMode_Online* CQMode_Online::Current()
{
    return g_currentOnlineMode;
}

void CQMode_Online::FreeTextIndices()
{
    // The block must not keep pointing at what goes.
    if (stateBlock != nullptr && stateBlock->menuTextIndices == textIndices)
        stateBlock->menuTextIndices = nullptr;
    delete[] textIndices;
    textIndices = nullptr;
    textIndexCount = 0;
}

int CQMode_Online::OnPush(int argument)
{
    const int result = CQMode_World::OnPush(argument);
    replicationResult = 0;
    return result;
}

void CQMode_Online::SetStateBlock(OnlineStateBlock* block)
{
    if (block == nullptr) {
        // The bound nodes' slots and the handed-over text table lie in the block that goes.
        for (CQWorldNodeOnline* node : menuNodes)
            if (node != nullptr)
                node->dataSlot = nullptr;
        if (stateBlock != nullptr && stateBlock->menuTextTable == &textTable)
            stateBlock->menuTextTable = nullptr;
        FreeTextIndices();
        stateBlock = nullptr;
        onlineActive = 0;
        return;
    }
    stateBlock = block;
    const PlatformStartupRecord& startup = bGetPlatformStartupRecord();
    block->maximumPlayerCount = int32_t(startup.maxPlayers);
    bkStrCopyN(block->companyName, startup.companyName, int(sizeof block->companyName));
    block->applicationId = startup.applicationId[0];
    block->sessionKey = startup.sessionKey;
    if (block->OnlineStartCallback == nullptr)
        block->OnlineStartCallback = StartNothing;
    if (block->OnlineEndCallback == nullptr)
        block->OnlineEndCallback = StartNothing;
    if (block->OnlineShutdownCallback == nullptr)
        block->OnlineShutdownCallback = block->OnlineEndCallback;
    if (block->relevanceCallback == nullptr)
        block->relevanceCallback = EveryObjectRelevant;
    if (block->maximumPlayerCount == 0)
        block->maximumPlayerCount = 1;
    block->OnlineSessionSettings[4] = block->maximumPlayerCount;
    block->optionFlags = block->optionWord;
    requestedState = kOnlineStepStartReplication;
}

bool CQMode_Online::TextTableStep()
{
    const StringTableData* table =
        menuTextAsset != nullptr ? static_cast<const StringTableData*>(menuTextAsset->GetData()) : nullptr;
    if (table == nullptr)
        return LoadState() != kWorldLoadStopped;
    textSource = menuTextAsset;
    lastUpdateResult = kOnlineUpdateTextTable;
    FreeTextIndices();
    textIndexCount = table->count;
    textIndices = new uint16_t[textIndexCount > 0 ? textIndexCount : 1];
    for (uint32_t i = 0; i < textIndexCount; ++i)
        textIndices[i] = uint16_t(i);
    textTable.strings = table;
    if (stateBlock != nullptr) {
        stateBlock->menuTextTable = &textTable;
        stateBlock->menuTextIndices = textIndices;
    }
    requestedState = stepState = kOnlineStepIdle;
    return true;
}

void CQMode_Online::Update()
{
    CQMode_World::Update();
    switch (stepState) {
    case kOnlineStepIdle:
        if (requestedState != stepState)
            stepState = requestedState;
        break;
    case kOnlineStepStartReplication: {
        FreeTextIndices();
        const int reliable = stateBlock != nullptr && stateBlock->replicationOrder == 0 ? 1 : 0;
        replicationResult = OnlineTransport_Start(0, reliable);
        stepState = kOnlineStepTextTable;
        break;
    }
    case kOnlineStepTextTable:
        if (!TextTableStep())
            stepState = kOnlineStepStop;
        break;
    case kOnlineStepStop:
        onlineActive = 0;
        requestedState = stepState = kOnlineStepIdle;
        break;
    case kOnlineStepLeaveMenus:
        OnlineMode_CloseMenus();
        requestedState = stepState = kOnlineStepDone;
        break;
    case kOnlineStepDone:
        requestedState = stepState = kOnlineStepIdle;
        break;
    default:
        break;
    }
    lastUpdateResult = onlineActive != 0 ? OnlineUpdate() : 0;
}

void CQMode_Online::Render()
{
    CQMode_World::Render();
}

void CQMode_Online::Input(void*)
{
    if (stateBlock != nullptr && onlineActive != 0)
        stateBlock->menuControllerMask = 1;
}

void CQMode_Online::OnLoadStage(int stage)
{
    CQMode_World::OnLoadStage(stage);
    if (stage == 0)
        onlineActive = stateBlock != nullptr && OnlineStart(stateBlock) ? 1 : 0;
}

bool CQMode_Online::IsMenuInUse() const
{
    return menusInUse != 0 || lastUpdateResult != kOnlineUpdateIdle;
}

void CQMode_Online::BindMenuNode(int index, CQWorldNode* node)
{
    if (index < 0 || index >= kOnlineMenuNodeCount)
        return;
    CQBehaviour* behaviour = node != nullptr ? node->GetBehaviour(kBehaviourKindRefPoint) : nullptr;
    // Only the menu node classes are bound: another reference point on the node is not one.
    if (behaviour != nullptr && !behaviour->IsA(CQWorldNodeOnlineMenu::GetTypeId()) &&
        !behaviour->IsA(CQWorldNodeOnlineButton::GetTypeId()))
        behaviour = nullptr;
    menuNodes[index] = static_cast<CQWorldNodeOnline*>(behaviour);
    if (menuNodes[index] != nullptr)
        menuNodes[index]->BindSlot(index);
}

CQMode_PCOnline::CQMode_PCOnline()
{
    SetWorldName(SettingOr(kOnlineWorldSetting, kOnlineWorldShort, kOnlineWorldDefault),
                 SettingOr(kOnlinePathSetting, kOnlinePathShort, kOnlinePathDefault), 0);
    SetCallbackMask(kPCOnlineCallbacks, kPCOnlineCallbacks);
}

CQMode_PCOnline::~CQMode_PCOnline()
{
    if (g_leaderboards.destroy != nullptr)
        g_leaderboards.destroy();
    OnlineShutdown();
    if (g_pcOnlineMode == this)
        g_pcOnlineMode = nullptr;
}

void CQMode_PCOnline::Update()
{
    CQMode_Online::Update();
    VisibilityStep();
}

void CQMode_PCOnline::VisibilityStep()
{
    const OnlineSession* session = OnlineGetSession();
    if (IsMenuInUse()) {
        if (session == nullptr || MenusClosedState(session->state)) {
            menusInUse = 0;
            return;
        }
        if (toBackBehaviour != nullptr)
            toBackBehaviour->SetNodeActive(1, 1, 0, 0);
        return;
    }
    if (session != nullptr && !MenusClosedState(session->state)) {
        menusInUse = 1;
        return;
    }
    if (toBackBehaviour != nullptr)
        toBackBehaviour->SetNodeActive(0, 0, 0, 0);
}

void CQMode_PCOnline::Render()
{
    if (menusBound != 0)
        CQMode_World::Render();
}

void CQMode_PCOnline::OnLoadStage(int stage)
{
    CQMode_Online::OnLoadStage(stage);
    if (stage == 0)
        BindMenus();
}

void CQMode_PCOnline::BindMenus()
{
    CQSector* menuSector = nullptr;
    for (uint32_t i = 0; i < SectorCount(); ++i) {
        CQSector* sector = SectorAt(i);
        CQEntityClass* data = sector != nullptr ? sector->entityInstance : nullptr;
        if (data == nullptr || !data->IsKindOf(kOnlineMenuSectorBaseClass))
            continue;
        // Two menu sectors leave the menus unbound: neither is the one.
        if (menuSector != nullptr && menuSector != sector)
            return;
        menuSector = sector;
    }
    if (menuSector == nullptr)
        return;
    sectorData = menuSector->entityInstance;
    for (const SectorReference& reference : kSectorReferences) {
        uint8_t* field = FieldOf(sectorData, reference.key);
        if (field == nullptr)
            continue;
        CQWorldNode* node = ResolveNodeValue(reinterpret_cast<NodeValue*>(field), nullptr);
        if (reference.node >= 0)
            BindMenuNode(reference.node, node);
    }
    // The asset is kept even while its table is still loading: the text table step waits for
    // its data (and gives up only when the world stops loading without it).
    if (uint8_t* field = FieldOf(sectorData, kOnlineStringsKey))
        menuTextAsset = reinterpret_cast<AssetValue*>(field)->handle;
    if (CQWorldNode* toBack = FindNodeByName(kToBackNode, nullptr))
        toBackBehaviour = toBack->GetBehaviourAt(0);
    menuSector->sectorFlags |= kOnlineMenuSectorFlags;
    menusBound = 1;
}

void CQMode_PCOnline::SelectNode(int index)
{
    for (int i = 0; i < kOnlineMenuNodeCount; ++i) {
        auto* menu = static_cast<CQWorldNodeOnlineMenuBase*>(menuNodes[i]);
        if (i == index || menu == nullptr || !menu->IsA(CQWorldNodeOnlineMenu::GetTypeId()) || menu->selected == 0)
            continue;
        menu->Hide();
        if (menu->dataSlot != nullptr)
            menu->dataSlot->changeFlags = 0;
    }
    auto* chosen = static_cast<CQWorldNodeOnlineMenuBase*>(menuNodes[index]);
    if (chosen != nullptr && chosen->IsA(CQWorldNodeOnlineMenu::GetTypeId()))
        chosen->selected = 1;
    if (OnlineMenuState* menu = OnlineGetMenuState())
        menu->changed = 1;
}

void CQMode_PCOnline::RefreshMenuNodes()
{
    if (OnlineGetSession() == nullptr) {
        for (CQWorldNodeOnline* node : menuNodes)
            if (node != nullptr)
                node->ClearItems();
        return;
    }
    if (stateBlock != nullptr) {
        const uint32_t wanted = stateBlock->refresh != 0 ? kRenderBit : 0;
        if ((callbackKinds & kRenderBit) != wanted) {
            callbackKinds = (callbackKinds & ~kRenderBit) | wanted;
            if (stack != nullptr)
                stack->MarkOrderDirty();
        }
    }
    for (CQWorldNodeOnline* node : menuNodes) {
        if (node == nullptr || node->dataSlot == nullptr)
            continue;
        OnlineMenuSlot* slot = node->dataSlot;
        if ((slot->changeFlags & kOnlineSlotShown) != 0 && (slot->changeFlags & kOnlineSlotCleared) != 0) {
            node->Hide();
            slot->changeFlags = 0;
        }
    }
    for (int i = 0; i < kOnlineMenuNodeCount; ++i) {
        CQWorldNodeOnline* node = menuNodes[i];
        if (node == nullptr || node->dataSlot == nullptr)
            continue;
        OnlineMenuSlot* slot = node->dataSlot;
        if (slot->marked != 0) {
            SelectNode(i);
            slot->marked = 0;
            if (OnlineMenuState* menu = OnlineGetMenuState())
                menu->changed = 1;
        }
        if ((slot->changeFlags & kOnlineSlotChanged) != 0 && (slot->changeFlags & kOnlineSlotShown) == 0) {
            node->Show();
            slot->changeFlags = (slot->changeFlags & ~kOnlineSlotChanged) | kOnlineSlotShown;
            if (slot->markable != 0)
                SelectNode(i);
        }
    }
    if (OnlineMenuState* menu = OnlineGetMenuState()) {
        for (int32_t& pulse : menu->actionPulses)
            pulse = 0;
        menu->navigationDirection = 0;
    }
    for (CQWorldNodeOnline* node : menuNodes) {
        auto* menu = static_cast<CQWorldNodeOnlineMenuBase*>(node);
        if (menu == nullptr || !menu->IsA(CQWorldNodeOnlineMenu::GetTypeId()) || menu->selected == 0)
            continue;
        menu->RefreshActionButtons();
        menu->HandleInput();
        break;
    }
    for (CQWorldNodeOnline* node : menuNodes)
        if (node != nullptr && node->dataSlot != nullptr)
            node->OnSectorUpdate();
}

void CQMode_PCOnline::PostUpdate()
{
    CQMode_World::PostUpdate();
    if (menusBound != 0)
        RefreshMenuNodes();
}

void RegisterOnlineModes()
{
    RegisterOnlineModeClass<CQMode_Online>();
    RegisterOnlineModeClass<CQMode_PCOnline>();
    RegisterOnlineMenuNodes();
}

CQMode_PCOnline* GetPCOnlineMode()
{
    return g_pcOnlineMode;
}

CQMode_PCOnline* EnsurePCOnlineMode()
{
    if (!IsOnlinePlayEnabled() || g_pcOnlineMode != nullptr || g_modeStack == nullptr)
        return g_pcOnlineMode;
    CQMode* mode = g_modeStack->PushMode(nullptr, CQMode_PCOnline::kClassName, kModePushAbove, 0);
    g_pcOnlineMode = static_cast<CQMode_PCOnline*>(mode);
    return g_pcOnlineMode;
}

void SetPCOnlineStateBlock(OnlineStateBlock* block)
{
    if (!IsOnlinePlayEnabled())
        return;
    if (CQMode_PCOnline* mode = EnsurePCOnlineMode())
        mode->SetStateBlock(block);
}

int OnlineMode_OpenMatchMenu(int32_t value)
{
    CQMode_PCOnline* mode = RunningPCOnlineMode();
    if (mode == nullptr)
        return 0;
    mode->frontEndValue = value;
    if (OnlineMenuState* menu = OnlineGetMenuState())
        menu->actionController = 0;
    if (mode->IsMenuInUse())
        return 0;
    OnlineMenu_PostEvent(kOpenMatchMenuState, kOpenMatchMenuMode, 0);
    OnlineGetSession()->primaryLocalUser = 0;
    mode->menusInUse = 1;
    return 1;
}

int OnlineMode_CloseMenus()
{
    CQMode_PCOnline* mode = RunningPCOnlineMode();
    if (mode == nullptr)
        return 0;
    if (mode->IsMenuInUse())
        OnlineStopSearch();
    return 1;
}

int OnlineMode_RequestEndGame(int flag)
{
    if (RunningPCOnlineMode() == nullptr)
        return 0;
    return OnlineRequestEndGame(flag) ? 1 : 0;
}

int OnlineMode_SetScore(int32_t board, int32_t player, int32_t score)
{
    return g_leaderboards.setScore != nullptr ? g_leaderboards.setScore(board, player, score) : 0;
}

int OnlineMode_RegisterLeaderboards(uint32_t count, const OnlineLeaderboardSpec* entries)
{
    if (OnlineGetSession() == nullptr || OnlineGetStateBlock() == nullptr || g_leaderboards.registerBoards == nullptr)
        return 0;
    return g_leaderboards.registerBoards(count, entries);
}

int OnlineMode_DestroyLeaderboards()
{
    if (g_leaderboards.destroy == nullptr)
        return 0;
    g_leaderboards.destroy();
    return 1;
}

int OnlineMode_BeginLeaderboardUpload()
{
    return g_leaderboards.beginUploadSession != nullptr ? g_leaderboards.beginUploadSession() : 0;
}

int32_t OnlineMode_GetSessionState()
{
    const OnlineSession* session = OnlineGetSession();
    return session != nullptr ? session->state : 0;
}

int OnlineMode_IsHost()
{
    return OnlineIsHost() ? 1 : 0;
}

OnlineModeLeaderboardCalls OnlineModeSetLeaderboardCalls(const OnlineModeLeaderboardCalls& calls)
{
    const OnlineModeLeaderboardCalls previous = g_leaderboards;
    g_leaderboards = calls;
    return previous;
}
