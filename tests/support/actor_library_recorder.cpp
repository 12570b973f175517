#include "support/actor_library_recorder.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>

#include "engine/animation/actor_parts.h"

namespace test_support {
namespace {

const TestModel* ModelOf(const void* model)
{
    return static_cast<const TestModel*>(model);
}

} // namespace

RecordingActorLibrary::RecordingActorLibrary() : previous_(SetActorLibrary(this)) {}

RecordingActorLibrary::~RecordingActorLibrary()
{
    // An instance that outlives the stand-in would hand its actor to the real library.
    EXPECT_EQ(liveActors, 0) << "actors of the stand-in outlive it";
    SetActorLibrary(previous_);
}

void RecordingActorLibrary::Log(const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    calls.emplace_back(text);
}

int RecordingActorLibrary::CountCalls(const std::string& prefix) const
{
    return int(Calls(prefix).size());
}

std::vector<std::string> RecordingActorLibrary::Calls(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& call : calls) {
        if (call.compare(0, prefix.size(), prefix) == 0)
            found.push_back(call);
    }
    return found;
}

std::string RecordingActorLibrary::NameOf(const void* model) const
{
    return model != nullptr ? std::string(ModelOf(model)->name) : std::string("none");
}

bool RecordingActorLibrary::DescribeModel(const void* model, ModelInfo* out)
{
    if (model == nullptr) {
        *out = ModelInfo{};
        return false;
    }
    *out = ModelOf(model)->info;
    return true;
}

const char* RecordingActorLibrary::ModelNodeName(const void* model, int node)
{
    const TestModel* data = ModelOf(model);
    return data != nullptr && node >= 0 && node < data->info.nodeCount && node < kTestModelNodes
               ? data->nodeNames[node]
               : nullptr;
}

bool RecordingActorLibrary::GetModelAnimation(const void* model, int index, AnimationEntry* out)
{
    const TestModel* data = ModelOf(model);
    if (data == nullptr || index < 0 || index >= data->info.animationCount)
        return false;
    *out = data->animations[index];
    return true;
}

int RecordingActorLibrary::CollectModelMaterials(const void* model, void** out, uint32_t* flags, int max, int count)
{
    const TestModel* data = ModelOf(model);
    if (data == nullptr)
        return count;
    for (int i = 0; i < data->materialCount && count < max; ++i, ++count) {
        out[count] = const_cast<uint32_t*>(&data->materialTokens[i]);
        if (flags != nullptr)
            flags[count] = data->materialFlags[i];
    }
    return count;
}

int RecordingActorLibrary::SetModelMaterialFrame(const void* model, int frame)
{
    Log("SetModelMaterialFrame(%s,%d)", NameOf(model).c_str(), frame);
    return animatedMaterials;
}

int RecordingActorLibrary::SetModelMaterialTime(const void* model, float time)
{
    Log("SetModelMaterialTime(%s,%g)", NameOf(model).c_str(), double(time));
    return animatedMaterials;
}

bActor* RecordingActorLibrary::CreateActor(const void* model, int slots, int constraints, uint32_t flags,
                                           const char* name)
{
    Log("CreateActor(%s,%d,%d,%x,%s)", NameOf(model).c_str(), slots, constraints, flags, name);
    if (refuseActors)
        return nullptr;
    auto actor = std::make_unique<FakeActor>();
    actor->model = model;
    actor->slotsAsked = slots;
    actor->creationFlags = flags;
    actor->slots.resize(size_t(slots > 0 ? slots : 1));
    actor->ends.resize(actor->slots.size());
    const int nodes = model != nullptr ? ModelOf(model)->info.nodeCount : 0;
    actor->poseFrom.assign(size_t(nodes > 0 ? nodes : 0), -1);
    actors.push_back(std::move(actor));
    ++liveActors;
    return reinterpret_cast<bActor*>(actors.back().get());
}

void RecordingActorLibrary::FreeActor(bActor* actor)
{
    Log("FreeActor(%s)", NameOf(Of(actor)->model).c_str());
    Of(actor)->model = nullptr;
    Of(actor)->owner = nullptr;
    --liveActors;
}

void RecordingActorLibrary::SetActorOwner(bActor* actor, CQActorInstance* owner, AnimationLookupFn lookup)
{
    Of(actor)->owner = owner;
    Of(actor)->lookup = lookup;
}

int RecordingActorLibrary::ActorOnScreen(const bActor* actor)
{
    return reinterpret_cast<const FakeActor*>(actor)->onScreen;
}

void RecordingActorLibrary::SetActorOnScreen(bActor* actor, int on)
{
    Of(actor)->onScreen = on;
}

uint32_t RecordingActorLibrary::ActorFlags(const bActor* actor)
{
    return reinterpret_cast<const FakeActor*>(actor)->flags;
}

void RecordingActorLibrary::SetActorFlags(bActor* actor, uint32_t set, uint32_t clear)
{
    Of(actor)->flags = (Of(actor)->flags & ~clear) | set;
}

const void* RecordingActorLibrary::ActorModel(const bActor* actor)
{
    return reinterpret_cast<const FakeActor*>(actor)->model;
}

void RecordingActorLibrary::SetActorModel(const void* model, bActor* actor)
{
    Log("SetActorModel(%s)", NameOf(model).c_str());
    Of(actor)->model = model;
}

void RecordingActorLibrary::SetActorBox(bActor* actor, const Vector3& min, const Vector3& max)
{
    Of(actor)->boxMin = min;
    Of(actor)->boxMax = max;
}

void RecordingActorLibrary::GetActorBox(const bActor* actor, Vector3* min, Vector3* max)
{
    *min = reinterpret_cast<const FakeActor*>(actor)->boxMin;
    *max = reinterpret_cast<const FakeActor*>(actor)->boxMax;
}

void RecordingActorLibrary::SetActorCallback(bActor* actor, int slot, uint32_t value, void* data)
{
    Log("SetActorCallback(%d,%u)", slot, value);
    if (slot >= 0 && slot < 4) {
        Of(actor)->callbackValues[slot] = value;
        Of(actor)->callbackData[slot] = data;
    }
}

bActorNode* RecordingActorLibrary::FindActorNode(bActor* actor, uint32_t key)
{
    const TestModel* model = ModelOf(Of(actor)->model);
    if (model == nullptr)
        return nullptr;
    for (int i = 0; i < model->info.nodeCount && i < kTestModelNodes; ++i) {
        if (model->nodeKeys[i] == key)
            return reinterpret_cast<bActorNode*>(const_cast<uint32_t*>(&model->nodeKeys[i]));
    }
    return nullptr;
}

int RecordingActorLibrary::ActorNodeCount(const bActor* actor)
{
    const TestModel* model = ModelOf(reinterpret_cast<const FakeActor*>(actor)->model);
    return model != nullptr ? model->info.nodeCount : 0;
}

uint32_t RecordingActorLibrary::ActorNodeKey(const bActor* actor, int node)
{
    const TestModel* model = ModelOf(reinterpret_cast<const FakeActor*>(actor)->model);
    return model != nullptr && node >= 0 && node < kTestModelNodes ? model->nodeKeys[node] : 0;
}

void RecordingActorLibrary::CopyActorNodePose(bActor* to, int node, const bActor*, int fromNode)
{
    FakeActor* target = Of(to);
    if (node >= 0 && size_t(node) < target->poseFrom.size())
        target->poseFrom[size_t(node)] = fromNode;
}

void RecordingActorLibrary::GetActorMotion(const bActor*, Vector3* position, Quaternion* rotation)
{
    *position = Vector3{0.0f, 0.0f, 0.0f, 0.0f};
    *rotation = Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
}

void RecordingActorLibrary::ResetActorMotion(bActor*)
{
    Log("ResetActorMotion");
}

void RecordingActorLibrary::ClearActorAttachments(bActor*) {}

void RecordingActorLibrary::UpdateActorAttachments(bActor*)
{
    Log("UpdateActorAttachments");
}

void RecordingActorLibrary::SetActorPose(bActor* actor, const Vector3& position, const Vector3&,
                                         const Quaternion& rotation, const Matrix44&, const Matrix44&)
{
    Of(actor)->position = position;
    Of(actor)->rotation = rotation;
    Log("SetActorPose(%g,%g,%g)", double(position.x), double(position.y), double(position.z));
}

void RecordingActorLibrary::SetActorRotation(bActor* actor, const Quaternion& rotation)
{
    Of(actor)->rotation = rotation;
}

int RecordingActorLibrary::AnimateActor(bActor* actor, float step)
{
    ++Of(actor)->animateCalls;
    Of(actor)->lastStep = step;
    Log("AnimateActor(%g)", double(step));
    return animateResult;
}

int RecordingActorLibrary::EvaluateActor(bActor*, float step)
{
    Log("EvaluateActor(%g)", double(step));
    return 1;
}

void RecordingActorLibrary::PrepActorNodes(bActor* actor)
{
    ++Of(actor)->prepCalls;
    Log("PrepActorNodes");
}

void RecordingActorLibrary::UpdateActorAnimation(bActor*)
{
    Log("UpdateActorAnimation");
}

void RecordingActorLibrary::DrawActor(bActor* actor, const void* model, const ActorDrawRecord& record, int level)
{
    Log("DrawActor(%s,%s,flags=%u,set=%u,level=%d)", actor != nullptr ? "actor" : "none",
        NameOf(actor != nullptr ? Of(actor)->model : model).c_str(), record.flags, record.setMask, level);
}

void RecordingActorLibrary::DrawActorShadowVolumes(bActor*, const ActorDrawRecord& record)
{
    Log("DrawActorShadowVolumes(set=%u)", record.setMask);
}

void RecordingActorLibrary::DrawMeshShadowVolume(const void* model, const ActorDrawRecord& record)
{
    Log("DrawMeshShadowVolume(%s,set=%u)", NameOf(model).c_str(), record.setMask);
}

void RecordingActorLibrary::DrawModelParts(const void* model, const ActorDrawRecord& record, const PartInstance* list,
                                           int pass)
{
    std::vector<float> fades;
    for (const PartInstance* part = list; part != nullptr; part = part->next[pass])
        fades.push_back(part->fade[pass]);
    Log("DrawModelParts(%s,flags=%u,set=%u,material=%s,parts=%d)", NameOf(model).c_str(), record.flags,
        record.setMask, record.material != nullptr ? "own" : "none", int(fades.size()));
    drawnPartFades.push_back(fades);
}

void RecordingActorLibrary::DrawModelPartShadows(const void* model, const PartInstance* list, int pass)
{
    int count = 0;
    for (const PartInstance* part = list; part != nullptr; part = part->next[pass])
        ++count;
    Log("DrawModelPartShadows(%s,parts=%d)", NameOf(model).c_str(), count);
}

void RecordingActorLibrary::BindActorAnimations(const void* animations, bActor* actor)
{
    Of(actor)->boundAnimations = animations;
    Log("BindActorAnimations(%s)", NameOf(animations).c_str());
}

int RecordingActorLibrary::PlayActorAnimation(bActor* actor, int startMode, const void* record, float speed,
                                              float start, float blend, int slotMode, AnimationEndFn end, void* data)
{
    FakeActor* target = Of(actor);
    Log("PlayActorAnimation(mode=%d,speed=%g,start=%g,blend=%g,slot=%d)", startMode, double(speed), double(start),
        double(blend), slotMode);
    int slot = 0;
    while (slot < int(target->slots.size()) && target->slots[size_t(slot)].active != 0)
        ++slot;
    if (slot == int(target->slots.size()))
        slot = 0;
    target->slots[size_t(slot)] = ActorSlot{1, uint32_t(slotMode), record, start < 0.0f ? 0.0f : start, speed};
    target->ends[size_t(slot)] = FakeActor::End{end, data};
    target->currentSlot = slot;
    return 1;
}

void RecordingActorLibrary::EndSlot(bActor* actor, int slot)
{
    FakeActor* target = Of(actor);
    const FakeActor::End end = target->ends[size_t(slot)];
    target->slots[size_t(slot)].active = 0;
    if (end.function != nullptr)
        end.function(nullptr, 0, 0, end.data);
}

void RecordingActorLibrary::StopActorAnimations(bActor* actor)
{
    Log("StopActorAnimations");
    for (ActorSlot& slot : Of(actor)->slots)
        slot.active = 0;
}

void RecordingActorLibrary::ContinueActorSlots(bActor*)
{
    Log("ContinueActorSlots");
}

int RecordingActorLibrary::ActorSlotCount(const bActor* actor)
{
    return int(reinterpret_cast<const FakeActor*>(actor)->slots.size());
}

int RecordingActorLibrary::ActorCurrentSlot(const bActor* actor)
{
    return reinterpret_cast<const FakeActor*>(actor)->currentSlot;
}

int RecordingActorLibrary::IsActorAnimating(const bActor* actor)
{
    for (const ActorSlot& slot : reinterpret_cast<const FakeActor*>(actor)->slots)
        if (slot.active != 0)
            return 1;
    return 0;
}

bool RecordingActorLibrary::GetActorSlot(const bActor* actor, int slot, ActorSlot* out)
{
    const FakeActor* target = reinterpret_cast<const FakeActor*>(actor);
    if (slot < 0 || slot >= int(target->slots.size()))
        return false;
    *out = target->slots[size_t(slot)];
    return true;
}

void RecordingActorLibrary::SetActorSlotTime(bActor* actor, float time)
{
    FakeActor* target = Of(actor);
    if (target->currentSlot >= 0)
        target->slots[size_t(target->currentSlot)].time = time;
    Log("SetActorSlotTime(%g)", double(time));
}

void RecordingActorLibrary::FreeActorSlotsOf(bActor*, const void* model)
{
    Log("FreeActorSlotsOf(%s)", NameOf(model).c_str());
}

void RecordingActorLibrary::SetAnimFrameByFraction(bActor*, const void*, float fraction)
{
    Log("SetAnimFrameByFraction(%g)", double(fraction));
}

bAnimState* RecordingActorLibrary::CreateAnimState(bActor* actor, bActorNode* node)
{
    Log("CreateAnimState(%s)", node != nullptr ? "node" : "tree");
    return reinterpret_cast<bAnimState*>(actor);
}

void RecordingActorLibrary::SetNodeBlend(bAnimState*, float target, float time, float start, uint32_t flags)
{
    Log("SetNodeBlend(%g,%g,%g,%u)", double(target), double(time), double(start), flags);
}

void RecordingActorLibrary::StartNodeAnimation(bActor* actor, bAnimState*, const void*, float weight, float speed,
                                               float start, int mode)
{
    ++Of(actor)->activeNodes;
    Log("StartNodeAnimation(%g,%g,%g,%d)", double(weight), double(speed), double(start), mode);
}

void RecordingActorLibrary::PrepareNodeTree(bActor* actor, bActorNode* node)
{
    if (node == nullptr)
        Of(actor)->activeNodes = 0;
    Log("PrepareNodeTree(%s)", node != nullptr ? "node" : "tree");
}

void RecordingActorLibrary::FadeOutActiveNodes(bActor*, float time)
{
    Log("FadeOutActiveNodes(%g)", double(time));
}

int RecordingActorLibrary::ActiveNodeCount(const bActor* actor)
{
    return reinterpret_cast<const FakeActor*>(actor)->activeNodes;
}

int RecordingActorLibrary::CrossFadeAnimation(bActor*, const void* from, const void* to, float weight)
{
    Log("CrossFadeAnimation(%s,%s,%g)", from != nullptr ? "from" : "none", to != nullptr ? "graph" : "none",
        double(weight));
    return 1;
}

void RecordingActorLibrary::EvaluateNodeTree(bActor*, float step)
{
    Log("EvaluateNodeTree(%g)", double(step));
}

void RecordingActorLibrary::ApplyNodeTree(bActor*)
{
    Log("ApplyNodeTree");
}

int RecordingActorLibrary::AdvanceNodeTree(bActor*, float step)
{
    Log("AdvanceNodeTree(%g)", double(step));
    return 1;
}

bPlaybackInstance* RecordingActorLibrary::CreatePlayback(CQActorInstance*)
{
    Log("CreatePlayback");
    playbacks_.push_back(std::make_unique<int>(0));
    ++livePlaybacks;
    return reinterpret_cast<bPlaybackInstance*>(playbacks_.back().get());
}

// A playback is the recorder's own int: its playing state.
int RecordingActorLibrary::PlaybackIsPlaying(const bPlaybackInstance* playback)
{
    return *reinterpret_cast<const int*>(playback);
}

void RecordingActorLibrary::SetPlaybackPlaying(bPlaybackInstance* playback, int playing)
{
    *reinterpret_cast<int*>(playback) = playing;
}

void RecordingActorLibrary::DestroyPlayback(bPlaybackInstance*)
{
    Log("DestroyPlayback");
    --livePlaybacks;
}

void RecordingActorLibrary::PlaybackAdvance(bPlaybackInstance*, float step)
{
    Log("PlaybackAdvance(%g)", double(step));
}

void RecordingActorLibrary::PlaybackApply(bPlaybackInstance*)
{
    Log("PlaybackApply");
}

void RecordingActorLibrary::PlaybackFinish(bPlaybackInstance*, float step)
{
    Log("PlaybackFinish(%g)", double(step));
}

void RecordingActorLibrary::PlaybackBeginPrepare(bPlaybackInstance*)
{
    Log("PlaybackBeginPrepare");
}

void RecordingActorLibrary::PlaybackEndPrepare(bPlaybackInstance*)
{
    Log("PlaybackEndPrepare");
}

} // namespace test_support
