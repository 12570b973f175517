#include "engine/animation/playback/anim_event_actions.h"

#include "engine/animation/actor_data.h"
#include "engine/animation/package_user_data.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"

#include <cstring>

namespace {

const CQActionListEntry* FirstAction(const AnimEventKey* key)
{
    return key->item != nullptr ? key->item->list : nullptr;
}

} // namespace

int32_t AnimEventKindOf(const AnimEventKey* key)
{
    const CQActionListEntry* first = FirstAction(key);
    if (first == nullptr || first->feature == nullptr)
        return kAnimEventActionOther;
    if (first->feature->nameHash == kAnimGraphEventHash)
        return kAnimEventActionGraphEvent;
    if (first->feature->nameHash == kTransitionPointHash)
        return kAnimEventActionTransitionPoint;
    return kAnimEventActionOther;
}

const char* AnimEventNameOf(const AnimEventKey* key)
{
    // The name is the first parameter of both actions; it is taken where the compiled entry
    // keeps it, and only when it ends inside its field.
    auto* first = const_cast<CQActionListEntry*>(FirstAction(key));
    if (first == nullptr)
        return nullptr;
    PropertyRef ref = PropertyRef::Init();
    uint32_t index = 0;
    if (first->GetPropertyAt(&index, &ref) == 0 || ref.type.typeHash != kTypeString || ref.address == nullptr)
        return nullptr;
    const char* text = static_cast<const char*>(ref.address);
    return std::memchr(text, 0, ref.count) != nullptr ? text : nullptr;
}

