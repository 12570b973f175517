#include "framework/modes/default_colour.h"

#include "framework/base/alloc_table.h"
#include "framework/base/framework_events.h"
#include "framework/base/framework_settings.h"
#include "maths/dispatcher.h"

namespace {

float Clamp01(float value)
{
    if (value < 0.0f)
        return 0.0f;
    if (value > 1.0f)
        return 1.0f;
    return value;
}

} // namespace

DefaultColourSystem::DefaultColourSystem(FrameworkMode* owner) : FrameworkSystem(owner)
{
    const FrameworkDefaults& defaults = GetFrameworkDefaults();
    for (int32_t c = 0; c < kChannels; ++c)
        colour_[c] = defaults.colour[c];
    listener_ = new CMessageDispatcher(kHandlerCapacity, GetFrameworkAllocParams(kFrameworkAllocColours), 0);
    AddFrameworkEventListener(EventSourceColours, listener_, 0);
    listener_->AddHandler(GetDefaultColourMessage::TypeId(), &OnGet, this);
    listener_->AddHandler(SetDefaultColourMessage::TypeId(), &OnSet, this);
    listener_->AddHandler(SetDefaultColourChannelMessage::TypeId(), &OnSetChannel, this);
}

DefaultColourSystem::~DefaultColourSystem()
{
    RemoveFrameworkEventListener(EventSourceColours, listener_);
    delete listener_;
    listener_ = nullptr;
}

void DefaultColourSystem::OnGet(const Delegate* message, void* context)
{
    float* out = static_cast<const GetDefaultColourMessage*>(message)->colour;
    const auto* self = static_cast<const DefaultColourSystem*>(context);
    if (out == nullptr)
        return;
    for (int32_t c = 0; c < kChannels; ++c)
        out[c] = self->colour_[c];
}

void DefaultColourSystem::OnSet(const Delegate* message, void* context)
{
    const float* in = static_cast<const SetDefaultColourMessage*>(message)->colour;
    auto* self = static_cast<DefaultColourSystem*>(context);
    if (in == nullptr)
        return;
    for (int32_t c = 0; c < kChannels; ++c)
        self->colour_[c] = Clamp01(in[c]);
}

void DefaultColourSystem::OnSetChannel(const Delegate* message, void* context)
{
    const auto* set = static_cast<const SetDefaultColourChannelMessage*>(message);
    const auto* self = static_cast<const DefaultColourSystem*>(context);
    // The senders use 0 to 3; any other index would write past the colour.
    if (set->channel < 0 || set->channel >= kChannels)
        return;
    float colour[kChannels];
    for (int32_t c = 0; c < kChannels; ++c)
        colour[c] = self->colour_[c];
    colour[set->channel] = set->value;
    // Relayed so that every listener of the set (the main menus too) follows the change.
    SendFrameworkEvent(EventSourceColours, SetDefaultColourMessage(colour));
}
