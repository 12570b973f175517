#include "user_session.h"

#include "engine/registry/class_registry.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_messages.h"
#include "framework/base/framework_services.h"
#include "framework/input/cursor_manager.h"
#include "framework/modes/flow_system.h"
#include "framework/modes/mode_systems.h"
#include "framework/registration/framework_registration.h"
#include "framework/users/user_profiles.h"

namespace user_tests {

namespace {
constexpr uint32_t kClassTableRoom = 16;
constexpr int32_t kRecordedSources[] = {EventSourceUsers, EventSourceDialogs, EventSourceCursors};
} // namespace

std::string UserName(const CUser* user)
{
    if (user == nullptr)
        return "u-1";
    return "u" + std::to_string(user->index);
}

AnnouncementRecorder::AnnouncementRecorder(std::vector<std::string>* sink) : sink_(sink), listener_(8, nullptr, 0)
{
    listener_.AddHandler(UserModeMessage::TypeId(), &OnMode, this);
    listener_.AddHandler(UserLockChangedMessage::TypeId(), &OnLock, this);
    listener_.AddHandler(UserKickedMessage::TypeId(), &OnKick, this);
    listener_.AddHandler(ScreenDialogRequestMessage::TypeId(), &OnDialog, this);
    listener_.AddHandler(korvex::framework::cursor::SetCursorOwnerMessage::TypeId(), &OnOwner, this);
    for (int32_t source : kRecordedSources)
        AddFrameworkEventListener(source, &listener_, 0);
}

AnnouncementRecorder::~AnnouncementRecorder()
{
    for (int32_t source : kRecordedSources)
        RemoveFrameworkEventListener(source, &listener_);
}

void AnnouncementRecorder::OnMode(const Delegate* m, void* c)
{
    static_cast<AnnouncementRecorder*>(c)->sink_->push_back(
        "mode " + std::to_string(static_cast<const UserModeMessage*>(m)->mode));
}

void AnnouncementRecorder::OnLock(const Delegate* m, void* c)
{
    static_cast<AnnouncementRecorder*>(c)->sink_->push_back(
        "lock " + std::to_string(static_cast<const UserLockChangedMessage*>(m)->flag));
}

void AnnouncementRecorder::OnKick(const Delegate* m, void* c)
{
    static_cast<AnnouncementRecorder*>(c)->sink_->push_back("kick " +
                                                            UserName(static_cast<const UserKickedMessage*>(m)->user));
}

void AnnouncementRecorder::OnDialog(const Delegate* m, void* c)
{
    const auto* d = static_cast<const ScreenDialogRequestMessage*>(m);
    // The monitor's requests carry nothing past the kind.
    const bool bare = d->textProvider == nullptr && d->textUser == nullptr && d->sender == nullptr && d->value == 0;
    static_cast<AnnouncementRecorder*>(c)->sink_->push_back("dialog " + UserName(d->user) + " " +
                                                            std::to_string(d->kind) + (bare ? "" : " +"));
}

void AnnouncementRecorder::OnOwner(const Delegate* m, void* c)
{
    static_cast<AnnouncementRecorder*>(c)->sink_->push_back(
        "owner " + UserName(static_cast<const korvex::framework::cursor::SetCursorOwnerMessage*>(m)->user));
}

void UserSessionTest::SetUp()
{
    savedProject_ = GetFrameworkProjectValues();
    savedDebug_ = *GetFrameworkDebugSettings();
    GetFrameworkDebugSettings()->switches = 0;
    GetFrameworkProjectValues().flags = 0;
    CreateFrameworkEventSources();
    if (g_refCountedFactories.records == nullptr) {
        AllocRefCountedFactoryTable(kClassTableRoom);
        ownsClassTable_ = true;
    }
    RegisterRefCountedRows(FrameworkUserRows(), "UserSessionTest");
    RegisterRefCountedRows(ControllerAndCursorRows(0), "UserSessionTest");
    recorder_ = new AnnouncementRecorder(&announced);
    MakeSystem(4);
}

void UserSessionTest::TearDown()
{
    delete system_;
    system_ = nullptr;
    delete recorder_;
    recorder_ = nullptr;
    for (FrameworkSystemKind kind : {kSystemFlow, kSystemOnline, kSystemGame, kSystemFrontEnd})
        DeleteHeldSystem(kind);
    SetGlobalMonitorBusyTest(nullptr);
    DestroyFrameworkEventSources();
    if (ownsClassTable_)
        FreeRefCountedFactoryTable();
    ownsClassTable_ = false;
    GetFrameworkProjectValues() = savedProject_;
    *GetFrameworkDebugSettings() = savedDebug_;
}

void UserSessionTest::MakeSystemWithoutChecks(uint8_t onlineCount)
{
    DestroySystem();
    GetFrameworkProjectValues().onlineUserCount = onlineCount;
    system_ = static_cast<UserSystem*>(CreateUserSystem(nullptr));
    ASSERT_NE(system_, nullptr);
    system_->Initialise(nullptr, nullptr);
}

void UserSessionTest::MakeSystem(uint8_t onlineCount)
{
    MakeSystemWithoutChecks(onlineCount);
    ASSERT_NE(system_->Manager(), nullptr);
    ASSERT_EQ(system_->Manager()->LocalUsers().Count(), kLocalUserCount);
}

void UserSessionTest::DestroySystem()
{
    delete system_;
    system_ = nullptr;
}

std::vector<int32_t> UserSessionTest::ActiveIndices() const
{
    std::vector<int32_t> out;
    UserList& active = Manager()->ActiveUsers();
    for (uint32_t i = 0; i < active.Count(); ++i)
        out.push_back(active[i]->index);
    return out;
}

uint32_t UserSessionTest::LocalsWith(uint8_t flag) const
{
    uint32_t bits = 0;
    for (uint32_t i = 0; i < kLocalUserCount; ++i)
        if (Local(i)->HasFlag(flag))
            bits |= 1u << i;
    return bits;
}

void UserSessionTest::SetSignInStates(const std::vector<int32_t>& states)
{
    for (uint32_t i = 0; i < kLocalUserCount && i < states.size(); ++i) {
        CUser* user = Local(i);
        if (states[i] < 0) {
            user->profile = nullptr;
            continue;
        }
        user->profile = System()->Profiles()->Profile(uint32_t(user->index));
        user->profile->signInState = states[i];
    }
}

bool UserSessionTest::Send(int32_t source, const Delegate& message)
{
    return SendFrameworkEvent(source, message);
}

void UserSessionTest::EnterStage(int32_t stage)
{
    if (dynamic_cast<FrameworkFlowSystem*>(GetFrameworkSystem(kSystemFlow)) == nullptr) {
        FrameworkSystem* flow = CreateHeldSystem(kSystemFlow, nullptr);
        ASSERT_NE(dynamic_cast<FrameworkFlowSystem*>(flow), nullptr);
        flow->Initialise(nullptr, nullptr);
    }
    Send(EventSourceFlow, FrameworkStageMessage(stage));
}

} // namespace user_tests
