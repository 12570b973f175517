#pragma once
// The field names of the information pages' designer classes and of the two tables they read
// (their keys are the names' hashes), in the designer's order. The game's type module lays the
// page classes out after a menu page's fields, and the how-to-play rows on their own.

#include "game/player/trick_table.h"

// Wendral_MenuPage_HowToPlay: the table of TextureAndMeshDataTable rows and its two overlays.
constexpr char kHowToPlayDataClass[] = "Wendral_MenuPage_HowToPlay";
constexpr char kHowToPlayTableField[] = "m_Table";
constexpr char kHowToPlayPictureField[] = "m_PictureOverlay";
constexpr char kHowToPlayTextField[] = "m_TextOverlay";

// TextureAndMeshDataTable: 24 bytes at pointer width 4.
constexpr char kModeInfoRowClass[] = "TextureAndMeshDataTable";
constexpr char kModeInfoPictureField[] = "m_Texture";
constexpr char kModeInfoTextField[] = "m_Text";
constexpr char kModeInfoIndexField[] = "m_ModeInformation";

// Wendral_MenuPage_ObjectifDescription: the panel, two picture overlays and the title text.
constexpr char kObjectiveDataClass[] = "Wendral_MenuPage_ObjectifDescription";
constexpr char kObjectivePanelField[] = "m_ObjectivePanel";
constexpr char kObjectivePictureFields[2][12] = {"m_Picture0", "m_Picture1"};
constexpr char kObjectiveTitleField[] = "m_Title";

// Wendral_MenuPage_TrickInformation: the trick list item, the description and points texts, the
// picture and the video overlays.
constexpr char kTrickInfoDataClass[] = "Wendral_MenuPage_TrickInformation";
constexpr char kTrickInfoListField[] = "m_TrickList";
constexpr char kTrickInfoDescriptionField[] = "m_Description";
constexpr char kTrickInfoPointsField[] = "m_Points";
constexpr char kTrickInfoPictureField[] = "m_Picture";
constexpr char kTrickInfoVideoField[] = "m_Video";

// The rows of "TricksParameters DataTable": game/player/trick_table.h names their fields.
