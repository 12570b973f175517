#pragma once
// Two small behaviours that sit with the overlays. The splash screen (kind 38) draws one splash
// image over the whole screen, tinted, every frame from the first frame its image is loaded
// while its node is active. The text holder (a reference point) keeps a line of text from its
// designer record on a world node and shows or hides its node with the node's enabled state.

#include "engine/behaviours/ref_point_behaviour.h"
#include "engine/resources/sound_handle.h"
#include "engine/world/node_creation_record.h"
#include "engine/world/behaviour.h"

#include <cstdint>

struct bdSplash;

constexpr uint8_t kBehaviourKindSplashScreen = 38;
// Draw modes: stretched over the screen, or whole with its aspect kept.
constexpr int32_t kSplashStretched = 1;
constexpr int32_t kSplashLetterboxed = 2;
constexpr int32_t kTextHolderLength = 128;

// What a node made at run time hands its splash screen: the image's name hash and package
// selector, the draw mode and the tint.
struct SplashCreationRecord : NodeCreationRecord {
    uint32_t splashHash = 0;
    int32_t packageSelector = 0;
    int32_t drawMode = kSplashStretched;
    uint8_t tint[4] = {127, 127, 127, 127};
};

class CQBehaviourSplashScreen : public CQBehaviour {
public:
    static constexpr char kClassName[] = "CQBehaviourSplashScreen";

    explicit CQBehaviourSplashScreen(CQWorldNode* node);
    ~CQBehaviourSplashScreen() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The handle takes the node's name, then the image's; the package, draw mode and tint.
    void ReadData(CQMode_World* world) override;
    // Registers the handle, which binds when the splash package is there.
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void Deactivate() override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    // `record` is a SplashCreationRecord.
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    // The frame's first update stage: the image over the screen once it is loaded.
    void DrawStage0(void* view) override;

    // The loaded image, or null.
    const bdSplash* Image() const { return static_cast<const bdSplash*>(splash.GetData()); }

    SplashHandle splash;
    int32_t splashPackage = 0;
    int32_t drawMode = kSplashStretched;
    uint8_t tint[4] = {127, 127, 127, 127};

private:
    // The handle renamed, rebinding when it was bound.
    void NameHandle(uint32_t nameHash);
};

class CQBehaviourTextHolderRefPoint : public CQBehaviourRefPoint {
public:
    static constexpr char kClassName[] = "CQBehaviourTextHolderRefPoint";
    static constexpr char kDataClassName[] = "WorldNodeTextHolderRefPoint";

    explicit CQBehaviourTextHolderRefPoint(CQWorldNode* node);

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Every notification: the node shown while it is enabled and hidden otherwise, and the
    // text taken again from the node's designer record.
    int Notify(CQMode_World* world, int stage) override;
    void ReadEntityData(const NodeCreationRecord* /*record*/, int /*flag*/) override {}

    // Terminated; empty without a designer record.
    wchar_t text[kTextHolderLength] = {};
};
