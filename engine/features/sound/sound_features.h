#pragma once
// Feature actions that play sounds (flat, positioned, ambient), start and stop the sound
// emitters on nodes, set stream volumes, choose the reverb environment, name the sound
// packages of the current world, push and pop named stream groups of the audio-stream and
// video managers, and start, stop and pause videos. Sounds play through the sound context of
// the current world; the rest goes to the sound and video layer through the media port.

#include <cstdint>

#include "engine/features/engine_features.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/value_layout.h"

constexpr uint32_t kPlaySoundHash = 0x111c6899;                    // HashName("faPlaySound")
constexpr uint32_t kPlaySound2DHash = 0xfc6d99aa;                  // HashName("faPlaySound2D")
constexpr uint32_t kPlaySound3DHash = 0x2e745876;                  // HashName("faPlaySound3D")
constexpr uint32_t kStartAmbientSoundHash = 0xc71d6594;            // HashName("faStartAmbientSound")
constexpr uint32_t kStopAmbientSoundHash = 0xcc8daf97;             // HashName("faStopAmbientSound")
constexpr uint32_t kStartSoundEmitterHash = 0x2a391568;            // HashName("faStartSoundEmitter")
constexpr uint32_t kStopSoundEmitterHash = 0x21a9df6b;             // HashName("faStopSoundEmitter")
constexpr uint32_t kSetAudioStreamEmitterVolumeHash = 0x24ddb172;  // HashName("faSetAudioStreamEmitterVolume")
constexpr uint32_t kSetReverbGenericHash = 0x084a08aa;             // HashName("faSetReverbGeneric")
constexpr uint32_t kSetReverbPCHash = 0x4db2d750;                  // HashName("faSetReverbPC")
constexpr uint32_t kSetReverbGameCubeHash = 0x2ec928a3;            // HashName("faSetReverbGameCube")
constexpr uint32_t kSetReverbPS2Hash = 0x7a7d6b49;                 // HashName("faSetReverbPS2")
constexpr uint32_t kSetReverbXboxHash = 0xdd33daeb;                // HashName("faSetReverbXbox")
constexpr uint32_t kSetSoundPackagesHash = 0x1baddbfe;             // HashName("faSetSoundPackages")
constexpr uint32_t kPushStreamGroupHash = 0x89b3044f;              // HashName("faPushStreamGroup")
constexpr uint32_t kPopStreamGroupHash = 0x45c25cdb;               // HashName("faPopStreamGroup")
constexpr uint32_t kPushVideoStreamGroupHash = 0x7905b684;         // HashName("faPushVideoStreamGroup")
constexpr uint32_t kPopVideoStreamGroupHash = 0xb158b9f9;          // HashName("faPopVideoStreamGroup")
constexpr uint32_t kPauseVideoStreamHash = 0x83e40ca5;             // HashName("faPauseVideoStream")
constexpr uint32_t kStartVideoStreamHash = 0x51262767;             // HashName("faStartVideoStream")
constexpr uint32_t kStopVideoStreamHash = 0xaf9881f0;              // HashName("faStopVideoStream")

// Play options handed to the sound context.
constexpr uint32_t kSoundOption8 = 0x8;
constexpr uint32_t kSoundOption16 = 0x10;
constexpr uint32_t kSoundOptionFlat = 0x200;
// Video open option of faStartVideoStream's switch.
constexpr uint32_t kVideoOption200 = 0x200;
// Fades and levels the stream-group actions pass.
constexpr int32_t kStreamGroupFade = 1;
constexpr int32_t kVideoGroupFade = 0;
constexpr int32_t kStreamGroupLevel = 127;
// Emitters of a group: at most this many members.
constexpr int kGroupEmitterMembers = 6;
constexpr int kSoundPackageNames = 4;
constexpr int kSoundPackageNameSize = 128;
constexpr int kStreamGroupNameSize = 32;
constexpr int kVideoNameSize = 64;
constexpr int kVideoFileSize = 256;
constexpr int kMillisecondsPerSecondInt = 1000;

struct PlaySoundParams {
    AssetAttributeValue sound;  // its attribute word is the sound's identifier
    NodeValue emitter;
    float volume;
    float unused[2];
};
struct PlaySound2DParams {
    AssetAttributeValue sound;
    uint8_t volume;
    uint8_t flat;  // option 0x200
};
struct PlaySound3DParams {
    AssetAttributeValue sound;
    NodeValue emitter;
    uint8_t volume;
    uint8_t option16;
    uint8_t option8;  // 0x200 instead when played flat
    float nearDistance;
    float farDistance;
    float unused[2];
};
struct StartAmbientParams {
    AssetAttributeValue sound;
    uint8_t volume;
    uint8_t fadeInSeconds;
};
struct StopAmbientParams {
    AssetAttributeValue sound;
    uint8_t fadeOutSeconds;
};
struct StartEmitterParams {
    NodeValue node;
};
struct StopEmitterParams {
    NodeValue node;
    uint8_t option;
};
struct StreamVolumeParams {
    NodeValue node;
    uint8_t volume;
};
struct ReverbParams {
    int32_t preset;
    uint8_t level;
    uint8_t second;
    uint8_t third;
};
struct SoundPackagesParams {
    char names[kSoundPackageNames][kSoundPackageNameSize];
};
struct PushStreamGroupParams {
    char name[kStreamGroupNameSize];
    uint8_t option;
};
struct StreamGroupParams {
    char name[kStreamGroupNameSize];
};
struct PauseVideoParams {
    char name[kVideoNameSize];
    uint8_t pause;
};
struct StartVideoParams {
    char name[kVideoNameSize];
    char unusedName[kStreamGroupNameSize];
    char file[kVideoFileSize];
    uint8_t option200;
    uint8_t unusedA;
    uint8_t unusedB;
    float unusedFloat;
};
struct StopVideoParams {
    char name[kVideoNameSize];
    char unusedName[kStreamGroupNameSize];
};

#define SOUND_FEATURE_CLASS(Name, Params, Index, Layout)                         \
    class Name : public EngineFeature<Name, CQActionListEntry, Params, Index> { \
    public:                                                                      \
        static constexpr char kName[] = #Name;                                   \
        static constexpr uint32_t kLayoutId = Layout;                            \
        static void SetDefaults(Params* p);                                      \
    }

SOUND_FEATURE_CLASS(faPlaySound, PlaySoundParams, kEngineFeaturePlaySound, 0xB59335A6);
SOUND_FEATURE_CLASS(faPlaySound2D, PlaySound2DParams, kEngineFeaturePlaySound2D, 0x91738D10);
SOUND_FEATURE_CLASS(faPlaySound3D, PlaySound3DParams, kEngineFeaturePlaySound3D, 0xC82AB339);
SOUND_FEATURE_CLASS(faStartAmbientSound, StartAmbientParams, kEngineFeatureStartAmbientSound, 0x519CE9CC);
SOUND_FEATURE_CLASS(faStopAmbientSound, StopAmbientParams, kEngineFeatureStopAmbientSound, 0x5E00EA3A);
SOUND_FEATURE_CLASS(faStartSoundEmitter, StartEmitterParams, kEngineFeatureStartSoundEmitter, 0x59724EB8);
SOUND_FEATURE_CLASS(faStopSoundEmitter, StopEmitterParams, kEngineFeatureStopSoundEmitter, 0x597147B2);
SOUND_FEATURE_CLASS(faSetAudioStreamEmitterVolume, StreamVolumeParams, kEngineFeatureSetAudioStreamEmitterVolume,
                    0x999E236E);
SOUND_FEATURE_CLASS(faSetReverbGeneric, ReverbParams, kEngineFeatureSetReverbGeneric, 0x0968AE82);
SOUND_FEATURE_CLASS(faSetReverbPC, ReverbParams, kEngineFeatureSetReverbPC, 0x0968AE82);
SOUND_FEATURE_CLASS(faSetReverbGameCube, ReverbParams, kEngineFeatureSetReverbGameCube, 0x0968AE82);
SOUND_FEATURE_CLASS(faSetReverbPS2, ReverbParams, kEngineFeatureSetReverbPS2, 0x0968AE82);
SOUND_FEATURE_CLASS(faSetReverbXbox, ReverbParams, kEngineFeatureSetReverbXbox, 0x0968AE82);
SOUND_FEATURE_CLASS(faSetSoundPackages, SoundPackagesParams, kEngineFeatureSetSoundPackages, 0x30769056);
SOUND_FEATURE_CLASS(faPushStreamGroup, PushStreamGroupParams, kEngineFeaturePushStreamGroup, 0x6896F5E7);
SOUND_FEATURE_CLASS(faPopStreamGroup, StreamGroupParams, kEngineFeaturePopStreamGroup, 0xF9EA980A);
SOUND_FEATURE_CLASS(faPushVideoStreamGroup, StreamGroupParams, kEngineFeaturePushVideoStreamGroup, 0xF9EA980A);
SOUND_FEATURE_CLASS(faPopVideoStreamGroup, StreamGroupParams, kEngineFeaturePopVideoStreamGroup, 0xF9EA980A);
SOUND_FEATURE_CLASS(faPauseVideoStream, PauseVideoParams, kEngineFeaturePauseVideoStream, 0x3337292D);
SOUND_FEATURE_CLASS(faStartVideoStream, StartVideoParams, kEngineFeatureStartVideoStream, 0xB849A644);
SOUND_FEATURE_CLASS(faStopVideoStream, StopVideoParams, kEngineFeatureStopVideoStream, 0x76C799FE);

#undef SOUND_FEATURE_CLASS

int ExecutePlaySound2D(CQFunctionActionParms* instance);
int ExecutePlaySound3D(CQFunctionActionParms* instance);
int ExecuteStartAmbientSound(CQFunctionActionParms* instance);
int ExecuteStopAmbientSound(CQFunctionActionParms* instance);
int ExecuteStartSoundEmitter(CQFunctionActionParms* instance);
int ExecuteStopSoundEmitter(CQFunctionActionParms* instance);
int ExecuteSetAudioStreamEmitterVolume(CQFunctionActionParms* instance);
int ExecuteSetReverbGeneric(CQFunctionActionParms* instance);
int ExecuteSetReverbPC(CQFunctionActionParms* instance);
int ExecuteSetSoundPackages(CQFunctionActionParms* instance);
int ExecutePushStreamGroup(CQFunctionActionParms* instance);
int ExecutePopStreamGroup(CQFunctionActionParms* instance);
int ExecutePushVideoStreamGroup(CQFunctionActionParms* instance);
int ExecutePopVideoStreamGroup(CQFunctionActionParms* instance);
int ExecutePauseVideoStream(CQFunctionActionParms* instance);
int ExecuteStartVideoStream(CQFunctionActionParms* instance);
int ExecuteStopVideoStream(CQFunctionActionParms* instance);

FeatureParamList PlaySoundParamList();
FeatureParamList PlaySound2DParamList();
FeatureParamList PlaySound3DParamList();
FeatureParamList StartAmbientSoundParamList();
FeatureParamList StopAmbientSoundParamList();
FeatureParamList StartSoundEmitterParamList();
FeatureParamList StopSoundEmitterParamList();
FeatureParamList SetAudioStreamEmitterVolumeParamList();
FeatureParamList ReverbParamList();
FeatureParamList SetSoundPackagesParamList();
FeatureParamList PushStreamGroupParamList();
FeatureParamList StreamGroupParamList();
FeatureParamList PauseVideoStreamParamList();
FeatureParamList StartVideoStreamParamList();
FeatureParamList StopVideoStreamParamList();
