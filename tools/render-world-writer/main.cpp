// Writes a render world to look at into a folder: the world's three packages (the world file,
// its reference package, the sector's models, materials and shaders) and the framework's
// worlds the boot reads. Shown by
//   tools/run addsearchpath=FOLDER frameworkworldpath=FOLDER world=Picture worldclass=CQMode_RenderWorld
//   render-world-writer FOLDER [AMBIENT_RED AMBIENT_GREEN AMBIENT_BLUE]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/render_picture_world.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: render-world-writer FOLDER [AMBIENT_RED AMBIENT_GREEN AMBIENT_BLUE]\n");
    return 2;
}

bool ParseChannel(const char* text, uint8_t* value)
{
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || parsed > 255)
        return false;
    *value = uint8_t(parsed);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 5)
        return Usage();
    test_support::RenderPictureScene scene = test_support::DefaultRenderPictureScene();
    for (int i = 0; argc == 5 && i < 3; ++i)
        if (!ParseChannel(argv[2 + i], &scene.ambientColour[size_t(i)]))
            return Usage();
    std::error_code ignored;
    std::filesystem::create_directories(argv[1], ignored);
    std::string error;
    if (!test_support::WriteRenderPictureFiles(scene, argv[1], &error)) {
        std::fprintf(stderr, "render-world-writer: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
