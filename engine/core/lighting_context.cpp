#include "engine/core/lighting_context.h"

#include "engine/core/blend_curves.h"
#include "engine/core/light_stand_in.h"
#include "engine/registry/class_factories.h"
#include "platform/kernel/log/messages.h"

#include <initializer_list>

CQLightingContext* g_appliedLightingContext = nullptr;

LightEntry::LightEntry() : record{}, next_(this), prev_(this) {}

LightEntry::~LightEntry()
{
    if (record.linked != 0) {
        GetLightPort().DeleteLight(&record);
        record.linked = 0;
    }
    Unlink();
    context_ = nullptr;
}

int32_t LightEntry::Release()
{
    if (refCount_ == 1) {
        refCount_ = 0;
        delete this;
        return 0;
    }
    return --refCount_;
}

void LightEntry::Unlink()
{
    prev_->next_ = next_;
    next_->prev_ = prev_;
    next_ = prev_ = this;
}

void LightEntry::LinkFront(LightEntry* head)
{
    next_ = head->next_;
    prev_ = head;
    head->next_->prev_ = this;
    head->next_ = this;
}

LightEntry* CreateLight(LightEntry* entry, uint32_t flags)
{
    if (entry == nullptr)
        entry = new LightEntry();
    entry->flags = (flags & ~kLightSwitchedOn) | kLightKept;
    GetLightPort().InitLight(&entry->record, (flags & kLightWantsRecordFlag) != 0 ? kLightRecordFlag : 0);
    entry->record.linked = 1;
    return entry;
}

int32_t RemoveFromContext(LightEntry* entry)
{
    if (entry->Context() != nullptr)
        return entry->Context()->RemoveLight(entry);
    return entry->RefCount();
}

CQLightingContext::CQLightingContext(const char* name) : CQNamedRefCounted(name) {}

CQLightingContext::~CQLightingContext()
{
    if (applied != 0 || g_appliedLightingContext == this)
        Withdraw();
    // Each entry leaves the list before its reference goes, so one that lives on keeps no
    // pointer to this context.
    for (LightEntry* head : {&offHead_, &onHead_}) {
        while (head->next_ != head) {
            LightEntry* entry = head->next_;
            entry->Unlink();
            entry->context_ = nullptr;
            entry->Release();
        }
    }
}

LightEntry* CQLightingContext::SetLight(LightEntry* entry, uint32_t flags, int noSwitch)
{
    if (entry != nullptr) {
        if (entry->context_ != nullptr) {
            bkMessage("CQLightingContext::SetLight: the light is already in a context\n");
            return nullptr;
        }
        entry->flags = flags & ~kLightSwitchedOn;
        entry->AddRef();
    } else {
        entry = CreateLight(nullptr, flags);
    }
    entry->context_ = this;
    entry->LinkFront(&offHead_);
    if ((flags & kLightSwitchedOn) != 0 && noSwitch == 0)
        SwitchLight(entry, 1);
    return entry;
}

int32_t CQLightingContext::RemoveLight(LightEntry* entry)
{
    if (entry == nullptr || entry->context_ != this) {
        bkMessage("CQLightingContext::RemoveLight: the light is not in this context\n");
        return entry != nullptr ? entry->RefCount() : 0;
    }
    if (entry->IsOn() && applied != 0)
        GetLightPort().SetLightActive(&entry->record, 0);
    entry->Unlink();
    entry->context_ = nullptr;
    return entry->Release();
}

void CQLightingContext::SwitchLight(LightEntry* entry, int on)
{
    if (entry == nullptr || entry->context_ != this) {
        bkMessage("CQLightingContext::SwitchLight: the light is not in this context\n");
        return;
    }
    if (entry->IsOn() && on != 0)
        return;
    entry->flags = on != 0 ? (entry->flags | kLightSwitchedOn) : (entry->flags & ~kLightSwitchedOn);
    entry->Unlink();
    entry->LinkFront(on != 0 ? &onHead_ : &offHead_);
    if (applied != 0)
        GetLightPort().SetLightActive(&entry->record, on != 0 ? 1 : 0);
}

void CQLightingContext::SwitchAllOff()
{
    while (onHead_.next_ != &onHead_)
        SwitchLight(onHead_.next_, 0);
}

void CQLightingContext::SetAmbient(float r, float g, float b, int kind, float duration)
{
    if (kind == kBlendNone)
        return;
    const float target[3] = {r, g, b};
    if (kind == kBlendAtOnce || duration == 0.0f) {
        for (int i = 0; i < 3; ++i)
            ambient[i] = target[i];
        ambientKind = 0;
        return;
    }
    for (int i = 0; i < 3; ++i) {
        ambientEnd[i] = target[i];
        ambientStart[i] = ambient[i];
    }
    ambientDuration = duration;
    ambientElapsed = 0.0f;
    ambientKind = kind;
}

void CQLightingContext::Update(float step)
{
    for (LightEntry* entry = onHead_.next_; entry != &onHead_;) {
        LightEntry* next = entry->next_;
        entry->Update(step);
        entry = next;
    }
    if (ambientKind == 0)
        return;
    ambientElapsed += step;
    const float w = BlendCurve(ambientKind, ambientElapsed / ambientDuration);
    for (int i = 0; i < 3; ++i)
        ambient[i] = w >= 1.0f ? ambientEnd[i] : w * ambientEnd[i] + (1.0f - w) * ambientStart[i];
    if (w >= 1.0f)
        ambientKind = 0;
}

void CQLightingContext::Apply()
{
    LightPort& lights = GetLightPort();
    lights.SetAmbientLight(int(ambient[0]), int(ambient[1]), int(ambient[2]));
    if (applied != 0)
        return;
    if (g_appliedLightingContext != nullptr)
        g_appliedLightingContext->Withdraw();
    g_appliedLightingContext = this;
    applied = 1;
    for (LightEntry* entry = onHead_.next_; entry != &onHead_; entry = entry->next_)
        lights.SetLightActive(&entry->record, 1);
}

void CQLightingContext::Withdraw()
{
    if (g_appliedLightingContext == this)
        g_appliedLightingContext = nullptr;
    applied = 0;
    for (LightEntry* entry = onHead_.next_; entry != &onHead_; entry = entry->next_)
        GetLightPort().SetLightActive(&entry->record, 0);
}

int CQLightingContext::OnCount() const
{
    int n = 0;
    for (const LightEntry* entry = onHead_.next_; entry != &onHead_; entry = entry->next_)
        ++n;
    return n;
}

int CQLightingContext::OffCount() const
{
    int n = 0;
    for (const LightEntry* entry = offHead_.next_; entry != &offHead_; entry = entry->next_)
        ++n;
    return n;
}

LightEntry* CQLightingContext::FirstOn() const
{
    return onHead_.next_ != &onHead_ ? onHead_.next_ : nullptr;
}

LightEntry* CQLightingContext::FirstOff() const
{
    return offHead_.next_ != &offHead_ ? offHead_.next_ : nullptr;
}

void CQLightingContext::RegisterClass()
{
    RegisterRefCountedType("CQLightingContext", alignof(CQLightingContext) > 4 ? alignof(CQLightingContext) : 4, 1,
                           0, sizeof(CQLightingContext), CreateClassInstance<CQLightingContext>,
                           ConstructClassInstance<CQLightingContext>);
}
