#pragma once
// A render world to look at, written as the game loads it: the world file (its header's
// rendering options switch the deferred pipeline on with the pre-pass, a cleared colour
// buffer and an ambient colour; one sector, running and drawn, with a room, a camera made
// active by its own action list, and render props), the reference package with the options class, the sector's package
// with the props' models (rigid boxes in a vertex format of the package), their materials and
// the materials' shaders, and the framework worlds the boot reads. Each material's pixel shader
// multiplies its colour by what it samples at stage 0 at the pixel's screen position, where the
// compose step binds the light accumulation (with no lights, the ambient colour).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct RenderPictureBox {
    std::string name;  // the node's; its model is the lower-cased name
    std::array<float, 3> min = {};
    std::array<float, 3> max = {};
    std::array<uint8_t, 3> colour = {};  // the material's red, green and blue
};

struct RenderPictureScene {
    std::string world = "Picture";
    std::array<uint8_t, 3> clearColour = {0x20, 0x40, 0xC0};
    std::array<uint8_t, 3> ambientColour = {0xC0, 0xC0, 0xC0};
    // The camera stands here looking along +z, upright.
    std::array<float, 3> eye = {0.0f, 1.0f, -8.0f};
    float fieldOfView = 1.0f;  // radians, as the camera's designer data holds it
    float nearClip = 0.5f;
    float farClip = 100.0f;
    std::vector<RenderPictureBox> boxes;
};

// A floor, a near box and a larger far box behind it to its right, overlapping it on the
// screen.
RenderPictureScene DefaultRenderPictureScene();

// The sector's package name (its file is "<name>.pc").
std::string RenderPictureSectorPackage(const RenderPictureScene& scene);

// The sector's package: the vertex format, the shaders, the materials and the models, in the
// order they must arrive. False with `error` set when a shader does not assemble.
bool RenderPictureSectorPackageBytes(const RenderPictureScene& scene, std::vector<uint8_t>* bytes, std::string* error);
// The package record name of a box's model (its node's prop names it so).
std::string RenderPictureModelName(const RenderPictureBox& box);

// Writes the world's packages and the framework's worlds into the folder (which must exist).
// False with `error` set when something could not be made or written.
bool WriteRenderPictureFiles(const RenderPictureScene& scene, const std::string& folder, std::string* error);

} // namespace test_support
