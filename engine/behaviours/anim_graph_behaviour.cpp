#include "engine/behaviours/anim_graph_behaviour.h"

#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/animation/animated_instances.h"
#include "engine/animation/playback/anim_graph_instance.h"
#include "engine/behaviours/control_behaviours.h"
#include "engine/behaviours/player_animation_seam.h"
#include "engine/behaviours/stock_player_support.h"
#include "engine/core/controller.h"
#include "engine/designer/entity_class.h"
#include "engine/physics/character_hooks.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"

#include <cstring>
#include <iterator>

namespace {

// Keys of the designer settings, the same in both classes.
constexpr uint32_t kKeyAnimGraph = 0x86397ea2;        // m_animationgraph
constexpr uint32_t kKeyBuildFlag = 0xb3e14b04;        // m_animgraphflag
constexpr uint32_t kKeyPhysicsCharacter = 0xf91caa25; // m_refreshactor

constexpr int kListenStage = 2;
constexpr int kCharacterStage = 9;
constexpr int kMoveStick = 0;

// A model transform that moves by itself asks the graph to carry the root's motion.
constexpr uint16_t kRootMotionTransformFlag = kMovingIntegrateAlways;

// The graph node names "Move" is bound through; the value is the second.
constexpr const char* kMoveParameterNames[] = {"GameTopLevel", CQBehaviourAnimGraphCharacterSimple::kMoveName};
constexpr int32_t kMoveParameter = 1;

struct Settings {
    uint32_t classHash;
    int32_t animGraph, buildFlag, physicsCharacter;
};

Settings SettingsOf(const char* className)
{
    Settings s{};
    s.classHash = HashName(className);
    s.animGraph = StockSettingOffset(s.classHash, kKeyAnimGraph);
    s.buildFlag = StockSettingOffset(s.classHash, kKeyBuildFlag);
    s.physicsCharacter = StockSettingOffset(s.classHash, kKeyPhysicsCharacter);
    return s;
}

const Settings& AddOnSettings()
{
    static const Settings settings = SettingsOf(CQBehaviourAnimGraph::kSettingsClassName);
    return settings;
}

const Settings& CharacterSettings()
{
    static const Settings settings = SettingsOf(CQBehaviourAnimGraphCharacter::kSettingsClassName);
    return settings;
}

// The loaded anim-graph resource the settings name; null for none or one not loaded.
const bkResource* FindGraphResource(CQEntityClass* settings, const Settings& s)
{
    return settings != nullptr ? FindAnimGraphResource(uint32_t(StockInt(settings, s.animGraph))) : nullptr;
}

SimulationObjectBase* SimulationOf(CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? AsSimulationObject(node->SimulationObject()) : nullptr;
}

void NoGraphEvent(void*) {}

void BindSimpleGraph(void* user)
{
    if (user != nullptr)
        static_cast<CQBehaviourAnimGraphCharacterSimple*>(user)->BindGraph();
}

} // namespace

const bkResource* FindAnimGraphResource(uint32_t name)
{
    return name != 0 ? bkFindResource(name, kResourceANMG, bkGetLanguage()) : nullptr;
}

CQPlaybackActorInstance* AsPlaybackModel(CQActorInstance* model)
{
    return model != nullptr && model->kind == kInstanceKindPlayback ? static_cast<CQPlaybackActorInstance*>(model)
                                                                     : nullptr;
}

CQAnimGraphInstance* PlaybackGraphOf(const CQPlaybackActorInstance* model)
{
    return model != nullptr && model->GetAnimGraph() != nullptr
               ? GetActorLibrary().PlaybackGraph(model->GetAnimGraph())
               : nullptr;
}

// ---- the add-on ----

CQBehaviourAnimGraph::CQBehaviourAnimGraph(CQWorldNode* owner) : CQBehaviour(owner, kBehaviourKindUser) {}

CQBehaviourAnimGraph::~CQBehaviourAnimGraph()
{
    if (model == nullptr)
        return;
    if (modelCallback.owner != nullptr)
        model->RemoveCallback(&modelCallback, 0);
    model->Release();
    model = nullptr;
    graph = nullptr;
}

uint32_t CQBehaviourAnimGraph::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourAnimGraph::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

int CQBehaviourAnimGraph::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviour::Notify(world, stage);
    // Listening twice would link the record into the model's list a second time.
    if (stage != kListenStage || model != nullptr || node == nullptr || node->IsNone() ||
        (node->StateFlags() & kNodeStateProp) == 0)
        return result;
    auto* prop = static_cast<CQBehaviourProp*>(node->GetBehaviour(kBehaviourKindProp));
    CQPlaybackActorInstance* found = prop != nullptr ? AsPlaybackModel(prop->model) : nullptr;
    if (found == nullptr)
        return result;
    model = found;
    model->AddRef();
    graph = PlaybackGraphOf(model);
    // Reports at once when the model has already loaded.
    model->AddCallback(&modelCallback, &CQBehaviourAnimGraph::OnModelEvent, reinterpret_cast<uintptr_t>(this));
    return result;
}

void CQBehaviourAnimGraph::OnModelEvent(int event, CQResource*, CQResource*, uintptr_t user)
{
    auto* self = reinterpret_cast<CQBehaviourAnimGraph*>(user);
    if (self == nullptr)
        return;
    if (event == kResEventBindComplete) {
        if (self->graph != nullptr)
            self->graph->SetUserCallbacks(self, &NoGraphEvent, &NoGraphEvent);
        self->StartGraph();
    } else if (event == kResEventUnbindComplete) {
        self->StopGraph();
    }
}

void CQBehaviourAnimGraph::StartGraph()
{
    if (model == nullptr || graph == nullptr)
        return;
    const Settings& s = AddOnSettings();
    CQEntityClass* settings = StockSettings(GetEntityInstance(true), s.classHash);
    const bkResource* resource = FindGraphResource(settings, s);
    if (resource == nullptr)
        return;
    model->AttachPlayback();
    graph->Start(resource, StockBool(settings, s.buildFlag) ? 1 : 0);
    if (model->transform != nullptr && (model->transform->flags & kRootMotionTransformFlag) != 0)
        graph->SetRootMotion(1);
    started = 1;
}

void CQBehaviourAnimGraph::StopGraph()
{
    if (started == 0)
        return;
    if (graph != nullptr)
        graph->Stop();
    if (model != nullptr)
        model->DetachPlayback();
    started = 0;
}

// ---- the character ----

CQBehaviourAnimGraphCharacter::CQBehaviourAnimGraphCharacter(CQWorldNode* owner) : CQBehaviourProp(owner) {}

CQBehaviourAnimGraphCharacter::~CQBehaviourAnimGraphCharacter()
{
    // The prop lets the model go after this: the record must not stay in its list.
    if (model != nullptr && modelCallback.owner != nullptr)
        model->RemoveCallback(&modelCallback, 0);
}

uint32_t CQBehaviourAnimGraphCharacter::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourAnimGraphCharacter::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourProp::IsA(typeId);
}

CQPlaybackActorInstance* CQBehaviourAnimGraphCharacter::PlaybackModel() const
{
    return AsPlaybackModel(model);
}

CQAnimGraphInstance* CQBehaviourAnimGraphCharacter::Graph() const
{
    return PlaybackGraphOf(PlaybackModel());
}

int CQBehaviourAnimGraphCharacter::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourProp::Notify(world, stage);
    if (stage != kCharacterStage)
        return result;
    const Settings& s = CharacterSettings();
    CQEntityClass* settings = StockSettings(GetEntityInstance(true), s.classHash);
    SimulationObjectBase* object = SimulationOf(node);
    if (object != nullptr && StockBool(settings, s.physicsCharacter))
        GetCharacterPort().CreateCharacter(object, 1, 1, 1, 1);
    return result;
}

void CQBehaviourAnimGraphCharacter::Deactivate()
{
    if (model != nullptr && modelCallback.owner != nullptr)
        model->RemoveCallback(&modelCallback, 0);
    CQBehaviourProp::Deactivate();
}

CQActorInstance* CQBehaviourAnimGraphCharacter::CreateModel(int32_t packageId, const char* name)
{
    CQActorInstance* made = CQBehaviourProp::CreateModel(packageId, name);
    // Later models (the light-map model) are the prop's to keep; only the first one plays.
    if (made != nullptr && model == nullptr) {
        model = made;
        AddModelCallback();
    }
    return made;
}

void CQBehaviourAnimGraphCharacter::AddModelCallback()
{
    // A record already linked would be linked into the list a second time.
    if (model != nullptr && modelCallback.owner == nullptr)
        model->AddCallback(&modelCallback, &CQBehaviourAnimGraphCharacter::OnModelEvent,
                           reinterpret_cast<uintptr_t>(this));
}

void CQBehaviourAnimGraphCharacter::OnModelEvent(int event, CQResource*, CQResource*, uintptr_t user)
{
    auto* self = reinterpret_cast<CQBehaviourAnimGraphCharacter*>(user);
    if (self == nullptr)
        return;
    if (event == kResEventBound)
        self->StartGraph();
    else if (event == kResEventUnbinding)
        self->StopGraph();
}

void CQBehaviourAnimGraphCharacter::StartGraph()
{
    CQPlaybackActorInstance* playback = PlaybackModel();
    CQAnimGraphInstance* graph = Graph();
    const Settings& s = CharacterSettings();
    CQEntityClass* settings = StockSettings(GetEntityInstance(true), s.classHash);
    if (graph == nullptr || settings == nullptr)
        return;
    const bkResource* resource = FindGraphResource(settings, s);
    if (resource == nullptr)
        return;
    started = 1;
    playback->AttachPlayback();
    graph->Start(resource, StockBool(settings, s.buildFlag) ? 1 : 0);
}

void CQBehaviourAnimGraphCharacter::StopGraph()
{
    if (started == 0)
        return;
    if (CQAnimGraphInstance* graph = Graph())
        graph->Stop();
    if (CQPlaybackActorInstance* playback = PlaybackModel())
        playback->DetachPlayback();
    started = 0;
}

SimLegIK* CQBehaviourAnimGraphCharacter::SetupLegIK()
{
    SimulationObjectBase* object = SimulationOf(node);
    CharacterPort& physics = GetCharacterPort();
    PlayerAnimationPort& anim = GetPlayerAnimationPort();
    const Settings& s = CharacterSettings();
    CQEntityClass* settings = StockSettings(GetEntityInstance(true), s.classHash);
    if (object == nullptr || model == nullptr || !anim.HasActor(model) || !StockBool(settings, s.physicsCharacter))
        return nullptr;
    SimCharacter* character = physics.Character(object);
    if (character == nullptr || physics.LegIK(character) != nullptr)
        return nullptr;
    return StockSetupLegIK(character, model);
}

// ---- the simple character ----

CQBehaviourAnimGraphCharacterSimple::CQBehaviourAnimGraphCharacterSimple(CQWorldNode* owner)
    : CQBehaviourAnimGraphCharacter(owner)
{
}

CQBehaviourAnimGraphCharacterSimple::~CQBehaviourAnimGraphCharacterSimple()
{
    moveValue = nullptr;
    if (CQAnimGraphInstance* graph = Graph())
        graph->SetUserCallbacks(nullptr, nullptr, nullptr);
}

uint32_t CQBehaviourAnimGraphCharacterSimple::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourAnimGraphCharacterSimple::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourAnimGraphCharacter::IsA(typeId);
}

void CQBehaviourAnimGraphCharacterSimple::StartGraph()
{
    if (CQAnimGraphInstance* graph = Graph())
        graph->SetUserCallbacks(this, &BindSimpleGraph, nullptr);
    CQBehaviourAnimGraphCharacter::StartGraph();
}

void CQBehaviourAnimGraphCharacterSimple::StopGraph()
{
    moveValue = nullptr;
    CQBehaviourAnimGraphCharacter::StopGraph();
}

void CQBehaviourAnimGraphCharacterSimple::BindGraph()
{
    CQAnimGraphInstance* graph = Graph();
    if (graph == nullptr)
        return;
    graph->BindParameterNames(int32_t(std::size(kMoveParameterNames)), kMoveParameterNames);
    moveValue = reinterpret_cast<int32_t*>(graph->GetParameter(kMoveParameter));
    ApplyGraphInputs();
}

void CQBehaviourAnimGraphCharacterSimple::ApplyGraphInputs()
{
    // The graph reads the word as an integer; the storage is shared with float values.
    if (moveValue != nullptr)
        std::memcpy(moveValue, &moving, sizeof moving);
}

void CQBehaviourAnimGraphCharacterSimple::OnSectorUpdate()
{
    CQSector* sector = node != nullptr && !node->IsNone() ? node->Sector() : nullptr;
    CQMode_World* world = sector != nullptr ? sector->world : nullptr;
    CQBehaviour* found =
        world != nullptr ? world->FindBehaviourOnNamedNode(kControllerNodeName, kBehaviourKindController, nullptr)
                         : nullptr;
    // Another class filed under the controller kind has no controllers to read.
    CQController* input = found != nullptr && found->IsA(CQBehaviourController::GetTypeId())
                              ? static_cast<CQBehaviourController*>(found)->controllers[0]
                              : nullptr;
    if (input != nullptr) {
        const ControllerStick& stick = input->Stick(kMoveStick);
        moving = StockChannelShare(input->Channel(stick.xChannel)) != 0.0f ? 1 : 0;
        const InputChannel* jump = input->Channel(kJumpChannel);
        CQAnimGraphInstance* graph = Graph();
        if (jump != nullptr && jump->edgeCode != kEdgeNone && started != 0 && graph != nullptr)
            graph->SendEvent(kJumpEvent);
    }
    ApplyGraphInputs();
    CQBehaviourProp::OnSectorUpdate();
}

void RegisterAnimGraphBehaviours()
{
    RegisterBehaviourClass<CQBehaviourAnimGraph>(CQBehaviourAnimGraph::kClassName, 0);
    RegisterBehaviourClass<CQBehaviourAnimGraphCharacter>(CQBehaviourAnimGraphCharacter::kClassName, 0);
    RegisterBehaviourClass<CQBehaviourAnimGraphCharacterSimple>(CQBehaviourAnimGraphCharacterSimple::kClassName, 0);
}
