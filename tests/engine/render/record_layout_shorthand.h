#pragma once
// The short names the render tests write record offsets with: P, the pointer width the record
// layouts are computed for, and L, the layouts themselves.

#include "engine/render/render_command.h"

#include <cstdint>

namespace render_test {

constexpr uint32_t P = kPointerWidth;
using L = RecordLayout;

} // namespace render_test
