// The sound features (through the in-game master sound manager) and the free-mode menu's
// features (through the level selection page, found by its id).

#include "game/startup/sound_page_features.h"

#include "engine/world/world_node.h"
#include "framework/base/flow_messages.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/menu/menu_page.h"
#include "game/menu/game_pages_seam.h"
#include "game/menu/level_selection_page.h"
#include "game/objects/sound_emitters.h"
#include "game/world/game_globals.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cstddef>

namespace {

CQWorldNode* Live(CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? node : nullptr;
}

// The emitter behaviour on the named node (none: the acting node).
CWendralSoundEmitter* EmitterOf(CQFunctionActionParms* instance, NodeValue* value, const char* caller,
                                CQWorldNode** node)
{
    *node = Live(GameFeatureTargetNode(instance, value));
    CWendralSoundEmitter* found = nullptr;
    if (*node != nullptr)
        EachBehaviour(*node, [&](CQBehaviour* behaviour) {
            if (found == nullptr && behaviour->IsA(CWendralSoundEmitter::GetTypeId()))
                found = static_cast<CWendralSoundEmitter*>(behaviour);
        });
    if (found == nullptr)
        bkMessage("%s: the node has no sound emitter\n", caller);
    return found;
}

// The world position of the named node, else of the fallback node; false without either.
bool PositionOf(CQFunctionActionParms* instance, NodeValue* value, CQWorldNode* fallback, Vector3* out)
{
    const bool named = value->nameHash != 0 || value->handle != nullptr;
    CQWorldNode* node = Live(named ? ResolveFeatureNode(instance, value) : fallback);
    if (node == nullptr)
        return false;
    // Where the emitters themselves are heard from: the node's transform position.
    const Transform* transform = node->TransformField();
    *out = transform != nullptr ? transform->position : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
    return true;
}

CQMode_World* WorldOf(CQFunctionActionParms* instance, CQWorldNode* node)
{
    if (node == nullptr)
        node = Live(FeatureActionNode(instance));
    return node != nullptr ? node->GetWorld() : nullptr;
}

CWendralMasterSoundManagerInGame* Master(CQFunctionActionParms* instance, CQWorldNode* node)
{
    return MasterSoundFor(MasterSoundCaller::kActions, WorldOf(instance, node));
}

// The level selection page, or null with the caller's message.
CWendral_MenuPage_LevelSelection* LevelPage(const char* caller)
{
    korvex::framework::menu::MenuPage* page = FindGamePage(nullptr, kLevelSelectionPageId);
    if (page == nullptr || !page->IsA(CWendral_MenuPage_LevelSelection::GetTypeId())) {
        bkMessage("%s: no level selection page (%u)\n", caller, unsigned(kLevelSelectionPageId));
        return nullptr;
    }
    return static_cast<CWendral_MenuPage_LevelSelection*>(page);
}

#define SOUND_PARAM(Params, field, key, type) FeatureParam{HashName(key), uint16_t(offsetof(Params, field)), type}

} // namespace

void faWendralPlaySoundEmitter::SetDefaults(EmitterParams* p)
{
    *p = {};
}
void faWendralPlaySoundEmitterPositional::SetDefaults(EmitterAtParams* p)
{
    *p = {};
}
void faWendralPlaySoundPositional::SetDefaults(SampleAtParams* p)
{
    *p = {};
}
void faWendralStartSoundEmitterPositional::SetDefaults(EmitterStartParams* p)
{
    *p = {};
}
void faWendralStartSoundPositional::SetDefaults(SampleStartParams* p)
{
    *p = {};
}
void faWendralStopSoundEmitter::SetDefaults(EmitterStopParams* p)
{
    *p = {};
}
void faWendralStopSound::SetDefaults(SoundKeyParams* p)
{
    *p = {};
}
void faWendral_MenuPage_ModeFree_RetryCurrentLevel::SetDefaults(NoGameParams*) {}
void faWendral_MenuPage_ModeFree_ExitToModeFree::SetDefaults(NoGameParams*) {}
void faWendral_MenuPage_ModeFree_RequestNextLevel::SetDefaults(NoGameParams*) {}

int Execute_faWendralPlaySoundEmitter(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faWendralPlaySoundEmitter>(instance);
    CQWorldNode* node = nullptr;
    CWendralSoundEmitter* emitter = EmitterOf(instance, &p.emitter, faWendralPlaySoundEmitter::kName, &node);
    if (emitter == nullptr)
        return 0;
    if (CWendralMasterSoundManagerInGame* master = Master(instance, node))
        master->PlayCentred(emitter);
    return 0;
}

int Execute_faWendralPlaySoundEmitterPositional(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faWendralPlaySoundEmitterPositional>(instance);
    CQWorldNode* node = nullptr;
    CWendralSoundEmitter* emitter =
        EmitterOf(instance, &p.emitter, faWendralPlaySoundEmitterPositional::kName, &node);
    Vector3 at{};
    if (emitter == nullptr || !PositionOf(instance, &p.position, node, &at))
        return 0;
    if (CWendralMasterSoundManagerInGame* master = Master(instance, node))
        master->Play(emitter, at);
    return 0;
}

int Execute_faWendralStartSoundEmitterPositional(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faWendralStartSoundEmitterPositional>(instance);
    CQWorldNode* node = nullptr;
    CWendralSoundEmitter* emitter =
        EmitterOf(instance, &p.emitter, faWendralStartSoundEmitterPositional::kName, &node);
    Vector3 at{};
    if (emitter == nullptr || !PositionOf(instance, &p.position, node, &at))
        return 0;
    if (CWendralMasterSoundManagerInGame* master = Master(instance, node))
        master->PlayAt(emitter, at, p.duration);
    return 0;
}

int Execute_faWendralStopSoundEmitter(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faWendralStopSoundEmitter>(instance);
    CQWorldNode* node = nullptr;
    CWendralSoundEmitter* emitter = EmitterOf(instance, &p.emitter, faWendralStopSoundEmitter::kName, &node);
    if (emitter == nullptr)
        return 0;
    if (CWendralMasterSoundManagerInGame* master = Master(instance, node))
        master->StopEmitter(emitter, p.immediate != 0 ? 1 : 0);
    return 0;
}

int Execute_faWendralPlaySoundPositional(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faWendralPlaySoundPositional>(instance);
    Vector3 at{};
    if (!PositionOf(instance, &p.position, Live(FeatureActionNode(instance)), &at)) {
        bkMessage("%s: no node to place the sound at\n", faWendralPlaySoundPositional::kName);
        return 0;
    }
    if (CWendralMasterSoundManagerInGame* master = Master(instance, nullptr))
        master->PlaySampleAt(p.sound.attributeHash, p.voice, at);
    return 0;
}

int Execute_faWendralStartSoundPositional(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faWendralStartSoundPositional>(instance);
    Vector3 at{};
    if (!PositionOf(instance, &p.position, Live(FeatureActionNode(instance)), &at)) {
        bkMessage("%s: no node to place the sound at\n", faWendralStartSoundPositional::kName);
        return 0;
    }
    if (CWendralMasterSoundManagerInGame* master = Master(instance, nullptr))
        master->CreateAndPlay(p.sound.attributeHash, p.voice, at, p.fadeIn, p.fadeOut, p.delayMin, p.delayMax,
                              p.loopCount);
    return 0;
}

int Execute_faWendralStopSound(CQFunctionActionParms* instance)
{
    auto& p = FeatureParamsOf<faWendralStopSound>(instance);
    if (CWendralMasterSoundManagerInGame* master = Master(instance, nullptr))
        master->StopSoundsByKey(p.key);
    return 0;
}

// The free-mode menu: retry, back to the level selection, the next level.

int Execute_faWendral_MenuPage_ModeFree_RetryCurrentLevel(CQFunctionActionParms*)
{
    if (LevelPage(faWendral_MenuPage_ModeFree_RetryCurrentLevel::kName) != nullptr)
        SendFrameworkEvent(EventSourceSuspend, NextLevelRequest());
    return 0;
}

int Execute_faWendral_MenuPage_ModeFree_ExitToModeFree(CQFunctionActionParms*)
{
    if (LevelPage(faWendral_MenuPage_ModeFree_ExitToModeFree::kName) == nullptr)
        return 0;
    SetFrontEndEntryPage(int32_t(kLevelSelectionPageId));
    SendFrameworkEvent(EventSourceSuspend, ExitGameMessage(0));
    return 0;
}

int Execute_faWendral_MenuPage_ModeFree_RequestNextLevel(CQFunctionActionParms*)
{
    if (CWendral_MenuPage_LevelSelection* page = LevelPage(faWendral_MenuPage_ModeFree_RequestNextLevel::kName))
        page->StartNextLevel();
    return 0;
}

FeatureParamList EmitterParamList()
{
    static const FeatureParam params[] = {SOUND_PARAM(EmitterParams, emitter, "emitter", kPropNode)};
    return ParamsOf(params);
}

FeatureParamList EmitterAtParamList()
{
    using P = EmitterAtParams;
    static const FeatureParam params[] = {
        SOUND_PARAM(P, emitter, "emitter", kPropNode),
        SOUND_PARAM(P, position, "position", kPropNode),
    };
    return ParamsOf(params);
}

FeatureParamList EmitterStartParamList()
{
    using P = EmitterStartParams;
    static const FeatureParam params[] = {
        SOUND_PARAM(P, emitter, "emitter", kPropNode),
        SOUND_PARAM(P, position, "position", kPropNode),
        SOUND_PARAM(P, duration, "duration", kPropFloat),
    };
    return ParamsOf(params);
}

FeatureParamList EmitterStopParamList()
{
    using P = EmitterStopParams;
    static const FeatureParam params[] = {
        SOUND_PARAM(P, emitter, "emitter", kPropNode),
        SOUND_PARAM(P, immediate, "immediate", kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList SampleAtParamList()
{
    using P = SampleAtParams;
    static const FeatureParam params[] = {
        SOUND_PARAM(P, sound, "sound", kPropAssetAttribute),
        SOUND_PARAM(P, voice, "voice", kPropUInt8),
        SOUND_PARAM(P, position, "position", kPropNode),
    };
    return ParamsOf(params);
}

FeatureParamList SampleStartParamList()
{
    using P = SampleStartParams;
    static const FeatureParam params[] = {
        SOUND_PARAM(P, sound, "sound", kPropAssetAttribute),
        SOUND_PARAM(P, voice, "voice", kPropUInt8),
        SOUND_PARAM(P, position, "position", kPropNode),
        SOUND_PARAM(P, fadeIn, "fadein", kPropFloat),
        SOUND_PARAM(P, fadeOut, "fadeout", kPropFloat),
        SOUND_PARAM(P, delayMin, "delaymin", kPropFloat),
        SOUND_PARAM(P, delayMax, "delaymax", kPropFloat),
        SOUND_PARAM(P, loopCount, "loopcount", kPropInt32),
    };
    return ParamsOf(params);
}

FeatureParamList SoundKeyParamList()
{
    static const FeatureParam params[] = {SOUND_PARAM(SoundKeyParams, key, "key", kPropInt32)};
    return ParamsOf(params);
}

#undef SOUND_PARAM
