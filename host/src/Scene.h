#pragma once
// A simple game-like picture behind the plugin's windows: a pitch with a ball
// and two cars during a match, a menu screen otherwise.
#include <imgui.h>

#include "GameState.h"

void DrawScene(ImDrawList* draw, ImVec2 size, GameState state, double seconds);
