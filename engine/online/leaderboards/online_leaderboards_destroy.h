#pragma once
// Tearing the leaderboard uploader down (the PC online mode's destructor and a new
// registration call it): its board table, score matrix and marks are freed and its pending
// requests cancelled. Nothing happens without an uploader.

void OnlineLeaderboards_Destroy();
