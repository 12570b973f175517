#include "game/world/game_registration.h"

#include "game/hud/player_hud.h"
#include "game/menu/animated_score_string.h"
#include "game/menu/level_selection_page.h"
#include "game/menu/solo_score_page.h"
#include "game/menu/title_and_loading_pages.h"
#include "game/menu/world_selection_page.h"
#include "game/modes/multi_end_screen.h"
#include "game/modes/multi_modes.h"
#include "game/modes/solo_modes.h"
#include "game/objects/level_interactives.h"
#include "game/objects/panel_gui_3d.h"
#include "game/objects/sound_emitters.h"
#include "game/objects/speaker_sound_manager.h"
#include "game/objects/wall_with_fx.h"
#include "game/objects/wendral_camera.h"
#include "game/player/beam_effect.h"
#include "game/player/gauge_feedback.h"
#include "game/player/physic_player.h"
#include "game/player/player_anim.h"
#include "game/player/player_fx_manager.h"
#include "game/player/player_trail.h"
#include "game/player/rope.h"
#include "game/player/trail.h"
#include "game/player/trick_effect.h"
#include "game/player/wendral_player.h"
#include "game/world/custom_user_data.h"
#include "game/world/level_objects.h"
#include "game/world/player_triggers.h"
#include "game/objects/audio_stream_emitter.h"
#include "game/objects/menu_sound_manager.h"
#include "game/objects/music_manager.h"
#include "game/objects/object_sound_managers.h"
#include "game/objects/player_sound_manager.h"
#include "game/menu/information_pages.h"
#include "game/menu/map_ranking_page.h"
#include "game/menu/settings_pages.h"
#include "game/menu/trick_information_page.h"
#include "game/hud/player_markers.h"
#include "game/objects/gauge.h"
#include "game/menu/character_select_page.h"
#include "game/menu/game_menu_items.h"
#include "game/hud/banners.h"
#include "game/hud/solo_mode_huds.h"
#include "game/menu/debug_menus.h"

#include <iterator>

namespace {

// In registration order; the game's world objects join as they are built.
const BehaviourClassRow kGameBehaviours[] = {
    BuiltBehaviour<WendralCustomUserDataBehaviour>(WendralCustomUserDataBehaviour::kClassName,
                                                   WendralCustomUserDataBehaviour::kClassName, 0),
    BuiltBehaviour<CAttachPoint>(CAttachPoint::kClassName, CAttachPoint::kClassName, 1),
    BuiltBehaviour<CGravityVortex>(CGravityVortex::kClassName, CGravityVortex::kClassName, 1),
    BuiltBehaviour<CPlayerSpawn>(CPlayerSpawn::kClassName, CPlayerSpawn::kClassName, 1),
    BuiltBehaviour<CWendralPlayerDeathSphereTrigger>(CWendralPlayerDeathSphereTrigger::kClassName,
                                                     CWendralPlayerDeathSphereTrigger::kClassName, 1),
    BuiltBehaviour<CWendralPlayerIgnoreWallCollisionTrigger>(CWendralPlayerIgnoreWallCollisionTrigger::kClassName,
                                                             CWendralPlayerIgnoreWallCollisionTrigger::kClassName, 1),
    BuiltBehaviour<CWendralPlayer>(CWendralPlayer::kClassName, CWendralPlayer::kClassName, 1),
    BuiltBehaviour<CWendralPhysicPlayer>(CWendralPhysicPlayer::kClassName, CWendralPhysicPlayer::kClassName, 1),
    BuiltBehaviour<CPickUp>(CPickUp::kClassName, CPickUp::kClassName, 1),
    BuiltBehaviour<CProjectile>(CProjectile::kClassName, CProjectile::kClassName, 1),
    BuiltBehaviour<CBreakerBrick>(CBreakerBrick::kClassName, CBreakerBrick::kClassName, 1),
    BuiltBehaviour<CBreakableObject>(CBreakableObject::kClassName, CBreakableObject::kClassName, 1),
    BuiltBehaviour<CSwitchObject>(CSwitchObject::kClassName, CSwitchObject::kClassName, 1),
    BuiltBehaviour<CMecaSwitchObject>(CMecaSwitchObject::kClassName, CMecaSwitchObject::kClassName, 1),
    BuiltBehaviour<CWendralWarpZone>(CWendralWarpZone::kClassName, CWendralWarpZone::kClassName, 1),
    BuiltBehaviour<CTueur_LanceProjectile>(CTueur_LanceProjectile::kClassName, CTueur_LanceProjectile::kClassName, 1),
    BuiltBehaviour<CAttachPointBreakerFXManager>(CAttachPointBreakerFXManager::kClassName,
                                                 CAttachPointBreakerFXManager::kClassName, 1),
    BuiltBehaviour<CWendralCamera>(CWendralCamera::kClassName, CWendralCamera::kClassName, 1),
    BuiltBehaviour<C3DPanelGui>(C3DPanelGui::kClassName, C3DPanelGui::kClassName, 1),
    BuiltBehaviour<CWallWithFx>(CWallWithFx::kClassName, CWallWithFx::kClassName, 1),
    BuiltBehaviour<CTrail>(CTrail::kClassName, CTrail::kClassName, 1),
    BuiltBehaviour<CTrickEffect>(CTrickEffect::kClassName, CTrickEffect::kClassName, 1),
    BuiltBehaviour<CWendralRope>(CWendralRope::kClassName, CWendralRope::kClassName, 1),
    BuiltBehaviour<CPlayerTrail>(CPlayerTrail::kClassName, CPlayerTrail::kClassName, 1),
    BuiltBehaviour<CWendral_MenuPage_LevelSelection>(CWendral_MenuPage_LevelSelection::kClassName,
                                                     CWendral_MenuPage_LevelSelection::kClassName, 1),
    BuiltBehaviour<CWendral_MenuPage_WorldLevelSelection>(CWendral_MenuPage_WorldLevelSelection::kClassName,
                                                          CWendral_MenuPage_WorldLevelSelection::kClassName, 1),
    BuiltBehaviour<CWendralRopeBeam>(CWendralRopeBeam::kClassName, CWendralRopeBeam::kClassName, 1),
    BuiltBehaviour<CWendralRopeUberBeam>(CWendralRopeUberBeam::kClassName, CWendralRopeUberBeam::kClassName, 1),
    BuiltBehaviour<CWendralBeamEffect>(CWendralBeamEffect::kClassName, CWendralBeamEffect::kClassName, 1),
    BuiltBehaviour<CPlayerFXManager>(CPlayerFXManager::kClassName, CPlayerFXManager::kClassName, 1),
    BuiltBehaviour<CPlayerBeamFeedback>(CPlayerBeamFeedback::kClassName, CPlayerBeamFeedback::kClassName, 1),
    BuiltBehaviour<CPlayerUberBeamFeedback2>(CPlayerUberBeamFeedback2::kClassName, CPlayerUberBeamFeedback2::kClassName,
                                             1),
    BuiltBehaviour<CPlayerUberBeamFeedback>(CPlayerUberBeamFeedback::kClassName, CPlayerUberBeamFeedback::kClassName,
                                            1),
    BuiltBehaviour<CPlayerAnimResource>(CPlayerAnimResource::kClassName, CPlayerAnimResource::kClassName, 1),
    BuiltBehaviour<CPlayerAnimManager>(CPlayerAnimManager::kClassName, CPlayerAnimManager::kClassName, 1),
    BuiltBehaviour<CWendralSoundEmitter>(CWendralSoundEmitter::kClassName, CWendralSoundEmitter::kClassName, 1),
    BuiltBehaviour<CWendralPlayerSoundEmitter>(CWendralPlayerSoundEmitter::kClassName,
                                               CWendralPlayerSoundEmitter::kClassName, 1),
    BuiltBehaviour<CWendralMasterSoundManagerInGame>(CWendralMasterSoundManagerInGame::kClassName,
                                                     CWendralMasterSoundManagerInGame::kClassName, 1),
    BuiltBehaviour<CWendralSoundContextController>(CWendralSoundContextController::kClassName,
                                                   CWendralSoundContextController::kClassName, 1),
    BuiltBehaviour<CWendral_MenuPage_TitlePage>(CWendral_MenuPage_TitlePage::kClassName,
                                                CWendral_MenuPage_TitlePage::kClassName, 1),
    BuiltBehaviour<CWendral_MenuPage_TransitionLoading>(CWendral_MenuPage_TransitionLoading::kClassName,
                                                        CWendral_MenuPage_TransitionLoading::kClassName, 1),
    BuiltBehaviour<CPlayerHud>(CPlayerHud::kClassName, CPlayerHud::kClassName, 1),
    BuiltBehaviour<CWendralSpeakerSoundManager>(CWendralSpeakerSoundManager::kClassName,
                                                CWendralSpeakerSoundManager::kClassName, 1),
    BuiltBehaviour<CWendral_MenuPage_SoloScore>(CWendral_MenuPage_SoloScore::kClassName,
                                                CWendral_MenuPage_SoloScore::kClassName, 1),
    // A string overlay: a plain node, as the framework registers its overlays.
    BuiltBehaviour<CWendralAnimatedScoreString>(CWendralAnimatedScoreString::kClassName,
                                                CWendralAnimatedScoreString::kClassName, 0),
    BuiltBehaviour<CModeMultiDeathMatch>(CModeMultiDeathMatch::kClassName, CModeMultiDeathMatch::kClassName, 1),
    BuiltBehaviour<CModeMultiCollecte>(CModeMultiCollecte::kClassName, CModeMultiCollecte::kClassName, 1),
    BuiltBehaviour<CWendralEndMulti>(CWendralEndMulti::kClassName, CWendralEndMulti::kClassName, 1),
    BuiltBehaviour<CWendralGameModeSoloMakeScore>(CWendralGameModeSoloMakeScore::kClassName, CWendralGameModeSoloMakeScore::kClassName, 1),
    BuiltBehaviour<CWendralGameModeSoloMakeFrag>(CWendralGameModeSoloMakeFrag::kClassName, CWendralGameModeSoloMakeFrag::kClassName, 1),
    BuiltBehaviour<CWendralGameModeSoloCollectPickup>(CWendralGameModeSoloCollectPickup::kClassName, CWendralGameModeSoloCollectPickup::kClassName, 1),
    BuiltBehaviour<CWendralGameModeSoloActivateBreakable>(CWendralGameModeSoloActivateBreakable::kClassName, CWendralGameModeSoloActivateBreakable::kClassName, 1),
    BuiltBehaviour<CWendralGameModeSoloActivateSwitch>(CWendralGameModeSoloActivateSwitch::kClassName, CWendralGameModeSoloActivateSwitch::kClassName, 1),
    BuiltBehaviour<CWendralGameModeSoloBreaker>(CWendralGameModeSoloBreaker::kClassName, CWendralGameModeSoloBreaker::kClassName, 1),
    BuiltBehaviour<CWendralGameModeSoloSurvival>(CWendralGameModeSoloSurvival::kClassName, CWendralGameModeSoloSurvival::kClassName, 1),
    BuiltBehaviour<CWendralGameModeSoloTricks>(CWendralGameModeSoloTricks::kClassName, CWendralGameModeSoloTricks::kClassName, 1),
    // The sound managers.
    BuiltBehaviour<CWendralPlayerSoundResource>(CWendralPlayerSoundResource::kClassName,
                                                CWendralPlayerSoundResource::kClassName, 1),
    BuiltBehaviour<CWendralPlayerSoundManager>(CWendralPlayerSoundManager::kClassName,
                                               CWendralPlayerSoundManager::kClassName, 1),
    BuiltBehaviour<CWendralBreakableSoundManager>(CWendralBreakableSoundManager::kClassName,
                                                  CWendralBreakableSoundManager::kClassName, 1),
    BuiltBehaviour<CWendralBreakerBrickSoundManager>(CWendralBreakerBrickSoundManager::kClassName,
                                                     CWendralBreakerBrickSoundManager::kClassName, 1),
    BuiltBehaviour<CWendralCanonSoundManager>(CWendralCanonSoundManager::kClassName,
                                              CWendralCanonSoundManager::kClassName, 1),
    BuiltBehaviour<CWendralMecaSwitchObjectSoundManager>(CWendralMecaSwitchObjectSoundManager::kClassName,
                                                         CWendralMecaSwitchObjectSoundManager::kClassName, 1),
    BuiltBehaviour<CWendralSwitchObjectSoundManager>(CWendralSwitchObjectSoundManager::kClassName,
                                                     CWendralSwitchObjectSoundManager::kClassName, 1),
    BuiltBehaviour<CWendralAttachPointBreakerSoundManager>(CWendralAttachPointBreakerSoundManager::kClassName,
                                                           CWendralAttachPointBreakerSoundManager::kClassName, 1),
    BuiltBehaviour<CWendralJingleSoundManager>(CWendralJingleSoundManager::kClassName,
                                               CWendralJingleSoundManager::kClassName, 1),
    BuiltBehaviour<CWendralTrickSoundManager>(CWendralTrickSoundManager::kClassName,
                                              CWendralTrickSoundManager::kClassName, 1),
    BuiltBehaviour<CWendralGuiSoundManager>(CWendralGuiSoundManager::kClassName,
                                            CWendralGuiSoundManager::kClassName, 1),
    BuiltBehaviour<CWendralMusicManager>(CWendralMusicManager::kClassName, CWendralMusicManager::kClassName, 1),
    BuiltBehaviour<CWendralAudioStreamEmitter>(CWendralAudioStreamEmitter::kClassName,
                                               CWendralAudioStreamEmitter::kClassName, 1),
    BuiltBehaviour<CWendralMusicPlaylist>(CWendralMusicPlaylist::kClassName, CWendralMusicPlaylist::kClassName, 1),
    // The information, ranking and settings pages.
    BuiltBehaviour<CWendral_MenuPage_HowToPlay>(CWendral_MenuPage_HowToPlay::kClassName,
                                                CWendral_MenuPage_HowToPlay::kClassName, 1),
    BuiltBehaviour<CWendral_MenuPage_ObjectifDescription>(CWendral_MenuPage_ObjectifDescription::kClassName,
                                                          CWendral_MenuPage_ObjectifDescription::kClassName, 1),
    BuiltBehaviour<CWendral_MenuPage_TrickInformation>(CWendral_MenuPage_TrickInformation::kClassName,
                                                       CWendral_MenuPage_TrickInformation::kClassName, 1),
    BuiltBehaviour<CWendral_MenuPage_MapRanking>(CWendral_MenuPage_MapRanking::kClassName,
                                                 CWendral_MenuPage_MapRanking::kClassName, 1),
    BuiltBehaviour<CWendral_MenuPage_LocalGameSettings>(CWendral_MenuPage_LocalGameSettings::kClassName,
                                                        CWendral_MenuPage_LocalGameSettings::kClassName, 1),
    BuiltBehaviour<CWendral_MenuPage_VideoSettings>(CWendral_MenuPage_VideoSettings::kClassName,
                                                    CWendral_MenuPage_VideoSettings::kClassName, 1),
    // The player markers and the gauge.
    BuiltBehaviour<CPlayerInGameGuiCutRope>(CPlayerInGameGuiCutRope::kClassName,
                                            CPlayerInGameGuiCutRope::kClassName, 1),
    BuiltBehaviour<CPlayerInGameGuiImpact>(CPlayerInGameGuiImpact::kClassName, CPlayerInGameGuiImpact::kClassName, 1),
    BuiltBehaviour<CPlayerInGameGuiOutOfScreen>(CPlayerInGameGuiOutOfScreen::kClassName,
                                                CPlayerInGameGuiOutOfScreen::kClassName, 1),
    BuiltBehaviour<CPlayerInGameGuiTriggered>(CPlayerInGameGuiTriggered::kClassName,
                                              CPlayerInGameGuiTriggered::kClassName, 1),
    BuiltBehaviour<CGauge>(CGauge::kClassName, CGauge::kClassName, 1),
    // The game's menu elements: plain nodes, as the framework registers its items and
    // components; the character select page.
    BuiltBehaviour<CWendral_MenuComponent_LeaderboardDisplay>(CWendral_MenuComponent_LeaderboardDisplay::kClassName,
                                                              CWendral_MenuComponent_LeaderboardDisplay::kClassName, 0),
    BuiltBehaviour<CWendral_MenuItem_SimpleValueSliderBar>(CWendral_MenuItem_SimpleValueSliderBar::kClassName,
                                                           CWendral_MenuItem_SimpleValueSliderBar::kClassName, 0),
    BuiltBehaviour<CWendral_MenuItem_ListBox>(CWendral_MenuItem_ListBox::kClassName,
                                              CWendral_MenuItem_ListBox::kClassName, 0),
    BuiltBehaviour<CWendral_MenuPage_SP_CharacterSelect>(CWendral_MenuPage_SP_CharacterSelect::kClassName,
                                                         CWendral_MenuPage_SP_CharacterSelect::kClassName, 1),
    BuiltBehaviour<CGameModeSoloMakeScoreHud>(CGameModeSoloMakeScoreHud::kClassName,
                                              CGameModeSoloMakeScoreHud::kClassName, 1),
    BuiltBehaviour<CGameModeSoloMakeFragHud>(CGameModeSoloMakeFragHud::kClassName,
                                             CGameModeSoloMakeFragHud::kClassName, 1),
    BuiltBehaviour<CGameModeSoloCollectPickupHud>(CGameModeSoloCollectPickupHud::kClassName,
                                                  CGameModeSoloCollectPickupHud::kClassName, 1),
    BuiltBehaviour<CGameModeSoloActivateBreakableHud>(CGameModeSoloActivateBreakableHud::kClassName,
                                                      CGameModeSoloActivateBreakableHud::kClassName, 1),
    BuiltBehaviour<CGameModeSoloActivateSwitchHud>(CGameModeSoloActivateSwitchHud::kClassName,
                                                   CGameModeSoloActivateSwitchHud::kClassName, 1),
    BuiltBehaviour<CGameModeSoloBreakerHud>(CGameModeSoloBreakerHud::kClassName, CGameModeSoloBreakerHud::kClassName,
                                            1),
    BuiltBehaviour<CGameModeSoloSurvivalHud>(CGameModeSoloSurvivalHud::kClassName,
                                             CGameModeSoloSurvivalHud::kClassName, 1),
    BuiltBehaviour<CGameModeSoloTricksHud>(CGameModeSoloTricksHud::kClassName, CGameModeSoloTricksHud::kClassName, 1),
    BuiltBehaviour<CScrollTextBanner>(CScrollTextBanner::kClassName, CScrollTextBanner::kClassName, 1),
    BuiltBehaviour<CIconifiedInstructionBanner>(CIconifiedInstructionBanner::kClassName,
                                                CIconifiedInstructionBanner::kClassName, 1),
    BuiltBehaviour<CDebugMenuAccessor>(CDebugMenuAccessor::kClassName, CDebugMenuAccessor::kClassName, 1),
    BuiltBehaviour<CDebugWorldSelectionMenu>(CDebugWorldSelectionMenu::kClassName,
                                             CDebugWorldSelectionMenu::kClassName, 1),
};

} // namespace

ClassRows<BehaviourClassRow> GameBehaviourRows()
{
    return {kGameBehaviours, std::size(kGameBehaviours)};
}

void RegisterGameClasses()
{
    RegisterBehaviourRows(GameBehaviourRows(), "RegisterGameClasses");
}
