#pragma once
// The four kinds of transition: what the covered screen shows. The quick kind shows nothing and
// leaves as soon as it is shown; the single-hint kind shows one hint sector of the Transition
// world, chosen at random; the static kind shows the sector its designer data names; the video
// kind plays a disc video full screen and then leaves. The hint and display sectors are
// requested while the screen covers and the transition waits until their package is in.

#include "framework/transitions/transition.h"
#include "maths/array.h"

#include <cstdint>

class CQEntityClass;
class CQSector;

namespace korvex::framework::transition {

// The designer data of a hint sector, "Framework_TransitionSector_SingleHint".
constexpr uint32_t kSingleHintSectorClass = 0x9e04c530;
constexpr uint32_t kHintTypeKey = 0xb30b04c0;          // m_HintType
constexpr uint32_t kDisplaySectorKey = 0xfd5a27ee;     // m_DisplaySector
constexpr uint32_t kVideoNameKey = 0x97c121f2;         // m_VideoName
constexpr uint32_t kVideoFlagKey = 0xd9dfb223;         // m_VideoFlag

// Hint types: shown by the first single-hint transition of the run, and by every later one.
constexpr int32_t kHintTypeFirst = 1;
constexpr int32_t kHintTypeGeneral = 2;
constexpr uint32_t kMaxHintCandidates = 50;
constexpr int kTransitionVideoNameSize = 32;

// Package events as the Transition mode passes them on.
constexpr int kTransitionPackageLoaded = 1;
constexpr int kTransitionPackageLoadedAgain = 9;
constexpr int kTransitionPackageUnloaded = 11;

// The world's notification at which the static kind looks up its sector.
constexpr int kDisplaySectorNotification = 9;

// Bits of the hint and static state.
constexpr uint8_t kSectorPackageIn = 0x1;
constexpr uint8_t kSectorRequested = 0x2;

class CTransition_Quick : public CTransition {
public:
    static constexpr char kClassName[] = "korvex::framework::transition::CTransition_Quick";

    explicit CTransition_Quick(CQWorldNode* node);
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The screen counts as shown at once, and the exit follows once the base lets it.
    void OnShown() override;
};

// Shared by every single-hint transition and kept for the whole run: the first one shows a
// hint of type 1 (or, with none, a general one), every later one a general hint.
struct SingleHintPhase {
    int32_t phase = kHintTypeFirst;
    bool generalHints = false;
};
SingleHintPhase& GetSingleHintPhase();

class CTransition_SingleHint : public CTransition {
public:
    static constexpr char kClassName[] = "korvex::framework::transition::CTransition_SingleHint";

    struct Hint {
        CQSector* sector;
        CQEntityClass* data;
    };

    explicit CTransition_SingleHint(CQWorldNode* node);
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    // Collects every hint sector of the list, in list order.
    void Initialise(FrameworkSectorList* sectorList) override;
    void OnPackageEvent(int event, void* package) override;
    void OnShown() override;
    void OnFinishing() override;
    // Chooses and requests a hint on the first poll of a run; ready once its package is in.
    // With no hint to choose it is ready at once and shows nothing.
    int IsReadyToShow() override;

    uint32_t HintCount() const { return hints.Count(); }
    const Hint& HintAt(uint32_t index) const { return hints[index]; }
    // The hint chosen last (kept after the run), or null.
    const Hint* Chosen() const { return chosen >= 0 ? &hints[uint32_t(chosen)] : nullptr; }
    uint8_t HintState() const { return hintState; }

private:
    // The hint the shared random state picks among the candidates, or -1.
    int32_t ChooseHint() const;

    uint8_t hintState = 0;
    CQArray<Hint> hints;
    int32_t chosen = -1;
};

class CTransition_Static : public CTransition {
public:
    static constexpr char kClassName[] = "korvex::framework::transition::CTransition_Static";

    explicit CTransition_Static(CQWorldNode* node);
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;

    // The base's handling; at notification 9 the display sector is looked up in the node's
    // world by the name its designer data gives.
    int Notify(CQMode_World* world, int stage) override;
    void OnPackageEvent(int event, void* package) override;
    void OnShown() override;
    void OnFinishing() override;
    // Requests the display sector once per run; ready once its package has come in. Without
    // a display sector it is ready at once.
    int IsReadyToShow() override;

    CQSector* DisplaySector() const { return displaySector; }
    uint8_t StaticState() const { return staticState; }

private:
    CQSector* displaySector = nullptr;
    uint8_t staticState = 0;
};

class CTransition_Video : public CTransition {
public:
    static constexpr char kClassName[] = "korvex::framework::transition::CTransition_Video";

    explicit CTransition_Video(CQWorldNode* node);
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Plays the video named in the designer data full screen (the call returns when it has
    // ended or failed to play), then asks to leave.
    void OnShown() override;
};

} // namespace korvex::framework::transition
