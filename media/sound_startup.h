#pragma once
// The sound layer's start, stop and per-update stream service as the platform layer calls
// them. Until the sound layer exists these report success without doing anything.

int bInitSound();
void bShutdownSound();
void bsUpdateStreams();
// Refills the playing stream with the platform's accumulated milliseconds.
void bsRefillStream(int milliseconds);
