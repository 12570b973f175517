#pragma once
// Start-up and shutdown of the sound layer as the platform start-up runs them: the device,
// the voice table and the streams, and their shutdown in the reverse order.

// Device, voices, streams: 0 when the voices or the streams failed (what started is shut
// down again); a device that would not open is not a failure.
int bInitSound();
void bShutdownSound();
