#pragma once
// The display output's three stock materials made by our writers: "mat_stock_stereoscopy"
// with one composition technique per output mode 0..8, and the oscillating and special-clear
// materials the output holds. The composition shaders sample the output target on stage 0
// and write, for a display 64 pixels across:
// - modes 0-4: red and blue of the target, green = cMiscData.z / 4 + mode / 16;
// - mode 6: red of the target, green = red of the depth surface on stage 1, blue = the mean
//   of header texel 0's alpha and header texel 1's blue (stage 2);
// - mode 7: as modes 0-4, but only the left half while cMiscData.w is 1, the right half
//   while it is 0;
// - mode 8: red and blue of the target times cMiscData2's x and z, green = cMiscData2.w.

#include "support/display_packages.h"

namespace test_support {

// The display size the composition shaders map the quad to.
constexpr int kStereoDisplaySize = 64;

constexpr const char* kStereoscopyMaterialName = "mat_stock_stereoscopy";
constexpr const char* kOscillatingMaterialName = "mat_stock_stereoscopy_oscillating";
constexpr const char* kSpecialClearMaterialName = "mat_stock_specialclear";

// Loads the shaders and the three materials; false (with a test failure) when one fails.
// Without `constants` the passes list none of the three constants (the shaders then read
// their registers' stored zeros).
bool LoadStereoMaterials(DisplayPackages& packages, bool constants = true);

} // namespace test_support
