#pragma once
// Stencil shadow volumes of actors and of the rigid meshes on their nodes. While the stencil
// switch of actor_draw.h is on, the actor drawing draws each object's precomputed volume
// instead of the object: the vertex shader pushes the faces that turn from the shadow light
// away by the extrusion, the front and back faces count up and down from 128 in the stencil
// buffer, and a full-screen quad of the shadow colour darkens every pixel left off 128.
//
// The pass's four steps fill the stencil slots of the actor drawing's call table. Each step
// undoes only what the steps before it did, so a display without a stencil buffer, a second
// prepare or an end without a darken leave the render states as they found them.

#include <cstdint>

#include "maths/maths_types.h"

struct Actor;
struct ActorDrawRequest;
struct ActorMeshPart;
struct ActorNode;
struct DeviceLight;

// Shader kinds of the volumes by the light's kind (directional, point, spot).
constexpr int kShadowShaderActorDirectional = 18;
constexpr int kShadowShaderActorPoint = 20;
constexpr int kShadowShaderActorSpot = 22;
constexpr int kShadowShaderRigidDirectional = 17;
constexpr int kShadowShaderRigidPoint = 19;
constexpr int kShadowShaderRigidSpot = 21;
// The stencil value every pixel starts from; pixels that end elsewhere lie in shadow.
constexpr int kShadowStencilClear = 128;
// The darkening quad's depth (2D).
constexpr float kShadowQuadDepth = 0.1f;
constexpr float kDefaultShadowExtrusionX = 8000.0f;
constexpr float kDefaultShadowExtrusionY = 0.0f;

// The pass: clears the stencil to 128 and sets the counting states; 0 without a stencil buffer
// (nothing done).
int bBeginStencilShadowPass();
// The states the volumes are drawn with (colour writes off, depth compare 4); once per pass.
void bPrepareShadowVolumes();
// Darkens the pixels whose stencil left 128 with the shadow colour at `alpha` (0..127, 127 and
// above full); 0 without a begun pass on a stencil buffer.
int bDarkenShadowedPixels(int alpha);
// Restores what the begin (and a prepare not followed by a darken) pushed.
void bEndStencilShadowPass();
// Whether the begin step found a stencil buffer and the pass is open.
int bStencilShadowPassBegun();

void bSetShadowExtrusionX(float value);
void bSetShadowExtrusionY(float value);
void bGetShadowExtrusion(float out[2]);
// Channels 0..127; (0, 0, 0) from start-up.
void bSetShadowColour(int red, int green, int blue);
void bGetShadowColour(int* red, int* green, int* blue);
// The darkening quad's device colour: each channel and the alpha v gives 2v below 127, else 255.
uint32_t bShadowQuadColour(int alpha);

// The light the volumes run from (the shadow light, else the first enabled light) and its
// vector for cLightData: directional, the unit vector towards the light with w 0; point, the
// position with its own w; spot, the unit direction. Null (out untouched) when there is no
// light or its kind has no volume.
const DeviceLight* bShadowLightVector(Vector4* out);

// Draw the volume of the actor's first level-of-detail skinned part, or of a rigid part on one
// of its nodes, while the pass is begun. 1 when drawn.
int bDrawActorShadowVolume(Actor* actor, ActorDrawRequest* request);
int bDrawNodeMeshShadowVolume(ActorMeshPart* part, Actor* actor, ActorNode* node, ActorDrawRequest* request);

// Start-up state: a pass left on is ended, the shadow colour is (0, 0, 0) and the extrusion
// (8000, 0).
void bResetStencilShadowState();

// Puts the four steps into the actor drawing's call table and the two volume draws into the
// mesh drawing's hooks, and watches the present for a pass left open (ended there with a
// warning); the removal puts the defaults back. 1 when this call started the watch, 0 when it
// was on already.
int bInstallStencilShadowSteps();
void bRemoveStencilShadowSteps();
