#include "engine/animation/render_pass.h"

int g_renderPassMode = 0;
int g_perPassSelection = 0;
int g_reflectionPassDrawing = 0;
