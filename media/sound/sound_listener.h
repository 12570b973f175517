#pragma once
// The listener and the per-frame update: the listener follows the display camera or a view
// matrix it is given; every frame the positional voices are moved, attenuated or placed in
// 3D, and the 3D listener is committed.

#include "maths/maths_types.h"

// The display camera as the sound layer reads it: view matrix (world to camera), orientation
// and position. The composition root installs it; without one the camera stays at the origin
// looking down +z.
using bsCameraSource = void (*)(Matrix44* view, Matrix44* orientation, Vector3* position);
// Returns the previous source; null restores the fixed camera.
bsCameraSource bsSetCameraSource(bsCameraSource source);
// The display camera's view matrix now.
void bsGetCameraView(Matrix44* view);

// Null: follow the display camera. A view matrix: the listener takes it; its position is the
// translation of the matrix's affine inverse.
void bsSetListener(const Matrix44* view);
int bsListenerFollowsCamera();
const Matrix44& bsGetListenerViewMatrix();
const Matrix44& bsGetListenerOrientation();
const Vector3& bsGetListenerPosition();
// Resets the listener to follow the camera at the origin (start-up).
void bsResetListener();
// While the listener follows the camera: takes the camera's view, orientation and position.
void bsFollowCamera();

// Once a frame: positional voices, then the listener.
void bsUpdate();
// One deferred SetAllParameters on the 3D listener, then the commit.
void bsUpdateListener();
