#pragma once
// The online world modes. CQMode_Online is a world mode that holds the online state block the
// front end hands over, starts the online layer when its world has loaded (stage 0) and steps
// it every frame; a small step machine starts replication and hands the menu text table to the
// block. CQMode_PCOnline loads the online menu world named by the boot settings ("onlineWorld",
// "onlinePath"), binds the one menu sector's 18 node references to the menus' data slots, shows
// or hides the world while the menus are in use, refreshes the bound menu nodes after each
// update and shuts the layer down when it goes. The free functions give the front end and the
// game the PC online mode and, through it, the layer. Main thread only.

#include "engine/online/menu/online_menu.h"
#include "engine/online/state/online_state.h"
#include "engine/world/world_mode.h"

#include <cstdint>

class CQBehaviour;
class CQResource;
class CQWorldNode;
class CQWorldNodeOnline;
struct OnlineLeaderboardSpec;

constexpr int kOnlineMenuNodeCount = kOnlineDataSlotCount;
// Designer classes of the menu sector, by their listed hashes.
constexpr uint32_t kOnlineMenuSectorBaseClass = 0x393FEA68;
// The sector flags a bound menu sector gets: it runs its passes and is drawn.
constexpr uint32_t kOnlineMenuSectorFlags = 0x30;
// Update result while the text table is being set up.
constexpr int32_t kOnlineUpdateTextTable = 10;
// Session states in which the menus count as not in use.
constexpr int32_t kOnlineMenusClosedStates[] = {220, 126, 186, 6};

// Steps of the mode's small machine.
enum OnlineModeStep : int32_t {
    kOnlineStepIdle = 0,
    kOnlineStepStartReplication = 1,
    kOnlineStepTextTable = 2,
    kOnlineStepStop = 3,
    kOnlineStepHold = 4,
    kOnlineStepLeaveMenus = 5,
    kOnlineStepDone = 6,
};

class CQMode_Online : public CQMode_World {
public:
    static constexpr char kClassName[] = "CQMode_Online";

    CQMode_Online();
    // Frees the text indices and forgets the current online mode; the layer is not shut down.
    ~CQMode_Online() override;

    // The world mode's start, then the replication result cleared.
    int OnPush(int argument) override;
    // The world mode's update, the step machine, then OnlineUpdate while the layer runs.
    void Update() override;
    void Render() override;
    // With a state block and the layer running only controller 0 drives the online menus.
    void Input(void* inputState) override;
    // Stage 0 starts the online layer with the state block.
    void OnLoadStage(int stage) override;

    // Keeps the block and fills what the platform start-up record and the defaults give; a null
    // block switches the layer off and unbinds the nodes from its slots.
    void SetStateBlock(OnlineStateBlock* block);
    // The menus are in use, or the last update result is not the idle one.
    bool IsMenuInUse() const;
    // The node's reference-point behaviour becomes menu node `index` and binds its slot.
    void BindMenuNode(int index, CQWorldNode* node);

    // The mode made last, while it lives.
    static CQMode_Online* Current();

    CQWorldNodeOnline* menuNodes[kOnlineMenuNodeCount] = {};
    CQResource* menuTextAsset = nullptr;
    int32_t frontEndValue = 0;
    OnlineStateBlock* stateBlock = nullptr;
    int32_t onlineActive = 0;
    int32_t lastUpdateResult = 0;
    CQBehaviour* toBackBehaviour = nullptr;
    int32_t stepState = kOnlineStepIdle;
    int32_t requestedState = kOnlineStepIdle;
    uint16_t* textIndices = nullptr;
    uint32_t textIndexCount = 0;
    CQResource* textSource = nullptr;
    int32_t menusInUse = 0;
    int32_t menusBound = 0;
    int32_t replicationResult = 0;
    // What the block's menu text table points at while the text source is in use.
    OnlineMenuTextTable textTable{};

protected:
    // Step state 2: false once the world has stopped loading without a loaded text table.
    bool TextTableStep();
    void FreeTextIndices();
};

class CQMode_PCOnline : public CQMode_Online {
public:
    static constexpr char kClassName[] = "CQMode_PCOnline";

    CQMode_PCOnline();
    // Destroys the leaderboards, shuts the layer down and forgets the PC online mode.
    ~CQMode_PCOnline() override;

    // CQMode_Online's update, then the visibility step.
    void Update() override;
    // While the menus are bound: the menu node refresh.
    void PostUpdate() override;
    // The world is drawn only once the menus are bound.
    void Render() override;
    // Stage 0: CQMode_Online's, then the menu binding.
    void OnLoadStage(int stage) override;

    void VisibilityStep();
    void BindMenus();
    void RefreshMenuNodes();
    // Node i becomes the one selected node; the others are hidden.
    void SelectNode(int index);

    CQEntityClass* sectorData = nullptr;
};

// Registers both modes and both menu node behaviours with the class tables.
void RegisterOnlineModes();
// With online play enabled and no PC online mode: one is queued on the mode stack and kept.
CQMode_PCOnline* EnsurePCOnlineMode();
// The PC online mode while it exists.
CQMode_PCOnline* GetPCOnlineMode();
void SetPCOnlineStateBlock(OnlineStateBlock* block);

// The front end's and the game's wrappers; each answers 0 when its condition fails.
int OnlineMode_OpenMatchMenu(int32_t value);
int OnlineMode_CloseMenus();
int OnlineMode_RequestEndGame(int flag);
int OnlineMode_SetScore(int32_t board, int32_t player, int32_t score);
int OnlineMode_RegisterLeaderboards(uint32_t count, const OnlineLeaderboardSpec* entries);
int OnlineMode_DestroyLeaderboards();
int OnlineMode_BeginLeaderboardUpload();
int32_t OnlineMode_GetSessionState();
int OnlineMode_IsHost();

// The leaderboard calls of the online layer that the modes make: the layer's uploader unless a
// test installs its own; with none set the wrappers answer 0.
struct OnlineModeLeaderboardCalls {
    void (*destroy)() = nullptr;
    int (*setScore)(int32_t board, int32_t player, int32_t score) = nullptr;
    int (*registerBoards)(uint32_t count, const OnlineLeaderboardSpec* entries) = nullptr;
    int (*beginUploadSession)() = nullptr;
};
// Installs the calls; answers the previous ones.
OnlineModeLeaderboardCalls OnlineModeSetLeaderboardCalls(const OnlineModeLeaderboardCalls& calls);
