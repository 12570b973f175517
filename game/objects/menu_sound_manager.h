#pragma once
// The menu sound manager: it hears the menu cues (page entered and left, highlight moved, an
// index item changed, a state item toggled) on the colours and cues source, and the score
// screen's, helmets', world unlock's and character select's events, and plays its designer
// record's Node fields. The page cues log the page's id and its node's name hash (the page
// names are not kept anywhere) on the plain message channel.

#include "game/objects/object_sound_managers.h"

#include <cstdint>

// The seventeen Node fields in designer order (offsets 0 to 192 in steps of 12) and the set of
// sound pages.
constexpr uint32_t kGuiSoundKeys[17] = {0xb72a8bb2, 0xb68a3633, 0x76fb03e6, 0x19656fe4, 0xc4b1a634, 0x66b2807e,
                                        0x13b3608a, 0xadced6e1, 0x7a6e4d41, 0x7e7ab2e8, 0x6372a46b, 0xb63b3afd,
                                        0xf7e9319e, 0x2ac568c4, 0x22b315c2, 0xf40c623d, 0x8784fadf};
constexpr uint32_t kSoundPagesKey = 0x850b6d8e;
constexpr int32_t kSoundPagesWords = 8;
// Highlight moves closer than this play once.
constexpr float kMenuHighlightGapMs = 50.0f;
// The end screen's player statistics page never plays the highlight sound.
constexpr uint32_t kSilentHighlightPageId = 44;
// The plain message channel and kind of the log lines.
constexpr uint32_t kMenuSoundLogChannel = 0x80000;
constexpr int kMenuSoundLogKind = 7;

enum MenuCue : int32_t {
    kMenuCuePageEntered = 0,
    kMenuCuePageLeft = 1,
    kMenuCueHighlightMoved = 2,
    kMenuCueStateToggled = 4,
    kMenuCueIndexChanged = 6,
};

class CWendralGuiSoundManager : public CWendralFieldSoundManager {
public:
    static constexpr char kClassName[] = "CWendralGuiSoundManager";
    explicit CWendralGuiSoundManager(CQWorldNode* node) : CWendralFieldSoundManager(node) {}
    // Leaves the cues source, deletes its dispatcher and drops the subscriptions.
    ~CWendralGuiSoundManager() override;
    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Stage 1 also reads the sound pages; stage 2 listens to the cues and the events.
    int Notify(CQMode_World* world, int stage) override;

    // What one cue about a node does.
    void OnCue(int32_t cue, CQWorldNode* subject);
    bool IsSoundPage(uint32_t pageId) const;

    uint32_t soundPages[kSoundPagesWords] = {};
    CMessageDispatcher* dispatcher = nullptr;
    GameEventSubscription subscriptions[8];

private:
    void PageCue(CQWorldNode* subject, bool entered);
    void HighlightCue(CQWorldNode* subject);
};

// The highlight rule's memory (one for every menu sound manager): forgotten, the next move is
// taken as a page change.
void ForgetMenuHighlightRule();
