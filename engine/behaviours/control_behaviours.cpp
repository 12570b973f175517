#include "engine/behaviours/control_behaviours.h"

#include "engine/core/debug_cameras.h"
#include "engine/core/frame_loop.h"
#include "engine/core/settings.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/data_reader.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/euler.h"
#include "maths/quaternion.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"

#include <bit>

namespace {

// Whether the reader can go on: once it ran out, or met a value of another type (which it
// leaves unread), every later read gives nothing, and a count from damaged data must not be
// walked to its end.
bool ReaderCanGoOn(const CQDataReader& reader)
{
    return !reader.RanOut() && (reader.flags & CQDataReader::kFlagTypeError) == 0;
}

// Shared input codes: the mouse buttons and axes, and the keyboard.
constexpr int32_t kSharedMouseFirst = 2;
constexpr int32_t kSharedMouseLast = 10;
constexpr int32_t kSharedKeyFirst = 73;
constexpr int32_t kSharedKeyLast = 181;
constexpr int32_t kRowFlagX = 0x1000;  // read negated
constexpr int32_t kRowFlagY = 0x4000;  // single-input axis clamped at 0
constexpr int32_t kRowFields = 5;
// Bindings a controller listening to every pad makes of one row (one per pad slot).
constexpr int32_t kAnyPadBindings = 4;
constexpr float kMillisecondsPerSecond = 1000.0f;
// The channel a binding to a relative input (the mouse) reports raw.
constexpr uint32_t kRelativeChannel = kChannelPointer;
constexpr float kNoIdleYet = 999999.0f;

struct LayoutWindow {
    const char* name;
    bool exactCase;
    PadCodeWindow window;
};
constexpr LayoutWindow kLayoutWindows[] = {
    {"all", true, {0, 622}},      {"pc", true, {12, 71}},         {"ps", false, {183, 204}},
    {"psp", false, {255, 274}},   {"ps3", false, {298, 349}},     {"xenon", false, {275, 297}},
    {"xbox360", false, {275, 297}},
};
constexpr PadCodeWindow kNoWindow = {-1, -1};

bool InWindow(int32_t code, const PadCodeWindow& w)
{
    return code > w.lo && code < w.hi;
}

bool IsSharedCode(int32_t code)
{
    return (code >= kSharedMouseFirst && code <= kSharedMouseLast) || (code >= kSharedKeyFirst && code <= kSharedKeyLast);
}

struct BindingRow {
    int32_t a, b, modifier, flagX, flagY;
};

BindingRow ReadRow(CQDataReader& reader)
{
    BindingRow row;
    row.a = reader.ReadInt();
    row.b = reader.ReadInt();
    row.modifier = reader.ReadInt();
    row.flagX = reader.ReadInt();
    row.flagY = reader.ReadInt();
    return row;
}

// The codes a row binds (0 to 2 bindings): the platform window's test first, then the shared
// codes' test on the code as the first test left it.
int RowBindings(const BindingRow& row, const PadCodeWindow& window, int32_t out[2])
{
    if (row.a == 0 && row.b == 0)
        return 0;
    int made = 0;
    int32_t a = row.a;
    if ((a == 0 || InWindow(a, window)) && (row.b == 0 || InWindow(row.b, window))) {
        if (row.flagX != 0)
            a += kRowFlagX;
        if (row.flagY != 0)
            a += kRowFlagY;
        out[made++] = a;
    }
    if (IsSharedCode(a) && (row.b == 0 || IsSharedCode(row.b))) {
        if (row.flagX != 0)
            a += kRowFlagX;
        out[made++] = a;
    }
    return made;
}

// Settings of the control classes' entity instances.
constexpr uint32_t kKeyInputEnabled = 0xa1568f07;  // m_setactive
constexpr uint32_t kKeyFrozen = 0xefe1f24b;        // m_lockcontrol

struct ControlLayout {
    uint32_t classHash;
    int32_t inputEnabled;
    int32_t frozen;
};

const ControlLayout& GetControlLayout()
{
    static const ControlLayout layout = [] {
        const uint32_t hash = HashName("StockBehaviourControl");
        const auto width = uint32_t(sizeof(void*));
        return ControlLayout{hash, EngineCatalogueFieldOffset(hash, kKeyInputEnabled, width),
                             EngineCatalogueFieldOffset(hash, kKeyFrozen, width)};
    }();
    return layout;
}

constexpr float kFlyMoveSpeed = std::bit_cast<float>(0x39200a01u);  // 5 per 32767 units
constexpr float kFlyTurnSpeed = std::bit_cast<float>(0x3719a335u);  // 0.3 per 32767 units
constexpr float kSameRotation = 0.999f;
constexpr float kTurboBase = 25.0f;
constexpr float kTurboPerSecond = 30.0f;
constexpr float kSlowFactor = 0.5f;
constexpr float kNormalFactor = 5.0f;

} // namespace

PadCodeWindow PadCodeWindowOf(const char* layout)
{
    if (layout == nullptr)
        return kNoWindow;
    for (const LayoutWindow& entry : kLayoutWindows) {
        const int differs =
            entry.exactCase ? bkStrCmp(layout, entry.name, 0) : bkStrICmp(layout, entry.name, 0);
        if (differs == 0)
            return entry.window;
    }
    return kNoWindow;
}

// ---- the controller behaviour ----

CQBehaviourController::CQBehaviourController(CQWorldNode* owner) : CQBehaviour(owner, kBehaviourKindController) {}

CQBehaviourController::~CQBehaviourController()
{
    ReleaseControllers();
}

void CQBehaviourController::ReleaseControllers()
{
    for (CQController*& controller : controllers) {
        if (controller == nullptr)
            continue;
        if (CQMode* mode = controller->Mode())
            mode->RemoveController(controller);
        CQController* old = controller;
        controller = nullptr;
        old->Release();
    }
}

uint32_t CQBehaviourController::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourController::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

int32_t CQBehaviourController::MapPad(int32_t pad)
{
    return pad;
}

int32_t CQBehaviourController::MapAllPads(int32_t value)
{
    return value;
}

void CQBehaviourController::ReadData(CQMode_World* world)
{
    ReleaseControllers();
    CQDataReader& reader = world->reader;
    const PadCodeWindow window = PadCodeWindowOf(GetSettingString("pcpadmapping", "pcpm", "xenon"));

    const int32_t pad = MapPad(reader.ReadInt());
    allPads = (MapAllPads(reader.ReadInt()) != 0 && pad == kAnyPadDevice) ? 1 : 0;
    int32_t channelCount = reader.ReadInt();
    if (channelCount < 0 || !ReaderCanGoOn(reader))
        channelCount = 0;

    const int used = UsedControllers();
    for (int i = 0; i < used; ++i) {
        CQController* controller = world->AddController(nullptr);
        if (controller == nullptr)
            continue;
        controller->AddRef();
        controllers[i] = controller;
        controller->Bind(allPads != 0 ? i : pad, channelCount, nullptr, nullptr);
    }

    for (int32_t c = 0; c < channelCount && ReaderCanGoOn(reader); ++c) {
        char stored[kStoredNameCapacity];
        reader.ReadString(stored, sizeof stored);
        // An input channel keeps a shorter name: cut it rather than lose the channel.
        char name[kInputChannelNameSize];
        bkStrCopyN(name, stored, kInputChannelNameSize);
        const int32_t repeat = reader.ReadInt();
        const float repeatDelay = reader.ReadFloat();
        const float repeatInterval = reader.ReadFloat();
        int32_t range = reader.ReadInt();
        if (range == 0)
            range = kInputFullScale;
        // Times that are not finite or do not fit keep no repeat delay.
        const int delayMs = repeat != 0 ? bClampFloatToInt(repeatDelay * kMillisecondsPerSecond, 0, INT32_MAX, 0) : 0;
        const int intervalMs =
            repeat != 0 ? bClampFloatToInt(repeatInterval * kMillisecondsPerSecond, 0, INT32_MAX, 0) : 0;

        // Every controller reads the same binding block from the same place.
        const CQDataReader blockStart = reader;
        for (int i = 0; i < used; ++i) {
            reader = blockStart;
            CQController* controller = controllers[i];
            int32_t rowCount = reader.ReadInt();
            if (rowCount < 0)
                rowCount = 0;
            const CQDataReader rowsStart = reader;
            const int32_t perBinding = controller != nullptr && controller->Pad() == kAnyPadDevice ? kAnyPadBindings : 1;
            int32_t slots = 0;
            for (int32_t r = 0; r < rowCount && ReaderCanGoOn(reader); ++r) {
                int32_t codes[2];
                slots += RowBindings(ReadRow(reader), window, codes) * perBinding;
            }
            if (slots < 1)
                slots = 1;
            reader = rowsStart;
            const int index = controller != nullptr
                                  ? controller->AddChannel(name, "", 0, range, delayMs, intervalMs, slots)
                                  : -1;
            for (int32_t r = 0; r < rowCount && ReaderCanGoOn(reader); ++r) {
                const BindingRow row = ReadRow(reader);
                int32_t codes[2];
                const int made = RowBindings(row, window, codes);
                for (int k = 0; k < made && index >= 0; ++k)
                    controller->AddBinding(index, uint32_t(codes[k]), uint32_t(row.b), uint32_t(row.modifier));
            }
        }
    }

    for (int stick = 0; stick < CQController::kStickCount && ReaderCanGoOn(reader); ++stick) {
        const int32_t x = reader.ReadInt();
        const int32_t y = reader.ReadInt();
        const float smoothing = reader.ReadFloat();
        if (x == 0 && y == 0)
            continue;
        for (int i = 0; i < used; ++i)
            if (controllers[i] != nullptr)
                controllers[i]->SetStick(stick, x, y, 1.0f - smoothing);
    }
}

void CQBehaviourController::OnAddToWorld(CQMode_World* world)
{
    if (world == nullptr)
        return;
    for (CQController* controller : controllers)
        if (controller != nullptr && controller->Mode() == nullptr)
            world->AddController(controller);
}

void CQBehaviourController::OnRemoveFromWorld(CQMode_World* world)
{
    if (world == nullptr)
        return;
    for (CQController* controller : controllers)
        if (controller != nullptr && controller->Mode() == world)
            world->RemoveController(controller);
}

void CQBehaviourController::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                                   const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    if (!target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<CQBehaviourController*>(target);
    copy->ReleaseControllers();
    copy->allPads = allPads;
    CQMode_World* world = node != nullptr && !node->IsNone() && node->Sector() != nullptr ? node->Sector()->world
                                                                                          : nullptr;
    for (int i = 0; i < UsedControllers(); ++i) {
        if (controllers[i] == nullptr)
            continue;
        CQController* made = world != nullptr ? world->AddController(nullptr) : new CQController();
        if (made == nullptr)
            continue;
        if (world != nullptr)
            made->AddRef();
        controllers[i]->CopyTo(made);
        copy->controllers[i] = made;
    }
}

const InputChannel* CQBehaviourController::ChannelOf(int pad, int channel) const
{
    if (pad < 0 || pad >= kPadCount)
        return nullptr;
    const CQController* controller = controllers[allPads != 0 ? pad : 0];
    return controller != nullptr ? controller->Channel(channel) : nullptr;
}

uint32_t CQBehaviourController::GetChannelState(int channel, int pad) const
{
    if (allPads == 0) {
        const InputChannel* c = ChannelOf(0, channel);
        return c != nullptr ? uint32_t(c->edgeCode) : 0;
    }
    if (pad != -1) {
        const InputChannel* c = ChannelOf(pad, channel);
        return c != nullptr ? uint32_t(c->edgeCode) : 0;
    }
    for (int p = 0; p < kPadCount; ++p) {
        const InputChannel* c = ChannelOf(p, channel);
        if (c != nullptr && c->edgeCode != 0)
            return uint32_t(c->edgeCode);
    }
    return 0;
}

float CQBehaviourController::GetChannelValue(int channel, int pad) const
{
    const InputChannel* first = ChannelOf(0, channel);
    if (first == nullptr)
        return 0.0f;
    const auto range = float(first->maximum);
    float value = 0.0f;
    bool relative = false;
    if (allPads == 0 || pad != -1) {
        const InputChannel* c = ChannelOf(allPads == 0 ? 0 : pad, channel);
        if (c == nullptr)
            return 0.0f;
        value = float(c->value);
        relative = (c->flags & kRelativeChannel) != 0;
    } else {
        for (int p = 0; p < kPadCount; ++p) {
            const InputChannel* c = ChannelOf(p, channel);
            if (c == nullptr)
                continue;
            value += float(c->value);
            if ((c->flags & kRelativeChannel) != 0) {
                relative = true;
                break;
            }
        }
        if (value > range)
            value = range;
        else if (value < -range)
            value = -range;
    }
    if (relative)
        return value;
    return range != 0.0f ? value / range : 0.0f;
}

int32_t CQBehaviourController::GetMostRecentPad(int channel) const
{
    if (allPads == 0)
        return 0;
    float best = kNoIdleYet;
    int32_t found = -1;
    for (int p = 0; p < kPadCount; ++p) {
        const CQController* controller = controllers[p];
        const InputMap* map = controller != nullptr ? controller->Map() : nullptr;
        if (map == nullptr || (map->flags & kInputMapDisabled) != 0)
            continue;
        float idle;
        if (channel == -1) {
            idle = map->idleTime;
        } else {
            const InputChannel* c = controller->Channel(channel);
            if (c == nullptr)
                continue;
            idle = c->releasedTime;
        }
        if (idle < best) {
            best = idle;
            found = p;
        }
    }
    return found;
}

void CQBehaviourController::ResetChannel(int pad, int channel)
{
    if (allPads == 0) {
        if (controllers[0] != nullptr)
            controllers[0]->ResetChannels(channel);
        return;
    }
    for (int p = 0; p < kPadCount; ++p)
        if ((pad == -1 || pad == p) && controllers[p] != nullptr)
            controllers[p]->ResetChannels(channel);
}

// ---- controls ----

BehaviourControl::BehaviourControl(CQWorldNode* owner)
    : CQBehaviour(owner, kBehaviourKindUser), invertY(GetSettingInt("debuginvertyaxis", "dciy", 0)),
      swapSticks(GetSettingInt("debugswapsticks", "dcss", 0))
{
    SetCallbackFlags(1, 1, 1, 0, 1);
}

uint32_t BehaviourControl::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BehaviourControl::AllowsKindBehaviour()
{
    return true;
}

bool BehaviourControl::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

int BehaviourControl::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviour::Notify(world, stage);
    if (stage != kLastLoadStage)
        return result;
    CQEntityClass* settings = GetEntityInstance(true);
    const ControlLayout& layout = GetControlLayout();
    if (settings == nullptr || layout.frozen < 0 || !settings->IsKindOf(layout.classHash))
        return result;
    SetInputEnabled(settings->Attributes()[layout.inputEnabled] != 0);
    SetFrozen(settings->Attributes()[layout.frozen] != 0);
    return result;
}

void BehaviourControl::SetInputEnabled(bool enable)
{
    if (enable) {
        controller.Enable();
    } else {
        controller.Disable();
        SetFrozen(true);
    }
}

void BehaviourControl::SetFrozen(bool frozen)
{
    active = frozen ? 0 : 1;
}

namespace korvex::engine {

BehaviourFlyAroundControl::BehaviourFlyAroundControl(CQWorldNode* owner, int padIndex) : BehaviourControl(owner)
{
    moveSpeed = kFlyMoveSpeed;
    turnSpeed = kFlyTurnSpeed;
    BehaviourFlyAroundControl::SetPad(padIndex);
}

uint32_t BehaviourFlyAroundControl::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool BehaviourFlyAroundControl::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || BehaviourControl::IsA(typeId);
}

void BehaviourFlyAroundControl::SetPad(int padIndex)
{
    controller.Clear();
    pad = padIndex;
    if (GetSettingInt("debugcampcinput", "dcpc", 1) != 0)
        controller.Bind(padIndex, kDebugCamChannelCount, kDebugCamChannels, kDebugCamFreeBindings);
    controller.Disable();
}

void BehaviourFlyAroundControl::OnSectorUpdate()
{
    // Without the pad channels (none bound) there is nothing to read.
    if (controller.ChannelCount() < kDebugCamChannelCount)
        return;
    auto value = [this](int channel) { return float(controller.Channel(channel)->value); };
    if (controller.Channel(kDebugCamToggleInput)->edgeCode != 0)
        active = active != 0 ? 0 : 1;
    if (active == 0 || node == nullptr || node->IsNone())
        return;
    Transform* transform = node->GetTransform(0);
    if (transform == nullptr)
        return;

    Quaternion kept;
    bQuatFromEulerAngles(&kept, pitch, yaw, roll);
    if (bQuatDotAbs(transform->rotation, kept) < kSameRotation)
        bQuatToEulerAngles(transform->rotation, &pitch, &yaw, &roll);  // turned by someone else

    const float f60 = g_measuredFrameTimeSixtieths;
    const float sign = invertY != 0 ? 1.0f : -1.0f;
    pitch += turnSpeed * f60 * sign * value(swapSticks != 0 ? kDebugCamForwardBack : kDebugCamRotateUpDown);
    if (pitch < -CQFlyAroundCamera::kPitchLimit)
        pitch = -CQFlyAroundCamera::kPitchLimit;
    else if (pitch > CQFlyAroundCamera::kPitchLimit)
        pitch = CQFlyAroundCamera::kPitchLimit;
    yaw -= turnSpeed * f60 * value(swapSticks != 0 ? kDebugCamStrafe : kDebugCamLeftRight);
    if (yaw < 0.0f)
        yaw += kTwoPi;
    else if (yaw > kTwoPi)
        yaw -= kTwoPi;
    transform->SetEulerAngles(pitch, yaw, roll);

    float m = kNormalFactor;
    if (value(kDebugCamTurbo) != 0.0f)
        m = kTurboBase + kTurboPerSecond * controller.Channel(kDebugCamTurbo)->heldTime;
    else if (value(kDebugCamSlow) != 0.0f)
        m = kSlowFactor;
    const float speed = f60 * moveSpeed * m;
    const Vector3 v = {speed * value(swapSticks != 0 ? kDebugCamLeftRight : kDebugCamStrafe),
                       speed * value(kDebugCamMoveUpDown),
                       -(speed * value(swapSticks != 0 ? kDebugCamRotateUpDown : kDebugCamForwardBack)), 1.0f};
    Vector3 delta;
    bVectorFromAngles(&delta, v, -pitch, -yaw);
    transform->position.x += delta.x;
    transform->position.y += delta.y;
    transform->position.z += delta.z;
    transform->flags |= kTransformChanged;
}

} // namespace korvex::engine

void RegisterControlBehaviours()
{
    RegisterBehaviourClass<CQBehaviourController>(CQBehaviourController::kClassName, 0);
    RegisterBehaviourClass<korvex::engine::BehaviourFlyAroundControl>(
        korvex::engine::BehaviourFlyAroundControl::kClassName, 0);
}
