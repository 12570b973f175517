#pragma once
// The sample front end's source (docs/content.md gives its statements): the sample's format,
// then tones, noise bursts and silences played one after another, each with its length and
// an attack and release envelope; compiled into the SAMP record the package writer takes from
// a folder (".samp" files). The sound-writer tool's "sample" command is its front end.

#include "support/content_source.h"
#include "support/sound_writer.h"

#include <string>
#include <vector>

namespace test_support {

// The longest sample a source makes, in seconds.
constexpr double kSourceSampleSeconds = 30.0;

bool CompileSampleSource(const std::string& path, const std::vector<SourceLine>& lines, StoredSample* out,
                         std::string* error);

// Command line: "input.sample output.samp".
int RunSampleSourceWriter(const std::vector<std::string>& args, std::string* error);

} // namespace test_support
