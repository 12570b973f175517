#pragma once
// The local game settings page's kept objects as outside calls: objects kept in slots inside
// and far outside the page's five, slots kept again, no object at all, the page entered and
// left between. A case fails when a slot holds other than the last object kept there, an
// object ends other than once (each end of the one a slot held before, the rest when the page
// goes; a refused one is the caller's), or a slot outside answers an object. For the page's
// tests and fuzz_worlds' menu-worlds case.

#include "game/menu/settings_pages.h"

#include "framework/base/alloc_table.h"
#include "support/menu_fixture.h"
#include "support/message_capture.h"

#include <climits>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace settings_pages_fuzz {

// Counts its ends by its number.
class FuzzSettingsObject : public LocalGameSettingsObject {
public:
    FuzzSettingsObject(std::map<int, int>* ends, int number) : ends_(ends), number_(number) {}
    ~FuzzSettingsObject() override { ++(*ends_)[number_]; }

private:
    std::map<int, int>* ends_;
    int number_;
};

// `steps` calls drawn from the generator; "" when every slot and end held.
inline std::string RunSettingsPagesCase(std::mt19937& random, int steps)
{
    const int32_t slots[] = {INT_MIN, -100, -1, 0, 1, 2, 3, 4, 5, 6, 100, INT_MAX};
    test_support::MenuScene scene;
    test_support::MessageCapture messages;
    std::map<int, int> ends;
    int made = 0;
    std::vector<bool> real;  // by number: an object was made (not a call with none)
    std::vector<int> expected(kLocalGameSettingsObjects, -1);  // the number each slot holds
    std::vector<LocalGameSettingsObject*> held(kLocalGameSettingsObjects, nullptr);
    {
        CWendral_MenuPage_LocalGameSettings page(scene.Page("Settings"));
        for (int step = 0; step < steps; ++step) {
            const std::string at = "step " + std::to_string(step) + ": ";
            const int32_t slot = slots[random() % std::size(slots)];
            const bool inside = slot >= 0 && slot < kLocalGameSettingsObjects;
            switch (random() % 4) {
            case 0:
                page.Enter(0);
                break;
            case 1:
                page.Exit(0);
                break;
            default: {
                const bool none = random() % 5 == 0;
                const int number = made++;
                real.push_back(!none);
                LocalGameSettingsObject* object =
                    none ? nullptr
                         : NewInFrameworkHeap<FuzzSettingsObject>(kFrameworkAllocMainMenu, &ends, number);
                const int before = inside ? expected[size_t(slot)] : -1;
                const bool kept = page.Keep(slot, object);
                if (kept != inside)
                    return at + "slot " + std::to_string(slot) + (kept ? " took an object" : " refused one");
                if (!kept) {
                    if (object != nullptr)
                        DeleteFromFrameworkHeap(object);
                } else {
                    if (before >= 0 && ends[before] != 1)
                        return at + "the object slot " + std::to_string(slot) + " held before ended " +
                               std::to_string(ends[before]) + " times";
                    expected[size_t(slot)] = none ? -1 : number;
                    held[size_t(slot)] = object;
                }
            }
            }
            for (int32_t s = 0; s < kLocalGameSettingsObjects; ++s)
                if (page.Kept(s) != held[size_t(s)])
                    return at + "slot " + std::to_string(s) + " holds another object";
            if (!inside && page.Kept(slot) != nullptr)
                return at + "slot " + std::to_string(slot) + " outside answers an object";
        }
    }
    for (int number = 0; number < made; ++number) {
        const auto found = ends.find(number);
        const int count = found != ends.end() ? found->second : 0;
        if (count != (real[size_t(number)] ? 1 : 0))
            return "object " + std::to_string(number) + " ended " + std::to_string(count) + " times";
    }
    return "";
}

} // namespace settings_pages_fuzz
