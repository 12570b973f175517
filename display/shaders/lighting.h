#pragma once
// The lighting constants: the ambient colour, the light counts and one slot per light of each
// type, filled from the active lights. The lights belong to the actor library above the
// display, which hands them over through a light source it installs.

#include "display/shaders/shader.h"

#include <cstdint>

constexpr int32_t kLightDirectional = 1;
constexpr int32_t kLightPoint = 2;
constexpr int32_t kLightSpot = 3;
// Colour channels are 7-bit: 127 is full.
constexpr float kLightChannelFull = 127.0f;
// The falloff of a spot light whose cone values do not rise.
constexpr float kSpotFalloffLimit = 1000.0f;

struct bdLight {
    int32_t type;
    int32_t red, green, blue;
    float position[3];
    float direction[4];
    float attenuation;
    float cone[2];
};

struct bdLightSource {
    // The active lights in order: null asks for the first; null answers that none is left.
    const bdLight* (*next)(const bdLight* previous);
    void (*ambient)(int* red, int* green, int* blue);
};

// Null: no lights and a black ambient.
void bdSetLightSource(const bdLightSource* source);
// The light that casts the current shadow: its slots carry shadow 1.
void bdSetShadowingLight(const bdLight* light);

void bdSetLightingConstants(bdShader* shader);
