#include "engine/render/mode_render_world.h"

CQMode_RenderWorld::~CQMode_RenderWorld() = default;
