#pragma once
#include <optional>
#include <string>
#include <string_view>

// Where the player is. The plugin sees it through the three game-state queries.
enum class GameState { Menu, Match, OnlineMatch, Freeplay };

// "menu", "match", "online", "freeplay".
std::optional<GameState> ParseGameState(std::string_view name);
const char* GameStateName(GameState state);

// The game's own rich-presence text in that state.
std::u16string GamePresenceText(GameState state);

// Answers of IsInGame, IsInOnlineGame and IsInFreeplay.
bool IsInGameState(GameState state);
bool IsInOnlineGameState(GameState state);
bool IsInFreeplayState(GameState state);
