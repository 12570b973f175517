// The built-in shader programs in shader assembly, assembled when the device opens. Vertex
// programs read cWVP from c0-c3, cObjectMatrix from c4-c7 and cBoneMatrix (three registers a
// bone, one column each) from c8; each kind's other constants sit at the registers its
// descriptors give (builtin_shaders.cpp). Pixel programs read their textures from s0 upwards.

#include "display/shaders/builtin_programs.h"

namespace {

// The texts are composed from the fragments below at compile time; each fragment is one
// piece of logic that several programs run, with the registers it reads and writes given.

// Whole programs that several vertex layouts or kinds run to the letter: the position through
// cWVP with the colour and one texture set passed on;
#define POSITION_COLOUR_TEXTURE \
    "\n" \
    "vs_2_0\n" \
    "dcl_position v0\n" \
    "dcl_color v1\n" \
    "dcl_texcoord0 v2\n" \
    "m4x4 oPos, v0, c0\n" \
    "mov oD0, v1\n" \
    "mov oT0, v2\n"
// the same without texture;
#define POSITION_COLOUR \
    "\n" \
    "vs_2_0\n" \
    "dcl_position v0\n" \
    "dcl_color v1\n" \
    "m4x4 oPos, v0, c0\n" \
    "mov oD0, v1\n"
// texture s0 times the colour.
#define TEXTURE_TIMES_COLOUR \
    "\n" \
    "ps_2_0\n" \
    "dcl t0.xy\n" \
    "dcl v0\n" \
    "dcl_2d s0\n" \
    "texld r0, t0, s0\n" \
    "mul r0, r0, v0\n" \
    "mov oC0, r0\n"

// The colour in `colour` out with its alpha taken down to the object opacity: `opacity`.z
// holds one minus the opacity, so a register still zero (or set to a whole opacity) leaves the
// colour exactly as it was.
#define COLOUR_AT_OPACITY(colour, opacity) \
    "mov oD0.xyz, " colour "\n" \
    "mad oD0.w, -" colour ".w, " opacity ".z, " colour ".w\n"

// Two texture layers with the colour: s0 at t0 into r0, s1 at t1 into r1.
#define READ_TWO_LAYERS \
    "dcl t0.xy\n" \
    "dcl t1.xy\n" \
    "dcl v0\n" \
    "dcl_2d s0\n" \
    "dcl_2d s1\n" \
    "texld r0, t0, s0\n" \
    "texld r1, t1, s1\n"

// c250 = (0, 1, 3, tiny): zero, one, the registers a bone takes, and a distance floor; the
// programs copy it to r11.
#define DEF_CONSTANTS "def c250, 0, 1, 3, 0.000001\n"

// Bone `component` of the vertex: its index in `indices` times three into a0.x.
#define SELECT_BONE(indices, component) \
    "mul r10.x, " indices "." component ", r11.z\n" \
    "mova a0.x, r10.x\n"
// `source` through the selected bone's three columns into `result`.xyz (dp4 for a position,
// dp3 for a normal).
#define THROUGH_BONE(op, result, source) \
    op " " result ".x, " source ", c[a0.x + 8]\n" \
    op " " result ".y, " source ", c[a0.x + 9]\n" \
    op " " result ".z, " source ", c[a0.x + 10]\n"
#define FIRST_WEIGHTED(sum, value, weights, component) \
    "mul " sum ".xyz, " value ", " weights "." component "\n"
#define NEXT_WEIGHTED(sum, value, weights, component) \
    "mad " sum ".xyz, " value ", " weights "." component ", " sum "\n"

// The position (v0) blended by up to three of cBoneMatrix into `position`, w set to one.
#define SKIN_POSITION(weights, indices, position) \
    SELECT_BONE(indices, "x") THROUGH_BONE("dp4", "r9", "v0") FIRST_WEIGHTED(position, "r9", weights, "x") \
    SELECT_BONE(indices, "y") THROUGH_BONE("dp4", "r9", "v0") NEXT_WEIGHTED(position, "r9", weights, "y") \
    SELECT_BONE(indices, "z") THROUGH_BONE("dp4", "r9", "v0") NEXT_WEIGHTED(position, "r9", weights, "z") \
    "mov " position ".w, r11.y\n"

// The same with the normal (v1) blended alongside into `normal`.
#define SKIN_POSITION_AND_NORMAL(weights, indices, position, normal) \
    SELECT_BONE(indices, "x") \
    THROUGH_BONE("dp4", "r9", "v0") FIRST_WEIGHTED(position, "r9", weights, "x") \
    THROUGH_BONE("dp3", "r8", "v1") FIRST_WEIGHTED(normal, "r8", weights, "x") \
    SELECT_BONE(indices, "y") \
    THROUGH_BONE("dp4", "r9", "v0") NEXT_WEIGHTED(position, "r9", weights, "y") \
    THROUGH_BONE("dp3", "r8", "v1") NEXT_WEIGHTED(normal, "r8", weights, "y") \
    SELECT_BONE(indices, "z") \
    THROUGH_BONE("dp4", "r9", "v0") NEXT_WEIGHTED(position, "r9", weights, "z") \
    THROUGH_BONE("dp3", "r8", "v1") NEXT_WEIGHTED(normal, "r8", weights, "z") \
    "mov " position ".w, r11.y\n"

// `normal` through cObjectMatrix (c4-c6) into r1.xyz.
#define WORLD_NORMAL(normal) \
    "dp3 r1.x, " normal ", c4\n" \
    "dp3 r1.y, " normal ", c5\n" \
    "dp3 r1.z, " normal ", c6\n"

// The ambient and one light of each type summed into r4 for the object-space `normal` and
// `position`. The lights' ten registers in order: ambient, counts, directional direction and
// colour, point position and colour, spot position, direction, colour and shadow.
#define LIGHTS_FROM_C8 "c8", "c9", "c10", "c11", "c12", "c13", "c14", "c15", "c16", "c17"
#define LIGHTS_FROM_C188 "c188", "c189", "c190", "c191", "c192", "c193", "c194", "c195", "c196", "c197"
#define LIGHTING(normal, position, ...) LIGHTING_AT(normal, position, __VA_ARGS__)
#define LIGHTING_AT(normal, position, ambient, counts, dirDirection, dirColour, pointPosition, pointColour, \
                    spotPosition, spotDirection, spotColour, spotShadow) \
    WORLD_NORMAL(normal) \
    "nrm r2.xyz, r1\n" \
    "m4x3 r3.xyz, " position ", c4\n" \
    "mov r4, " ambient "\n" \
    "dp3 r5.x, r2, -" dirDirection "\n" \
    "max r5.x, r5.x, r11.x\n" \
    "min r5.x, r5.x, " counts ".x\n" \
    "add r6.x, r11.y, -" dirColour ".w\n" \
    "mul r5.x, r5.x, r6.x\n" \
    "mad r4.xyz, " dirColour ", r5.x, r4\n" \
    "add r6.xyz, " pointPosition ", -r3\n" \
    "dp3 r6.w, r6, r6\n" \
    "add r6.w, r6.w, r11.w\n" \
    "rsq r7.x, r6.w\n" \
    "mul r6.xyz, r6, r7.x\n" \
    "dp3 r5.y, r2, r6\n" \
    "max r5.y, r5.y, r11.x\n" \
    "rcp r7.y, r7.x\n" \
    "mad r7.y, r7.y, " pointPosition ".w, r11.y\n" \
    "rcp r7.y, r7.y\n" \
    "mul r5.y, r5.y, r7.y\n" \
    "min r5.y, r5.y, " counts ".y\n" \
    "add r6.w, r11.y, -" pointColour ".w\n" \
    "mul r5.y, r5.y, r6.w\n" \
    "mad r4.xyz, " pointColour ", r5.y, r4\n" \
    "add r8.xyz, " spotPosition ", -r3\n" \
    "dp3 r8.w, r8, r8\n" \
    "add r8.w, r8.w, r11.w\n" \
    "rsq r9.x, r8.w\n" \
    "mul r8.xyz, r8, r9.x\n" \
    "dp3 r5.z, r2, r8\n" \
    "max r5.z, r5.z, r11.x\n" \
    "dp3 r9.y, -r8, " spotDirection "\n" \
    "add r9.y, r9.y, -" spotDirection ".w\n" \
    "mul r9.y, r9.y, " spotColour ".w\n" \
    "max r9.y, r9.y, r11.x\n" \
    "min r9.y, r9.y, r11.y\n" \
    "mul r5.z, r5.z, r9.y\n" \
    "rcp r9.z, r9.x\n" \
    "mad r9.z, r9.z, " spotPosition ".w, r11.y\n" \
    "rcp r9.z, r9.z\n" \
    "mul r5.z, r5.z, r9.z\n" \
    "add r9.w, r11.y, -" spotShadow ".x\n" \
    "mul r5.z, r5.z, r9.w\n" \
    "min r5.z, r5.z, " counts ".z\n" \
    "mad r4.xyz, " spotColour ", r5.z, r4\n"

// Particles: the colour from `start` to `end` by `age` (0 to 1) into r1, and in r2.x the
// fade, rising over the first 1/fadeIn of the age and falling over the last 1/fadeOut.
#define COLOUR_BY_AGE(age, start, end, fadeIn, fadeOut) \
    "mov r1, " end "\n" \
    "add r1, r1, -" start "\n" \
    "mad r1, r1, " age ", " start "\n" \
    "mul r2.x, " age ", " fadeIn ".x\n" \
    "min r2.x, r2.x, r11.y\n" \
    "add r2.y, r11.y, -" age "\n" \
    "mul r2.y, r2.y, " fadeOut ".x\n" \
    "min r2.y, r2.y, r11.y\n" \
    "mul r2.x, r2.x, r2.y\n"
// The colour out with its alpha faded.
#define FADED_COLOUR \
    "mul r1.w, r1.w, r2.x\n" \
    "mov oD0, r1\n"

// Shadow volumes: the world position in r0 and world normal in r1 pushed away from the light
// (cLightData) by cExtrude where the face turns from it, then through cProj.
#define EXTRUDE_FROM_DIRECTION(lightData, extrude, proj) \
    "dp3 r2.x, r1, " lightData "\n" \
    "slt r2.y, r11.x, r2.x\n" \
    "mul r2.y, r2.y, " extrude ".x\n" \
    "mad r0.xyz, " lightData ", r2.y, r0\n" \
    "m4x4 oPos, r0, " proj "\n"
// Away from a point light: its unit direction in r4, the inverse distance in r5.x.
#define AWAY_FROM_POINT(lightData) \
    "add r3.xyz, r0, -" lightData "\n" \
    "dp3 r3.w, r3, r3\n" \
    "add r3.w, r3.w, r11.w\n" \
    "rsq r5.x, r3.w\n" \
    "mul r4.xyz, r3, r5.x\n" \
    "dp3 r2.x, r1, r4\n" \
    "slt r2.y, r11.x, r2.x\n"
#define EXTRUDE_FROM_POINT(lightData, extrude, proj) \
    AWAY_FROM_POINT(lightData) \
    "mul r2.y, r2.y, " extrude ".x\n" \
    "mad r0.xyz, r4, r2.y, r0\n" \
    "m4x4 oPos, r0, " proj "\n"
#define EXTRUDE_FROM_POINT_BY_DISTANCE(lightData, extrude, proj) \
    AWAY_FROM_POINT(lightData) \
    "rcp r4.w, r5.x\n" \
    "mad r2.z, r4.w, " extrude ".y, " extrude ".x\n" \
    "mul r2.y, r2.y, r2.z\n" \
    "mad r0.xyz, r4, r2.y, r0\n" \
    "m4x4 oPos, r0, " proj "\n"
#define RIGID_SHADOW_VOLUME(EXTRUDE) \
    "\nvs_2_0\n" DEF_CONSTANTS \
    "dcl_position v0\n" \
    "dcl_normal v1\n" \
    "mov r11, c250\n" \
    "m4x4 r0, v0, c4\n" WORLD_NORMAL("v1") EXTRUDE("c12", "c13", "c8")
#define SKINNED_SHADOW_VOLUME(EXTRUDE) \
    "\nvs_2_0\n" DEF_CONSTANTS \
    "dcl_position v0\n" \
    "dcl_normal v1\n" \
    "dcl_texcoord1 v2\n" \
    "dcl_texcoord2 v3\n" \
    "mov r11, c250\n" SKIN_POSITION_AND_NORMAL("v2", "v3", "r7", "r6") \
    "m4x4 r0, r7, c4\n" WORLD_NORMAL("r6") EXTRUDE("c192", "c193", "c188")

struct ProgramSource {
    const char* name;
    const char* text;
};

constexpr ProgramSource kSources[kBuiltInProgramCount] = {
    // kind 0: vertex format 0, one texture layer, at the object opacity (c8)
    {"VsTextured", "\nvs_2_0\n"
                   "dcl_position v0\n"
                   "dcl_color v1\n"
                   "dcl_texcoord0 v2\n"
                   "m4x4 oPos, v0, c0\n"
                   "mov r0, v1\n" COLOUR_AT_OPACITY("r0", "c8")
                   "mov oT0, v2\n"},
    // kind 1: vertex format 1
    {"VsColourTextured", POSITION_COLOUR_TEXTURE},
    // kinds 2 and 36: vertex format 3, 2 texture layers, at the object opacity (c8)
    {"VsTwoLayers", "\n"
                    "vs_2_0\n"
                    "dcl_position v0\n"
                    "dcl_color v1\n"
                    "dcl_texcoord0 v2\n"
                    "dcl_texcoord1 v3\n"
                    "m4x4 oPos, v0, c0\n"
                    "mov r0, v1\n" COLOUR_AT_OPACITY("r0", "c8")
                    "mov oT0, v2\n"
                    "mov oT1, v3\n"},
    // kind 3: vertex format 5, 3 texture layers, at the object opacity (c8)
    {"VsThreeLayers", "\n"
                      "vs_2_0\n"
                      "dcl_position v0\n"
                      "dcl_color v1\n"
                      "dcl_texcoord0 v2\n"
                      "dcl_texcoord1 v3\n"
                      "dcl_texcoord2 v4\n"
                      "m4x4 oPos, v0, c0\n"
                      "mov r0, v1\n" COLOUR_AT_OPACITY("r0", "c8")
                      "mov oT0, v2\n"
                      "mov oT1, v3\n"
                      "mov oT2, v4\n"},
    // kind 4: vertex format 7, 4 texture layers, at the object opacity (c8)
    {"VsFourLayers", "\n"
                     "vs_2_0\n"
                     "dcl_position v0\n"
                     "dcl_color v1\n"
                     "dcl_texcoord0 v2\n"
                     "dcl_texcoord1 v3\n"
                     "dcl_texcoord2 v4\n"
                     "dcl_texcoord3 v5\n"
                     "m4x4 oPos, v0, c0\n"
                     "mov r0, v1\n" COLOUR_AT_OPACITY("r0", "c8")
                     "mov oT0, v2\n"
                     "mov oT1, v3\n"
                     "mov oT2, v4\n"
                     "mov oT3, v5\n"},
    // kind 5: vertex format 0 in shader model 3, for the particle simulation pass
    {"VsTexturedModel3", R"asm(
vs_3_0
dcl_position v0
dcl_color v1
dcl_texcoord0 v2
dcl_position o0
dcl_color o1
dcl_texcoord0 o2
m4x4 o0, v0, c0
mov o1, v1
mov o2, v2
)asm"},
    // kind 6: vertex format 2, positions already in clip space
    {"VsTransformedTextured", R"asm(
vs_2_0
dcl_position v0
dcl_texcoord0 v1
mov oPos, v0
mov oT0, v1
)asm"},
    // kinds 7 and 8: vertex format 40, positions already in clip space
    {"VsTransformedColour", R"asm(
vs_2_0
dcl_position v0
dcl_color v1
mov oPos, v0
mov oD0, v1
)asm"},
    // kind 9: glyph vertices (position, colour, texture coordinates)
    {"VsText", POSITION_COLOUR_TEXTURE},
    // kind 11: vertex format 9, skinned by up to three of cBoneMatrix, 1 layer(s)
    {"VsSkinned1", "\nvs_2_0\n" DEF_CONSTANTS
                   "dcl_position v0\n"
                   "dcl_color v1\n"
                   "dcl_texcoord0 v2\n"
                   "dcl_texcoord1 v6\n"
                   "dcl_texcoord2 v7\n"
                   "mov r11, c250\n" SKIN_POSITION("v6", "v7", "r0")
                   "m4x4 oPos, r0, c0\n"
                   "mov oD0, v1\n"
                   "mov oT0, v2\n"},
    // kind 12: vertex format 10, skinned by up to three of cBoneMatrix, 2 layer(s)
    {"VsSkinned2", "\nvs_2_0\n" DEF_CONSTANTS
                   "dcl_position v0\n"
                   "dcl_color v1\n"
                   "dcl_texcoord0 v2\n"
                   "dcl_texcoord1 v3\n"
                   "dcl_texcoord2 v6\n"
                   "dcl_texcoord3 v7\n"
                   "mov r11, c250\n" SKIN_POSITION("v6", "v7", "r0")
                   "m4x4 oPos, r0, c0\n"
                   "mov oD0, v1\n"
                   "mov oT0, v2\n"
                   "mov oT1, v3\n"},
    // kind 13: vertex format 11, skinned by up to three of cBoneMatrix, 3 layer(s)
    {"VsSkinned3", "\nvs_2_0\n" DEF_CONSTANTS
                   "dcl_position v0\n"
                   "dcl_color v1\n"
                   "dcl_texcoord0 v2\n"
                   "dcl_texcoord1 v3\n"
                   "dcl_texcoord2 v4\n"
                   "dcl_texcoord3 v6\n"
                   "dcl_texcoord4 v7\n"
                   "mov r11, c250\n" SKIN_POSITION("v6", "v7", "r0")
                   "m4x4 oPos, r0, c0\n"
                   "mov oD0, v1\n"
                   "mov oT0, v2\n"
                   "mov oT1, v3\n"
                   "mov oT2, v4\n"},
    // kind 14: vertex format 12, skinned by up to three of cBoneMatrix, 4 layer(s)
    {"VsSkinned4", "\nvs_2_0\n" DEF_CONSTANTS
                   "dcl_position v0\n"
                   "dcl_color v1\n"
                   "dcl_texcoord0 v2\n"
                   "dcl_texcoord1 v3\n"
                   "dcl_texcoord2 v4\n"
                   "dcl_texcoord3 v5\n"
                   "dcl_texcoord4 v6\n"
                   "dcl_texcoord5 v7\n"
                   "mov r11, c250\n" SKIN_POSITION("v6", "v7", "r0")
                   "m4x4 oPos, r0, c0\n"
                   "mov oD0, v1\n"
                   "mov oT0, v2\n"
                   "mov oT1, v3\n"
                   "mov oT2, v4\n"
                   "mov oT3, v5\n"},
    // kind 15: vertex format 13; cProject c8, cObjectToView c12, cPointSize c16
    {"VsPointSprite", R"asm(
vs_2_0
def c250, 0, 1, 0, 0
dcl_position v0
dcl_color v1
m4x4 r0, v0, c12
m4x4 oPos, r0, c8
mov oD0, v1
mov oPts.x, c16.x
mov oT0, c250.x
)asm"},
    // kind 16: one camera-facing quad per particle, instanced: the corner (v0, v1) and the four
    // state words P, V, R, T (v2-v5: position and size; velocity and remaining life; turn
    // angle; total life). cProject c8, cObjectToView c12, colours c16-c17, cHalfScreenWidth
    // c19, fades c20-c21, cSizeDelta c22, cRenderScale c23, cMinCameraDistance c24,
    // cMaxSizeOnScreen c25, cFadeVelocity c27. Out: corner uv, colour, object-space corner.
    {"VsGpuParticle", R"asm(
vs_2_0
def c250, 0, 1, 0.5, 0.00277814
def c251, 6.28318531, -3.14159265, -1000, 5000
def c252, 0.01, 0.0000001, 0, 0
def c253, -0.0000015500992, -0.000021701389, 0.0026041667, 0.00026041668
def c254, -0.020833334, -0.125, 1, 0.5
dcl_position v0
dcl_texcoord0 v1
dcl_texcoord1 v2
dcl_texcoord2 v3
dcl_texcoord3 v4
dcl_texcoord4 v5
mad r0.x, v4.x, c250.w, c250.z
frc r0.x, r0.x
mad r0.x, r0.x, c251.x, c251.y
sincos r1.xy, r0.x, c253, c254
mul r2.x, v0.x, r1.x
mad r2.x, v0.y, r1.y, r2.x
mul r2.y, v0.y, r1.x
mad r2.y, -v0.x, r1.y, r2.y
mov r3.x, v5.x
add r3.x, r3.x, -v3.w
max r3.w, v5.x, c252.y
rcp r3.w, r3.w
mul r3.y, r3.x, r3.w
mov r4, c17
add r4, r4, -c16
mad r4, r4, r3.y, c16
mad r3.z, c22.x, r3.y, v2.w
mul r3.z, r3.z, c23.x
mov r6, v2
mov r6.w, c250.y
dp4 r5.x, r6, c12
dp4 r5.y, r6, c13
dp4 r5.z, r6, c14
slt r7.x, r5.z, c24.x
add r7.z, c251.z, -r5.z
mad r5.z, r7.x, r7.z, r5.z
rcp r7.y, r5.z
mul r7.w, r3.z, c8.x
mul r7.w, r7.w, c19.x
mul r7.w, r7.w, r7.y
slt r8.y, c25.x, r7.w
max r8.w, r7.w, c252.y
rcp r8.x, r8.w
mul r8.x, r8.x, c25.x
add r8.x, r8.x, -c250.y
mad r8.x, r8.y, r8.x, c250.y
mul r3.z, r3.z, r8.x
add r8.z, c25.x, -r7.w
mad r7.w, r8.y, r8.z, r7.w
mul r9.xy, r2.xy, r3.z
add r5.xy, r5.xy, r9.xy
mov r5.w, c250.y
m4x4 r10, r5, c8
mul r11.xyz, c12.xyz, r9.x
mad r11.xyz, c13.xyz, r9.y, r11.xyz
add oT2.xyz, v2.xyz, r11.xyz
mov oT2.w, c250.y
slt r0.y, r7.w, c250.y
mul r0.z, r7.w, r7.w
add r0.z, r0.z, -c250.y
mad r0.w, r0.y, r0.z, c250.y
dp3 r1.z, v3, v3
max r1.z, r1.z, c252.y
rsq r1.w, r1.z
mul r1.z, r1.z, r1.w
slt r0.y, r1.z, c27.x
mov r1.w, c252.y
max r1.w, r1.w, c27.x
rcp r1.w, r1.w
mul r1.w, r1.z, r1.w
add r1.w, r1.w, -c250.y
mad r1.w, r0.y, r1.w, c250.y
mul r0.w, r0.w, r1.w
mov r1.x, c252.x
add r1.x, r1.x, c20.x
rcp r1.x, r1.x
mul r1.x, v3.w, r1.x
mov r1.y, c252.x
add r1.y, r1.y, c21.x
rcp r1.y, r1.y
mul r1.y, r3.x, r1.y
slt r2.z, r3.x, c21.x
add r1.y, r1.y, -c250.y
mad r1.y, r2.z, r1.y, c250.y
slt r2.w, v3.w, c20.x
add r1.x, r1.x, -r1.y
mad r1.y, r2.w, r1.x, r1.y
mul r0.w, r0.w, r1.y
mul r4.w, r4.w, r0.w
slt r6.x, v3.w, c250.x
sge r6.y, c250.x, r3.z
slt r6.z, r3.x, c250.x
max r6.x, r6.x, r6.y
max r6.x, r6.x, r6.z
add r6.w, c251.w, -r10.x
mad r10.x, r6.x, r6.w, r10.x
mov oPos, r10
add r6.y, c250.y, -r6.x
mul oT1, r4, r6.y
mov oT0, v1
)asm"},
    // kind 17: stencil shadow volume, directional light (cLightData holds its direction); cProj c8, cLightData c12, cExtrude c13
    {"VsShadowVolumeRigid0", RIGID_SHADOW_VOLUME(EXTRUDE_FROM_DIRECTION)},
    // kind 18: stencil shadow volume, directional light (cLightData holds its direction); cBoneMatrix, cProj c188, cLightData c192, cExtrude c193
    {"VsShadowVolumeSkinned0", SKINNED_SHADOW_VOLUME(EXTRUDE_FROM_DIRECTION)},
    // kind 19: stencil shadow volume, point light, extruded by a fixed length; cProj c8, cLightData c12, cExtrude c13
    {"VsShadowVolumeRigid1", RIGID_SHADOW_VOLUME(EXTRUDE_FROM_POINT)},
    // kind 20: stencil shadow volume, point light, extruded by a fixed length; cBoneMatrix, cProj c188, cLightData c192, cExtrude c193
    {"VsShadowVolumeSkinned1", SKINNED_SHADOW_VOLUME(EXTRUDE_FROM_POINT)},
    // kind 21: stencil shadow volume, point light, extruded by a length that grows with the distance; cProj c8, cLightData c12, cExtrude c13
    {"VsShadowVolumeRigid2", RIGID_SHADOW_VOLUME(EXTRUDE_FROM_POINT_BY_DISTANCE)},
    // kind 22: stencil shadow volume, point light, extruded by a length that grows with the distance; cBoneMatrix, cProj c188, cLightData c192, cExtrude c193
    {"VsShadowVolumeSkinned2", SKINNED_SHADOW_VOLUME(EXTRUDE_FROM_POINT_BY_DISTANCE)},
    // kind 23: vertex format 0 lit by the ambient and one light of each type (c8-c17), at the object opacity (c18)
    {"VsLit", "\nvs_2_0\n" DEF_CONSTANTS
              "dcl_position v0\n"
              "dcl_normal v1\n"
              "dcl_color v2\n"
              "dcl_texcoord0 v3\n"
              "mov r11, c250\n"
              "m4x4 oPos, v0, c0\n" LIGHTING("v1", "v0", LIGHTS_FROM_C8)
              "mul r10, v2, r4\n" COLOUR_AT_OPACITY("r10", "c18")
              "mov oT0, v3\n"},
    // kinds 24 and 37: vertex format 3 lit (c8-c17), at the object opacity (c18)
    {"VsLitTwoLayers", "\nvs_2_0\n" DEF_CONSTANTS
                       "dcl_position v0\n"
                       "dcl_normal v1\n"
                       "dcl_color v2\n"
                       "dcl_texcoord0 v3\n"
                       "dcl_texcoord1 v4\n"
                       "mov r11, c250\n"
                       "m4x4 oPos, v0, c0\n" LIGHTING("v1", "v0", LIGHTS_FROM_C8)
                       "mul r10, v2, r4\n" COLOUR_AT_OPACITY("r10", "c18")
                       "mov oT0, v3\n"
                       "mov oT1, v4\n"},
    // kind 25: vertex format 9 skinned and lit (lights from c188)
    {"VsLitSkinned", "\nvs_2_0\n" DEF_CONSTANTS
                     "dcl_position v0\n"
                     "dcl_normal v1\n"
                     "dcl_color v2\n"
                     "dcl_texcoord0 v3\n"
                     "dcl_texcoord1 v6\n"
                     "dcl_texcoord2 v7\n"
                     "mov r11, c250\n" SKIN_POSITION_AND_NORMAL("v6", "v7", "r0", "r5")
                     "m4x4 oPos, r0, c0\n" LIGHTING("r5", "r0", LIGHTS_FROM_C188)
                     "mul oD0, v2, r4\n"
                     "mov oT0, v3\n"},
    // kind 26: format 0 with a per-instance matrix in texture sets 1-4, blended in by cInstancingInfo c18.x; lit (c8-c17)
    {"VsLitInstanced", "\nvs_2_0\n" DEF_CONSTANTS
                       "dcl_position v0\n"
                       "dcl_normal v1\n"
                       "dcl_color v2\n"
                       "dcl_texcoord0 v3\n"
                       "dcl_texcoord1 v4\n"
                       "dcl_texcoord2 v5\n"
                       "dcl_texcoord3 v6\n"
                       "dcl_texcoord4 v7\n"
                       "mov r11, c250\n"
                       "mul r0, v0.x, v4\n"
                       "mad r0, v0.y, v5, r0\n"
                       "mad r0, v0.z, v6, r0\n"
                       "add r0, r0, v7\n"
                       "add r1, r0, -v0\n"
                       "mad r0, r1, c18.x, v0\n"
                       "mul r10.xyz, v1.x, v4\n"
                       "mad r10.xyz, v1.y, v5, r10\n"
                       "mad r10.xyz, v1.z, v6, r10\n"
                       "add r10.xyz, r10, -v1\n"
                       "mad r10.xyz, r10, c18.x, v1\n"
                       "m4x4 oPos, r0, c0\n" LIGHTING("r10", "r0", LIGHTS_FROM_C8)
                       "mul oD0, v2, r4\n"
                       "mov oT0, v3\n"},
    // kind 30: centre, (corner x, corner y, age, depth) and the corner's (u, v); camera-facing quads with texture frames (c8-c38)
    {"VsFacingQuad", "\nvs_2_0\n"
                     "def c250, 0, 1, 0.5, 1\n"
                     "dcl_position v0\n"
                     "dcl_texcoord0 v1\n"
                     "dcl_texcoord1 v2\n"
                     "mov r11, c250\n"
                     "mul r0.xyz, c14, v1.x\n"
                     "mad r0.xyz, c15, v1.y, r0\n"
                     "mul r0.xyz, r0, c17.x\n"
                     "mad r0.xyz, c16, v1.w, r0\n"
                     "add r0.xyz, r0, v0\n"
                     "mov r0.w, r11.y\n"
                     "m4x4 oPos, r0, c8\n"
                     COLOUR_BY_AGE("v1.z", "c12", "c13", "c19", "c18")
                     FADED_COLOUR
                     "mul r3.x, v1.z, c21.x\n"
                     "add r3.x, r3.x, c22.x\n"
                     "frc r3.y, r3.x\n"
                     "add r3.x, r3.x, -r3.y\n"
                     "add r3.z, c20.x, -r11.y\n"
                     "min r3.x, r3.x, r3.z\n"
                     "max r3.x, r3.x, r11.x\n"
                     "mova a0.x, r3.x\n"
                     "mov r4, c[a0.x + 23]\n"
                     "mad oT0.xy, v2, r4.zwzw, r4\n"},
    // kind 31: position and (age, -); coloured point sprites (c8-c20)
    {"VsColouredPointSprite", "\nvs_2_0\n"
                              "def c250, 0, 1, 0, 0\n"
                              "dcl_position v0\n"
                              "dcl_texcoord0 v1\n"
                              "mov r11, c250\n"
                              "m4x4 r0, v0, c12\n"
                              "m4x4 oPos, r0, c8\n"
                              COLOUR_BY_AGE("v1.x", "c19", "c20", "c18", "c17")
                              FADED_COLOUR
                              "mov oPts.x, c16.x\n"
                              "mov oT0, r11.x\n"},
    // kind 32: position; the biased depth (cBias c8) to the first texture set
    {"VsShadowCaster", R"asm(
vs_2_0
dcl_position v0
m4x4 r0, v0, c0
mov oPos, r0
rcp r1.x, r0.w
mul r1.x, r0.z, r1.x
add oT0, r1.x, c8.x
)asm"},
    // kind 33: position, weights and indices; skinned caster with cBias c188
    {"VsShadowCasterSkinned", "\nvs_2_0\n" DEF_CONSTANTS
                              "dcl_position v0\n"
                              "dcl_texcoord1 v1\n"
                              "dcl_texcoord2 v2\n"
                              "mov r11, c250\n" SKIN_POSITION("v1", "v2", "r7")
                              "m4x4 r0, r7, c0\n"
                              "mov oPos, r0\n"
                              "rcp r1.x, r0.w\n"
                              "mul r1.x, r0.z, r1.x\n"
                              "add oT0, r1.x, c188.x\n"},
    // kind 34: position; the cube-map direction through transformMatrix c8
    {"VsCubeMap", R"asm(
vs_2_0
dcl_position v0
m4x4 oPos, v0, c0
m4x4 r1, v0, c8
mov oT0, r1
)asm"},
    // kind 38: vertex format 0; the vertex colour remapped between cBlackColour c8 and cWhiteColour c9
    {"VsRemappedColours", R"asm(
vs_2_0
dcl_position v0
dcl_color v1
dcl_texcoord0 v2
m4x4 oPos, v0, c0
mov r0, c9
add r0, r0, -c8
mad oD0, r0, v1, c8
mov oT0, v2
)asm"},
    // kind 39: vertex format 0 without texture
    {"VsUntextured", POSITION_COLOUR},
    // kind 41: position and colour
    {"VsUntexturedOwnLayout", POSITION_COLOUR},
    // kinds 0, 1, 5, 11, 23, 25, 26, 30 and 38: texture s0 times the colour
    {"PsTextured", TEXTURE_TIMES_COLOUR},
    // kinds 2, 12 and 24: two texture layers (s0, s1) times the colour
    {"PsTwoLayers", "\nps_2_0\n"
                    READ_TWO_LAYERS
                    "mul r0, r0, r1\n"
                    "mul r0, r0, v0\n"
                    "mov oC0, r0\n"},
    // kinds 3 and 13: three layers (s0-s2)
    {"PsThreeLayers", R"asm(
ps_2_0
dcl t0.xy
dcl t1.xy
dcl t2.xy
dcl v0
dcl_2d s0
dcl_2d s1
dcl_2d s2
texld r0, t0, s0
texld r1, t1, s1
mul r0, r0, r1
texld r2, t2, s2
mul r0, r0, r2
mul r0, r0, v0
mov oC0, r0
)asm"},
    // kinds 4 and 14: four layers (s0-s3)
    {"PsFourLayers", R"asm(
ps_2_0
dcl t0.xy
dcl t1.xy
dcl t2.xy
dcl t3.xy
dcl v0
dcl_2d s0
dcl_2d s1
dcl_2d s2
dcl_2d s3
texld r0, t0, s0
texld r1, t1, s1
mul r0, r0, r1
texld r2, t2, s2
mul r0, r0, r2
texld r3, t3, s3
mul r0, r0, r3
mul r0, r0, v0
mov oC0, r0
)asm"},
    // kind 6: texture s0 alone
    {"PsTextureOnly", R"asm(
ps_2_0
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
mov oC0, r0
)asm"},
    // kind 7: the vertex colour
    {"PsColour", R"asm(
ps_2_0
dcl v0
mov oC0, v0
)asm"},
    // kind 8: the vertex colour squared
    {"PsColourSquared", R"asm(
ps_2_0
dcl v0
mul r0, v0, v0
mov oC0, r0
)asm"},
    // kind 9: the vertex colour with the glyph texture's alpha (s0)
    {"PsGlyph", R"asm(
ps_2_0
dcl t0.xy
dcl v0
dcl_2d s0
texld r0, t0, s0
mov r1, v0
mul r1.w, v0.w, r0.w
mov oC0, r1
)asm"},
    // kind 10: col c0
    {"PsFlatColour", R"asm(
ps_2_0
mov oC0, c0
)asm"},
    // kinds 15 and 31: sprite texture s0 times the colour
    {"PsPointSprite", TEXTURE_TIMES_COLOUR},
    // kind 16: texture s0 times the colour (t1); the alpha kept at or above the ground fade's
    // top, faded linearly down to its bottom and 0 below, by the object-space height (t2.y)
    // against cGroundFadeParams c0 (top, bottom, top - bottom, its reciprocal)
    {"PsGpuParticle", R"asm(
ps_2_0
def c1, 0, 1, 0, 0
dcl t0.xy
dcl t1
dcl t2
dcl_2d s0
texld r0, t0, s0
mul r0, r0, t1
add r1.x, t2.y, -c0.x
add r1.y, t2.y, -c0.y
mul r1.z, r1.y, c0.w
cmp r1.w, r1.y, r1.z, c1.x
cmp r1.w, r1.x, c1.y, r1.w
mul r0.w, r0.w, r1.w
mov oC0, r0
)asm"},
    // kinds 17 to 22: a constant shade
    {"PsShadowVolume", R"asm(
ps_2_0
def c0, 0, 0, 0, 0.5
mov oC0, c0
)asm"},
    // kind 27: depthMap s0 shown as linear depth between cNear c0 and cFar c1 (cZNumerator c2, cZDenominator c3)
    {"PsLinearDepth", R"asm(
ps_2_0
def c31, 0, 0, 0, 1
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
add r1.x, c3.x, -r0.x
rcp r1.x, r1.x
mul r1.x, r1.x, c2.x
add r1.x, r1.x, -c0.x
mov r3, c0
add r2.x, c1.x, -r3.x
rcp r2.x, r2.x
mul r1, r1.x, r2.x
mov r1.w, c31.w
mov oC0, r1
)asm"},
    // kind 28: depthStencilMap s0 shown as grey
    {"PsDepthStencil", R"asm(
ps_2_0
def c31, 0, 0, 0, 1
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
mov r1, r0.x
mov r1.w, c31.w
mov oC0, r1
)asm"},
    // kind 29: textureMap s0, opaque
    {"PsTextureOpaque", R"asm(
ps_2_0
def c31, 0, 0, 0, 1
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
mov r0.w, c31.w
mov oC0, r0
)asm"},
    // kinds 32 and 33: the depth from the first texture set as grey
    {"PsDepth", R"asm(
ps_2_0
dcl t0
mov r0, t0
mov oC0, r0
)asm"},
    // kind 34: cubeMap s0 in the direction of the first texture set
    {"PsCubeMap", R"asm(
ps_2_0
dcl t0.xyz
dcl_cube s0
texld r0, t0, s0
mov oC0, r0
)asm"},
    // kind 35: a video frame in three planes textureY s0, textureU s1, textureV s2
    {"PsVideo", R"asm(
ps_2_0
def c0, 1.402, -0.344, -0.714, 1.772
def c1, 0.5, 1, 0, 0
dcl t0.xy
dcl_2d s0
dcl_2d s1
dcl_2d s2
texld r0, t0, s0
texld r1, t0, s1
texld r2, t0, s2
add r1.x, r1.x, -c1.x
add r2.x, r2.x, -c1.x
mad r3.x, r2.x, c0.x, r0.x
mad r3.y, r1.x, c0.y, r0.x
mad r3.y, r2.x, c0.z, r3.y
mad r3.z, r1.x, c0.w, r0.x
mov r3.w, c1.y
mov_sat r3, r3
mov oC0, r3
)asm"},
    // kinds 36 and 37: the average of two layers (s0, s1) times the colour
    {"PsTwoLayersAverage", "\nps_2_0\n"
                           "def c31, 0.5, 0, 0, 0\n"
                           READ_TWO_LAYERS
                           "add r0, r0, r1\n"
                           "mul r0, r0, c31.x\n"
                           "mul r0, r0, v0\n"
                           "mov oC0, r0\n"},
    // kind 39: the vertex colour, opaque
    {"PsOpaqueColour", R"asm(
ps_2_0
def c31, 0, 0, 0, 1
dcl v0
mov r0, v0
mov r0.w, c31.w
mov oC0, r0
)asm"},
    // kind 40: slice cSlice c0 of volumeTex s0 times the colour
    {"PsVolumeSlice", R"asm(
ps_2_0
dcl t0.xy
dcl v0
dcl_volume s0
mov r1.xy, t0
mov r1.z, c0.x
texld r0, r1, s0
mul r0, r0, v0
mov oC0, r0
)asm"},
    // kind 41: the vertex colour times its alpha
    {"PsPremultiplied", R"asm(
ps_2_0
dcl v0
mul r0, v0, v0.w
mov oC0, r0
)asm"},
};

} // namespace

const char* bdBuiltInProgramText(int program)
{
    return program >= 0 && program < kBuiltInProgramCount ? kSources[program].text : nullptr;
}

const char* bdBuiltInProgramName(int program)
{
    return program >= 0 && program < kBuiltInProgramCount ? kSources[program].name : nullptr;
}
