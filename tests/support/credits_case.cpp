#include "support/credits_case.h"

#include "engine/registry/value_layout.h"
#include "engine/resources/small_resources.h"
#include "engine/resources/string_table_data.h"
#include "engine/world/world_node.h"
#include "engine/overlays/string_overlay.h"
#include "framework/menu/scrolling_credits.h"
#include "framework/overlays/overlay_populators.h"
#include "support/credits_scene.h"
#include "support/message_capture.h"

#include <cmath>
#include <limits>
#include <vector>

namespace test_support {

namespace {

using namespace korvex::framework::menu;

float HostileFloat(std::mt19937& random)
{
    static const float kValues[] = {0.0f, -0.0f, -1.0f, 1.0f, 2.0f, 0.5f, 1e-30f, 1e30f, -1e30f,
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN()};
    return random() % 3 == 0 ? float(int32_t(random() % 2001) - 1000) / 100.0f : kValues[random() % std::size(kValues)];
}

uint32_t HostileId(std::mt19937& random, uint32_t lines)
{
    switch (random() % 5) {
    case 0:
        return 0;
    case 1:
        return uint32_t(random());
    default:
        return 100u + uint32_t(random() % (lines + 2));
    }
}

uint32_t HostileTable(std::mt19937& random)
{
    switch (random() % 6) {
    case 0:
        return 0;
    case 1:
        return kCreditsSceneOtherTable;
    case 2:
        return uint32_t(random());
    default:
        return kCreditsSceneTable;
    }
}

std::string HostileLabel(std::mt19937& random)
{
    switch (random() % 6) {
    case 0:
        return "";
    case 1:
        return std::string(300 + random() % 300, char('a' + random() % 26));
    case 2:
        return "Unstyled";
    case 3:
        return "Heading";
    default:
        return "Person";
    }
}

} // namespace

CreditsCaseResult RunCreditsCase(std::mt19937& random)
{
    CreditsCaseResult result;
    const uint32_t count = random() % 4 == 0 ? 0u : uint32_t(random() % (random() % 5 == 0 ? 300 : 12));
    std::vector<StoredStringEntry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        StoredStringEntry entry;
        entry.id = 100u + i;
        entry.label = HostileLabel(random);
        if (random() % 4 != 0)
            entry.text = std::u16string(random() % 40, u'x');
        entries.push_back(entry);
    }
    // Now and then a record cut short: its last text or label loses its end.
    const size_t cut = random() % 5 == 0 ? size_t(1 + random() % 6) : 0;
    MessageCapture quiet;
    CreditsScene s(entries, false, cut);
    CQEntityClass* data = s.Data();
    const AssetAttributeValue first{HostileTable(random), HostileId(random, count)};
    const AssetAttributeValue last{random() % 3 == 0 ? HostileTable(random) : first.assetHash, HostileId(random, count)};
    MenuScene::Set(data, kCreditsFirstLineKey, first);
    MenuScene::Set(data, kCreditsLastLineKey, last);
    const float speed = random() % 3 == 0 ? HostileFloat(random) : float(1 + random() % 4);
    MenuScene::Set<float>(data, kCreditsSpeedKey, speed);
    if (random() % 8 == 0)
        MenuScene::SetNode(data, kCreditsStylesKey, random() % 2 == 0 ? nullptr : s.endMarker->node);
    if (random() % 8 == 0)
        MenuScene::SetNode(data, random() % 2 == 0 ? kCreditsStartMarkerKey : kCreditsEndMarkerKey, nullptr);
    // The styles' own rows: spaces, scales and templates damaged.
    auto* styles = static_cast<korvex::framework::overlays::populator::COverlayPopulatorWorldNode*>(
        s.stylesNode->GetBehaviourAt(0));
    for (uint32_t row = 0; styles != nullptr && row < styles->RowCount(); ++row) {
        CQEntityClass* style = styles->RowAt(row);
        if (random() % 2 == 0)
            MenuScene::Set<float>(style, kCreditsStyleSpaceBeforeKey, HostileFloat(random));
        if (random() % 2 == 0)
            MenuScene::Set<float>(style, kCreditsStyleSpaceAfterKey, HostileFloat(random));
        if (random() % 3 == 0)
            MenuScene::Set<float>(style, kCreditsStyleScaleKey, HostileFloat(random));
        if (random() % 6 == 0)
            MenuScene::SetNode(style, kCreditsStyleTemplateKey, nullptr);
        if (random() % 8 == 0)
            MenuScene::Set<uint32_t>(style, kCreditsStyleIdKey, uint32_t(random()));
    }
    s.Start();
    result.lines = s.credits->LineCount();

    const auto* table = s.hooks.table->table;
    const bool sameTable = first.assetHash == kCreditsSceneTable && last.assetHash == kCreditsSceneTable;
    const int firstIndex = table != nullptr && sameTable ? s.hooks.table->GetIndexOfId(first.attributeHash, 0) : -1;
    const int lastIndex = table != nullptr && sameTable ? s.hooks.table->GetIndexOfId(last.attributeHash, 0) : -1;
    const bool rolls = speed > 0.0f && std::isfinite(speed);
    if (!rolls && result.lines != 0)
        result.fault = "lines were built for a speed that is not above 0";
    if (result.lines != 0 && (firstIndex < 0 || firstIndex == kStringIndexNotFound || lastIndex == kStringIndexNotFound ||
                              lastIndex < firstIndex))
        result.fault = "lines were built for a roll that names no run of the table";
    if (result.lines != 0 && result.lines > uint32_t(lastIndex - firstIndex + 1))
        result.fault = "more lines than the roll holds";
    for (uint32_t i = 0; i < result.lines && result.fault.empty(); ++i) {
        const auto* overlay =
            static_cast<const korvex::overlay::BehaviourStringOverlay*>(s.credits->LineAt(i).entry.overlay);
        if (overlay == nullptr) {
            result.fault = "a line without its overlay";
            break;
        }
        if (overlay->table != nullptr &&
            (overlay->table->FindEntry(overlay->stringId, overlay->stringIndex) == nullptr ||
             firstIndex + int(overlay->stringIndex) > lastIndex))
            result.fault = "a line shows a string outside the roll";
    }

    const float frames[] = {0.0f, 1.0f / 60.0f, 0.25f, 5.0f, 1e30f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
    const int rounds = 1 + int(random() % 200);
    for (int round = 0; round < rounds && result.fault.empty(); ++round) {
        switch (random() % 12) {
        case 0:
            s.credits->Activate(uint8_t(random() % 2));
            break;
        case 1:
            s.credits->Deactivate(uint8_t(random() % 2));
            break;
        default:
            s.Frame(random() % 4 == 0 ? frames[random() % std::size(frames)] : 0.05f);
            break;
        }
        for (uint32_t i = 0; i < result.lines; ++i)
            if ((s.credits->LineAt(i).entry.flags & ~0x0Fu) != 0)
                result.fault = "a line's flags past its four bits";
        if (s.credits->FinishedRolls() < 0)
            result.fault = "a negative count of finished rolls";
    }
    if (result.fault.empty() && !rolls && s.credits->FinishedRolls() != 0)
        result.fault = "a roll finished at a speed that is not above 0";
    return result;
}

} // namespace test_support
