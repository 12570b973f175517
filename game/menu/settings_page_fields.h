#pragma once
// The designer classes of the two settings pages, whose items, components and action lists do
// the pages' work (no code reads these fields; the designers' nodes and values live in them).
// Their field names (keys are the names' hashes), in the designer's order after a menu page's
// fields where the class is a page's:
//   Wendral_MenuPage_LocalGameSettings: each of the four players' twelve nodes (panel, name,
//     portrait, character, previous and next skin, control, difficulty, team, ready marker, join
//     prompt, cursor; player 0's first), the match's nineteen nodes, then sixteen words: the
//     default mode, the frag limit's, time limit's and lives' bounds, steps and defaults, the
//     default difficulty, the fewest players, the slide time and the highlight scale (868 own
//     bytes at pointer width 4, 1136 at width 8).
//   Framework_MenuPage_VideoSettings: the screen-size option it edits.
//   Framework_MenuPage_ScreenSizeOption: its frame and four arrows, the step and the smallest
//     and largest scale.

constexpr char kLocalGameSettingsDataClass[] = "Wendral_MenuPage_LocalGameSettings";
constexpr char kVideoSettingsDataClass[] = "Framework_MenuPage_VideoSettings";
constexpr char kScreenSizeOptionClass[] = "Framework_MenuPage_ScreenSizeOption";

constexpr int kLocalSettingsPlayers = 4;
constexpr int kLocalSettingsPlayerNodes = 12;
constexpr int kLocalSettingsMatchNodes = 19;
constexpr int kLocalSettingsWords = 16;
constexpr int kLocalSettingsFields =
    kLocalSettingsPlayers * kLocalSettingsPlayerNodes + kLocalSettingsMatchNodes + kLocalSettingsWords;
constexpr int kScreenSizeOptionFields = 8;

// A player's node field is the stem followed by the player's digit ("m_PlayerPanel0").
constexpr char kLocalSettingsPlayerStems[kLocalSettingsPlayerNodes][24] = {
    "m_PlayerPanel",        "m_PlayerName",    "m_PlayerPortrait",   "m_PlayerCharacter",
    "m_PlayerSkinPrevious", "m_PlayerSkinNext", "m_PlayerControl",   "m_PlayerDifficulty",
    "m_PlayerTeam",         "m_PlayerReady",   "m_PlayerJoinPrompt", "m_PlayerCursor"};
constexpr char kLocalSettingsTitleField[] = "m_Title";
constexpr char kLocalSettingsHelpTextField[] = "m_HelpText";
constexpr char kLocalSettingsDefaultModeField[] = "m_DefaultMode";
constexpr char kLocalSettingsFragLimitDefaultField[] = "m_FragLimitDefault";
constexpr char kLocalSettingsHighlightScaleField[] = "m_HighlightScale";
constexpr char kVideoSettingsOptionField[] = "m_ScreenSizeOption";
constexpr char kScreenSizeFrameField[] = "m_Frame";
constexpr char kScreenSizeLastArrowField[] = "m_ArrowRight";
constexpr char kScreenSizeStepField[] = "m_Step";
constexpr char kScreenSizeMaximumScaleField[] = "m_MaximumScale";
