#pragma once
// The field names of the game's menu classes' designer data (their keys are the names' hashes),
// in the designer's order after their framework base's fields. The game's type module lays the
// classes out from these names; the classes read their fields by the same keys.

// Wendral_MenuComponent_LeaderboardDisplay, over the fading display's data: a node the
// component never reads, then the node it hides at Init.
constexpr char kGameLeaderboardDataClass[] = "Wendral_MenuComponent_LeaderboardDisplay";
constexpr char kGameLeaderboardHiddenField[] = "m_HiddenAtInit";

// Wendral_MenuItem_SimpleValueSliderBar: four overlays, the fourth the value text.
constexpr char kSimpleSliderDataClass[] = "Wendral_MenuItem_SimpleValueSliderBar";
constexpr char kSimpleSliderOverlayFields[4][16] = {"m_SliderBar", "m_SliderLeft", "m_SliderRight", "m_ValueText"};

// Wendral_MenuItem_ListBox, over a single-index item's data (its last field, a float, is kept
// and never read, and has no name).
constexpr char kGameListBoxDataClass[] = "Wendral_MenuItem_ListBox";
constexpr char kGameListRowTemplateField[] = "m_RowTemplate";
constexpr char kGameListSourceField[] = "m_ListSource";
constexpr char kGameListRowListFields[2][14] = {"m_RowList0", "m_RowList1"};
constexpr char kGameListHighlightField[] = "m_Highlight";
constexpr char kGameListArrowFields[2][14] = {"m_ArrowBefore", "m_ArrowAfter"};
constexpr char kGameListVisibleRowsField[] = "m_VisibleRows";
constexpr char kGameListRowDistanceField[] = "m_RowDistance";
constexpr char kGameListSideAlphaField[] = "m_SideAlpha";
constexpr char kGameListCentreScaleFields[2][16] = {"m_CentreScaleX", "m_CentreScaleY"};
constexpr char kGameListHorizontalField[] = "m_Horizontal";

// Wendral_MenuPage_SP_CharacterSelect, over a menu page's data: the sixteen cell pictures
// (row-major), the preview, the grid whose children are the cells, the locked picture of each
// column, the cursor, a node the page never reads, a further picture it keeps, the player name
// text and a table it never reads.
constexpr char kCharacterSelectDataClass[] = "Wendral_MenuPage_SP_CharacterSelect";
constexpr char kCharacterCellPictureFields[16][20] = {
    "m_CellPicture0",  "m_CellPicture1",  "m_CellPicture2",  "m_CellPicture3",
    "m_CellPicture4",  "m_CellPicture5",  "m_CellPicture6",  "m_CellPicture7",
    "m_CellPicture8",  "m_CellPicture9",  "m_CellPicture10", "m_CellPicture11",
    "m_CellPicture12", "m_CellPicture13", "m_CellPicture14", "m_CellPicture15"};
constexpr char kCharacterPreviewField[] = "m_Preview";
constexpr char kCharacterGridField[] = "m_CellGrid";
constexpr char kCharacterLockedPictureFields[4][20] = {"m_LockedPicture0", "m_LockedPicture1", "m_LockedPicture2",
                                                      "m_LockedPicture3"};
constexpr char kCharacterCursorField[] = "m_Cursor";
constexpr char kCharacterExtraPictureField[] = "m_ExtraPicture";
constexpr char kCharacterPlayerNameField[] = "m_PlayerName";
