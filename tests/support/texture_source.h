#pragma once
// The texture and font front ends' sources (docs/content.md gives their statements), compiled
// into the TEXR and FONT records the package writer takes from a folder (".texr" and ".font"
// files). The texture-writer tool is their command-line front end.

#include "support/content_source.h"
#include "support/package_writer.h"

#include <string>
#include <vector>

namespace test_support {

// The largest side of a texture or a glyph sheet the front ends write.
constexpr uint32_t kSourceTextureSide = 2048;

// A texture source: "size w h", then "fill", "rect" and "row" statements painting its texels
// in order; an A8R8G8B8 texture of one level. False with a "file:line: reason" `error`.
bool CompileTextureSource(const std::string& path, const std::vector<SourceLine>& lines, StoredTexture* out,
                          std::string* error);
// A font source: glyphs drawn as rows of '.' and 'X' under "glyph" statements, laid out on a
// sheet texture; a searched font of the glyphs in code order.
bool CompileFontSource(const std::string& path, const std::vector<SourceLine>& lines, StoredFont* out,
                       std::string* error);

// Command line: "texture input.texture output.texr" or "font input.font output.font".
int RunTextureWriter(const std::vector<std::string>& args, std::string* error);

} // namespace test_support
