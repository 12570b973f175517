#pragma once
// Shadow maps: the shapes of the three techniques (clear values, flags, target formats), the
// blur filter's pass sequence, the order in which the frame's shadow projectors claim room,
// and the atlas slots each light of a projector takes in a pool target: a 4 x 4 grid of cells
// in Morton order, claimed whole, by quarters or by single cells.

#include <cstdint>

struct SortBuffer;

// Technique flags.
constexpr uint8_t kShadowClearColour = 0x1;  // clear and resolve colour
constexpr uint8_t kShadowClearDepth = 0x2;   // clear and resolve depth
constexpr uint8_t kShadowAlwaysSet = 0x4;
constexpr uint8_t kShadowExtraTarget = 0x8;     // the pool holds the filter renderer's target
constexpr uint8_t kShadowCastersToExtra = 0x10;  // casters draw into that target

enum class ShadowTechniqueKind : uint8_t { PlainDepth, BlurredDepth, Moments };

struct ShadowTechniqueShape {
    ShadowTechniqueKind kind;
    uint32_t clearColour;
    float clearDepth;
    uint8_t flags;
    bool filterRenderer;
    // The pool targets: the display's option word, colour and depth bits.
    uint32_t targetOptions;
    int colourBits;
    int depthBits;
};

// By the options' technique value: 1 blurred depth, 2 and 4 moments (two or four float
// channels, doubled bits with high precision; the moments filter adds its renderer), anything
// else plain depth.
ShadowTechniqueShape DescribeShadowMapTechnique(int32_t technique, bool highPrecision, bool momentsFilter);

// The blur renderer's extra target: one R32F surface without depth.
constexpr uint32_t kShadowBlurTargetOptions = 0x46800;
constexpr int kShadowBlurTargetBits = 32;
// Material parameters the two filters set per draw.
constexpr uint32_t kShadowBlurParameterHash = 0xfa80d33c;
constexpr uint32_t kShadowMomentsParameterHash = 0x9a49d405;

// The blur material's passes for that many iterations, two a iteration: into the extra target
// (pass 0 first, then pass 1) and back (pass 2). Writes at most `capacity`; returns the count.
int ShadowBlurPasses(int iterations, uint8_t* out, int capacity);

// Atlas slot levels.
constexpr uint32_t kShadowSlotWhole = 0;
constexpr uint32_t kShadowSlotHalf = 1;
constexpr uint32_t kShadowSlotQuarter = 2;
constexpr uint32_t kShadowSlotNone = 3;

struct ShadowSlot {
    uint32_t level = kShadowSlotNone;
    uint32_t code = 0;
};

// The slot's cells in its target's occupancy mask (none for level 3).
uint32_t ShadowSlotCells(const ShadowSlot& slot);
// The slot's corner and side as fractions of its target (side 0 for level 3).
void ShadowSlotArea(const ShadowSlot& slot, float* x, float* y, float* side);

struct ShadowSlotRect {
    int left, top, side;
};
// The slot's rectangle in pixels of a target `width` across.
ShadowSlotRect ShadowSlotPixels(const ShadowSlot& slot, int width);

// The first free slot of the level in the occupancy mask, its cells marked; false (the slot
// left at level 3) when the level has no free slot or is level 3.
bool ClaimShadowSlot(uint32_t* occupancy, uint32_t level, ShadowSlot* slot);
// Gives the slot's cells back and makes it level 3, code 0.
void ReleaseShadowSlot(uint32_t* occupancy, ShadowSlot* slot);

// The frame's projectors in the order they claim room: keys (light count x 4) >> shift,
// sorted by the radix sort, then visited from the largest key down. `buffer` holds at least
// `count` records; `order` receives the projectors' indices. Returns the count ordered.
uint32_t OrderShadowProjectors(const uint8_t* lightCounts, const uint8_t* shifts, uint32_t count,
                               SortBuffer* buffer, uint32_t* order);
