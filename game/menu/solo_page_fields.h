#pragma once
// The field names of the solo pages' designer classes (their keys are the names' hashes), in the
// designer's order after a menu page's fields: Wendral_MenuPage_LevelSelection, whose data the
// level selection page (54) reads, and Wendral_MenuPage_WorldLevelSelection, the world
// selection page's (43). The game's type module lays the classes out from these names.

// Wendral_MenuPage_LevelSelection.
constexpr char kLevelSelectionDataClass[] = "Wendral_MenuPage_LevelSelection";
constexpr char kLevelIconTemplateField[] = "m_LevelIconTemplate";
constexpr char kSelectionCursorFields[2][20] = {"m_SelectionCursor0", "m_SelectionCursor1"};
constexpr char kHelmetImageFields[4][16] = {"m_HelmetImage0", "m_HelmetImage1", "m_HelmetImage2", "m_HelmetImage3"};
constexpr char kFriendsTemplateField[] = "m_FriendsTemplate";
constexpr char kFriendsStepField[] = "m_FriendsStep";
constexpr char kPanelMarkerFields[4][16] = {"m_PanelMarker0", "m_PanelMarker1", "m_PanelMarker2", "m_PanelMarker3"};
constexpr char kPanelTargetPointsFields[2][22] = {"m_PanelTargetPoints0", "m_PanelTargetPoints1"};
constexpr char kPanelAllEarnedField[] = "m_PanelAllEarned";
constexpr char kPanelNoScoreField[] = "m_PanelNoScore";
constexpr char kPanelNoDiamondField[] = "m_PanelNoDiamond";

// Wendral_MenuPage_WorldLevelSelection (its last field, a float, is never read and has no name).
constexpr char kWorldSelectionDataClass[] = "Wendral_MenuPage_WorldLevelSelection";
constexpr char kLevelTableField[] = "m_LevelTable";
constexpr char kWorldTableField[] = "m_WorldTable";
constexpr char kWorldListField[] = "m_WorldList";
constexpr char kWorldPictureField[] = "m_WorldPicture";
constexpr char kLockedTextField[] = "m_LockedText";
constexpr char kLockOverlayField[] = "m_LockOverlay";
constexpr char kUnlockAnimationField[] = "m_UnlockAnimation";
constexpr char kTotalsRootField[] = "m_TotalsRoot";
constexpr char kCountersRootField[] = "m_CountersRoot";
constexpr char kRankRootField[] = "m_RankRoot";
