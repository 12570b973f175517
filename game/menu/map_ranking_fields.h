#pragma once
// The field names of the map ranking page's designer class Wendral_MenuPage_MapRanking (their
// keys are the names' hashes), in the designer's order after a menu page's fields: the four
// avatar overlays, the four name texts, the two avatar tables, the four value texts, the title
// text and the text whose string table the page reads (own offsets 0 to 164 at pointer width 4).

constexpr char kMapRankingDataClass[] = "Wendral_MenuPage_MapRanking";
constexpr char kRankingAvatarFields[4][12] = {"m_Avatar0", "m_Avatar1", "m_Avatar2", "m_Avatar3"};
constexpr char kRankingNameFields[4][10] = {"m_Name0", "m_Name1", "m_Name2", "m_Name3"};
constexpr char kRankingAvatarTableFields[2][20] = {"m_AvatarTable", "m_LastAvatarTable"};
constexpr char kRankingValueFields[4][10] = {"m_Value0", "m_Value1", "m_Value2", "m_Value3"};
constexpr char kRankingTitleField[] = "m_Title";
constexpr char kRankingTableTextField[] = "m_StringTableText";
