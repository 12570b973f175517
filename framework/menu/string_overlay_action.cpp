#include "framework/menu/string_overlay_action.h"

#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/string_overlay.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_node.h"
#include "framework/base/item_actions.h"
#include "framework/base/overlay_actions.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_request_queue.h"
#include "framework/menu/menu_user_hooks.h"

namespace korvex::framework::menu {
namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;

// Texts fade back in to full intensity.
constexpr uint8_t kTextFinalAlpha = 127;

BehaviourStringOverlay* StringOverlayOf(CQWorldNode* node)
{
    BehaviourOverlay* overlay = korvex::overlay::NodeOverlay(node);
    if (overlay == nullptr || !overlay->AcceptsKind(korvex::overlay::kOverlayKindString) ||
        !overlay->IsA(BehaviourStringOverlay::GetTypeId()))
        return nullptr;
    return static_cast<BehaviourStringOverlay*>(overlay);
}

class StringOverlayAction final : public StringOverlayHooks {
public:
    void SetStringOverlay(faFramework_SetStringOverlay& action) override
    {
        MainMenuSystem* menus = MainMenuSystem::Instance();
        if (menus == nullptr)
            return;
        SetStringOverlayParams& p = action.params;
        BehaviourStringOverlay* overlay = StringOverlayOf(ResolveActionParam(action, p.stringOverlayNode));
        if (overlay == nullptr)
            return;
        CQResource* table = GetMenuUserHooks().StringTable(p.text.assetHash);
        if (table == nullptr)
            return;
        const bool force = p.forceUpdate != 0;
        if (!force && overlay->table == table && overlay->stringId == p.text.attributeHash)
            return;
        // A forced update is queued even when the overlay shows the entry already: the queue
        // would otherwise refuse it as changing nothing.
        menus->Requests().QueueText(overlay, table, p.text.attributeHash, p.fadeTime, p.fadeMode, force ? 1 : 0,
                                    kTextFinalAlpha);
    }
};

StringOverlayAction g_stringOverlayAction;

} // namespace
} // namespace korvex::framework::menu

StringOverlayHooks* StringOverlayActionWork()
{
    return &korvex::framework::menu::g_stringOverlayAction;
}
