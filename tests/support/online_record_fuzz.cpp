#include "support/online_record_fuzz.h"

#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_services.h"
#include "framework/online/flow_user_hooks.h"
#include "framework/online/online_messages.h"
#include "framework/online/online_system.h"
#include "framework/users/user_profiles.h"
#include "framework/users/users.h"
#include "support/online_layer_recorder.h"

#include <cstring>
#include <map>

namespace test_support {
namespace {

using korvex::framework::user::CUserLocal;
using korvex::framework::user::CUserOnline;

// A few users of each kind, as the user manager would list them.
class FuzzUsers : public FlowUserHooks {
public:
    FuzzUsers(uint32_t locals, uint32_t onlines)
    {
        for (uint32_t i = 0; i < locals; ++i)
            local_.push_back(new CUserLocal());
        for (uint32_t i = 0; i < onlines; ++i)
            online_.push_back(new CUserOnline());
        previous_ = SetFlowUserHooks(this);
    }
    ~FuzzUsers() override
    {
        SetFlowUserHooks(previous_);
        for (CUser* user : local_)
            user->Release();
        for (CUser* user : online_)
            user->Release();
    }
    FuzzUsers(const FuzzUsers&) = delete;
    FuzzUsers& operator=(const FuzzUsers&) = delete;

    CUser* ValidOrNull(CUser* user) override { return user != nullptr && user->type == kUserTypeLocal ? user : nullptr; }
    bool IsOnlineUser(CUser* user) override { return user != nullptr && user->type == kUserTypeOnline; }
    uint32_t Count(FlowUserList list) override { return uint32_t(List(list).size()); }
    CUser* At(FlowUserList list, uint32_t index) override
    {
        const std::vector<CUser*> users = List(list);
        return index < users.size() ? users[index] : nullptr;
    }
    uint8_t Flags(CUser* user) override { return user != nullptr ? user->flags : 0; }
    bool HasProfile(CUser* user) override { return user != nullptr && user->type == kUserTypeLocal; }
    void PostUserActive(CUser* user, int32_t flag) override
    {
        if (user != nullptr)
            user->SetFlag(kFlowUserActive, flag == 1);
    }
    int32_t Stage() override { return stage; }

    int32_t stage = 1;

private:
    std::vector<CUser*> List(FlowUserList list) const
    {
        switch (list) {
        case FlowUserList::kLocal:
            return local_;
        case FlowUserList::kOnline:
            return online_;
        default: {
            std::vector<CUser*> all = local_;
            all.insert(all.end(), online_.begin(), online_.end());
            return all;
        }
        }
    }

    std::vector<CUser*> local_;
    std::vector<CUser*> online_;
    FlowUserHooks* previous_ = nullptr;
};

uint32_t Pick(std::mt19937& random, uint32_t low, uint32_t high)
{
    return std::uniform_int_distribution<uint32_t>(low, high)(random);
}

void Note(std::vector<uint8_t>* input, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        input->push_back(uint8_t(value >> (8 * i)));
}

// A name as a peer might send it: empty, short, exactly full (unterminated), with characters of
// every width.
void ScriptName(std::mt19937& random, OnlineUserRecord* record)
{
    const uint32_t length = Pick(random, 0, 3) == 0 ? uint32_t(kOnlineNameLength) : Pick(random, 0, kOnlineNameLength);
    for (uint32_t i = 0; i < uint32_t(kOnlineNameLength); ++i) {
        uint16_t c = 0;
        if (i < length) {
            switch (Pick(random, 0, 3)) {
            case 0: c = uint16_t(Pick(random, 1, 0x7f)); break;
            case 1: c = uint16_t(Pick(random, 0x80, 0xff)); break;
            default: c = uint16_t(Pick(random, 0x100, 0xffff)); break;
            }
        }
        record->wideName[i] = c;
    }
}

std::string CheckSlots(const OnlinePlayerWatcher& watcher)
{
    for (uint32_t i = 0; i < OnlinePlayerWatcher::kNameSlots; ++i) {
        const OnlinePlayerWatcher::NameSlot& slot = watcher.Slot(i);
        if (memchr(slot.name, 0, sizeof slot.name) == nullptr)
            return "name slot " + std::to_string(i) + " is not ended within its buffer";
    }
    return {};
}

// The match list: counts 0, 21, 255 or any, entries of any state with unterminated lines; the
// list reads no entry past its 20 and no line longer than 64 characters.
std::string ScriptMatches(std::mt19937& random, OnlineSessionRecord* record, OnlineMatchList* list,
                          OnlineMatchEntry (&pool)[kOnlineMatchEntryCount], std::vector<uint8_t>* input)
{
    const int32_t counts[] = {0, 21, 255, int32_t(random()), int32_t(Pick(random, 0, 20))};
    record->matchCount = counts[Pick(random, 0, 4)];
    Note(input, uint32_t(record->matchCount));
    for (int i = 0; i < kOnlineMatchEntryCount; ++i) {
        OnlineMatchEntry& entry = pool[i];
        entry.status = Pick(random, 0, 2) == 0 ? uint32_t(random()) : Pick(random, 0, 4);
        entry.nameValid = Pick(random, 0, 1);
        for (char& c : entry.name)
            c = char(Pick(random, 0, 3) == 0 ? 0 : Pick(random, 1, 255));
        record->matchEntries[i] = Pick(random, 0, 7) == 0 ? nullptr : &entry;
    }
    const int32_t ready = list->GetReadyCount();
    if (ready < 0 || ready > kOnlineMatchEntryCount)
        return "the match list counts " + std::to_string(ready) + " ready entries";
    for (int32_t n = -1; n <= kOnlineMatchEntryCount + 1; ++n) {
        const int32_t index = list->GetReadyIndex(n);
        if (index < -1 || index >= kOnlineMatchEntryCount)
            return "ready match " + std::to_string(n) + " is at list index " + std::to_string(index);
        const char* line = list->GetReadyLine(n);
        if (line == nullptr || memchr(line, 0, OnlineMatchList::kLineLength + 1) == nullptr)
            return "the line of ready match " + std::to_string(n) + " is not ended within 64 characters";
        (void)list->IsPending(n);
    }
    return {};
}

// A profile bound with any state and pad to a damaged online record: both names end within
// their buffers.
std::string ScriptProfile(std::mt19937& random, UserProfile* profile, const OnlineUserRecord* record)
{
    profile->BindOnlineUser(Pick(random, 0, 3) == 0 ? nullptr : record);
    profile->Bind(int32_t(Pick(random, 0, 3)), int32_t(Pick(random, 0, 8)) - 1);
    std::string fault;
    for (const char16_t* name : {profile->GetName(0), profile->GetName(1), profile->GetShortName()}) {
        bool ended = false;
        for (uint32_t i = 0; i < UserProfile::kNameLength && !ended; ++i)
            ended = name[i] == 0;
        if (!ended)
            fault = "a profile name is not ended within its buffer";
    }
    profile->BindOnlineUser(nullptr);
    return fault;
}

} // namespace

std::string OnlineRecordFuzzCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    CreateFrameworkEventSources();
    std::string fault;
    {
        OnlineLayerRecorder layer;
        layer.SetOnlinePlayEnabled(true);
        FuzzUsers users(Pick(random, 0, 4), Pick(random, 0, 6));
        users.stage = int32_t(Pick(random, 0, 3));
        layer.transportIndex = int32_t(Pick(random, 0, 3) == 0 ? 254 : Pick(random, 0, 15));
        if (Pick(random, 0, 1) == 1)
            layer.SetSession(int32_t(Pick(random, 0, 1) == 0 ? 24 : Pick(random, 0, 60)),
                             int32_t(Pick(random, 0, 1) == 0 ? 220 : Pick(random, 0, 300)));
        // Framework systems live in framework memory under their allocation id.
        OnlineSystem* system = new (kFrameworkAllocOnline) OnlineSystem(nullptr);
        system->Initialise(nullptr, nullptr);
        OnlineSessionRecord* record = system->Record();
        if (record == nullptr || system->PlayerWatcher() == nullptr) {
            fault = "the online system made no record or no player watcher";
        } else {
            OnlineMatchEntry pool[kOnlineMatchEntryCount] = {};
            UserProfile profile;
            uint32_t frames = Pick(random, 1, 12);
            Note(input, frames);
            for (uint32_t frame = 0; frame < frames && fault.empty(); ++frame) {
                // The layer's records: some slots come and go, each with a damaged name.
                const uint32_t slots = Pick(random, 0, 20);
                for (uint32_t slot = 0; slot < slots; ++slot) {
                    if (Pick(random, 0, 4) == 0) {
                        layer.RemoveUserRecord(int32_t(slot));
                        continue;
                    }
                    OnlineUserRecord& user = layer.UserRecord(int32_t(slot));
                    user.transportIndex = uint8_t(Pick(random, 0, 1) == 0 ? layer.transportIndex : Pick(random, 0, 255));
                    ScriptName(random, &user);
                }
                record->playerMasks[kOnlineMaskPresent] = uint32_t(random());
                record->playerMasks[kOnlineMaskPresentChanged] = Pick(random, 0, 3) == 0 ? uint32_t(random()) : 1;
                const uint32_t slotChoice = Pick(random, 0, 5);
                record->maximumPlayerCount = slotChoice == 0   ? -int32_t(Pick(random, 1, 100))
                                             : slotChoice == 1 ? int32_t(Pick(random, 17, 100000))
                                                               : int32_t(Pick(random, 0, 16));
                Note(input, record->playerMasks[kOnlineMaskPresent]);
                Note(input, uint32_t(record->maximumPlayerCount));
                const std::map<int32_t, OnlineUserRecord> before = layer.userRecords;
                layer.RaiseOnlineEvent(int32_t(Pick(random, 0, 8)), int32_t(random()), int32_t(random()));
                SendFrameworkEvent(EventSourceSpare, OnlineMenuOpenedMessage(int32_t(random())));
                system->Update();
                for (const auto& entry : before) {
                    const OnlineUserRecord& now = layer.userRecords[entry.first];
                    if (now.transportIndex != entry.second.transportIndex ||
                        std::memcmp(now.wideName, entry.second.wideName, sizeof now.wideName) != 0)
                        fault = "the user record of slot " + std::to_string(entry.first) + " was written";
                }
                if (fault.empty())
                    fault = CheckSlots(*system->PlayerWatcher());
                if (fault.empty() && system->MatchList() != nullptr)
                    fault = ScriptMatches(random, record, system->MatchList(), pool, input);
                if (fault.empty() && !layer.userRecords.empty())
                    fault = ScriptProfile(random, &profile, &layer.userRecords.begin()->second);
            }
            for (OnlineMatchEntry*& entry : record->matchEntries)
                entry = nullptr;
            record->matchCount = 0;
        }
        *outcome = fault.empty() ? "scripted" : "fault";
        delete system;
        if (fault.empty() && layer.stateBlock != nullptr)
            fault = "the record was not taken back from the layer";
    }
    DestroyFrameworkEventSources();
    return fault;
}

} // namespace test_support
