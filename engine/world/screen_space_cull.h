#pragma once
// Projected-size culling of world nodes, set at engine start from the boot settings (through
// the world port): below the global share of the screen a node is culled, and between the
// inner and outer squared radii it fades with distance.

struct ScreenSpaceCull {
    float globalCull;
    float innerRadiusSquared;
    float outerRadiusSquared;
    float distanceFactor;

    // Radii are kept at 0 or above; the factor is 1 / (inner - outer) when outer > inner.
    void Set(float global, float inner, float outer);
};
ScreenSpaceCull& GetScreenSpaceCull();
