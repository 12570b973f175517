#pragma once
// The current language of the game's text and speech, and the system's language.

#include <cstdint>

constexpr int kLanguageFirst = 1;
constexpr int kLanguageLast = 23;

int bkGetLanguage();
// Ignored unless 1 <= id <= 23.
void bkSetLanguage(int id);
// "uk", "f", "d", ... for ids 1..23; null for any other id.
const char* bkGetLanguageCode(int id);
// The name hash of a resource's variant in the current language: the hash continued over an
// underscore and the language's code ("strings" finds "strings_uk"; "_" alone without a code).
uint32_t bkHashNameInLanguage(uint32_t nameHash);

// The language id of a Windows LANGID (a primary language alone gets its default
// sublanguage), or 0 when the game has no language for it.
int bLanguageFromLangId(uint32_t langId);
// The language of the user's Windows settings, or 0.
int bGetSystemLanguage();
