#pragma once
// The game's sound features, which play through the in-game master sound manager, and the
// free-mode menu's features, which ask the level selection page (54) to retry the level, go
// back to it or start the next level.
//
// A sound feature names an emitter's node (a node carrying a game sound emitter) or a sample,
// and takes positions from nodes (none: the emitter's node, else the acting node). Without a
// master, an emitter or a position node the call plays nothing and says why once.
//
// Parameter blocks hold 16-byte NodeValues (a checked handle in a pointer-wide slot).

#include "game/startup/game_features.h"

#include <cstdint>

constexpr uint32_t kPlaySoundEmitterHash = 0x6d5640d2;              // faWendralPlaySoundEmitter
constexpr uint32_t kPlaySoundEmitterPositionalHash = 0x84d0f626;    // faWendralPlaySoundEmitterPositional
constexpr uint32_t kPlaySoundPositionalHash = 0xdc05ce53;           // faWendralPlaySoundPositional
constexpr uint32_t kStartSoundEmitterPositionalHash = 0x03d8456e;   // faWendralStartSoundEmitterPositional
constexpr uint32_t kStartSoundPositionalHash = 0xe398abd9;          // faWendralStartSoundPositional
constexpr uint32_t kWendralStopSoundEmitterHash = 0x1f481632;       // faWendralStopSoundEmitter
constexpr uint32_t kStopSoundHash = 0xe5cef5da;                     // faWendralStopSound
constexpr uint32_t kModeFreeRetryCurrentLevelHash = 0x99707eb7;     // faWendral_MenuPage_ModeFree_RetryCurrentLevel
constexpr uint32_t kModeFreeExitToModeFreeHash = 0x086e1735;        // faWendral_MenuPage_ModeFree_ExitToModeFree
constexpr uint32_t kModeFreeRequestNextLevelHash = 0xa459dcfb;      // faWendral_MenuPage_ModeFree_RequestNextLevel

struct EmitterParams {
    NodeValue emitter;
};
struct EmitterAtParams {
    NodeValue emitter;
    NodeValue position;
};
struct EmitterStartParams {
    NodeValue emitter;
    NodeValue position;
    float duration;  // above 0: the play time in seconds
};
struct EmitterStopParams {
    NodeValue emitter;
    uint8_t immediate;
};
struct SampleAtParams {
    AssetAttributeValue sound;  // its attribute word is the sample's name hash
    uint8_t voice;
    NodeValue position;
};
struct SampleStartParams {
    AssetAttributeValue sound;
    uint8_t voice;
    NodeValue position;
    float fadeIn;
    float fadeOut;
    float delayMin;
    float delayMax;
    int32_t loopCount;  // -1 endless
};
struct SoundKeyParams {
    int32_t key;
};

#define WENDRAL_GAME_FEATURE(Class, Params, Index)                                               \
    class Class : public GameFeature<Class, CQActionListEntry, Params, Index> {                  \
    public:                                                                                      \
        static constexpr char kName[] = #Class;                                                  \
        static void SetDefaults(Params* p);                                                      \
    };                                                                                           \
    int Execute_##Class(CQFunctionActionParms* instance);

WENDRAL_GAME_FEATURE(faWendralPlaySoundEmitter, EmitterParams, kGameFeaturePlaySoundEmitter)
WENDRAL_GAME_FEATURE(faWendralPlaySoundEmitterPositional, EmitterAtParams, kGameFeaturePlaySoundEmitterPositional)
WENDRAL_GAME_FEATURE(faWendralPlaySoundPositional, SampleAtParams, kGameFeaturePlaySoundPositional)
WENDRAL_GAME_FEATURE(faWendralStartSoundEmitterPositional, EmitterStartParams,
                     kGameFeatureStartSoundEmitterPositional)
WENDRAL_GAME_FEATURE(faWendralStartSoundPositional, SampleStartParams, kGameFeatureStartSoundPositional)
WENDRAL_GAME_FEATURE(faWendralStopSoundEmitter, EmitterStopParams, kGameFeatureStopSoundEmitter)
WENDRAL_GAME_FEATURE(faWendralStopSound, SoundKeyParams, kGameFeatureStopSound)
WENDRAL_GAME_FEATURE(faWendral_MenuPage_ModeFree_RetryCurrentLevel, NoGameParams, kGameFeatureModeFreeRetry)
WENDRAL_GAME_FEATURE(faWendral_MenuPage_ModeFree_ExitToModeFree, NoGameParams, kGameFeatureModeFreeExit)
WENDRAL_GAME_FEATURE(faWendral_MenuPage_ModeFree_RequestNextLevel, NoGameParams, kGameFeatureModeFreeNextLevel)

#undef WENDRAL_GAME_FEATURE

FeatureParamList EmitterParamList();
FeatureParamList EmitterAtParamList();
FeatureParamList EmitterStartParamList();
FeatureParamList EmitterStopParamList();
FeatureParamList SampleAtParamList();
FeatureParamList SampleStartParamList();
FeatureParamList SoundKeyParamList();
