#include "GameState.h"

std::optional<GameState> ParseGameState(std::string_view name) {
    if (name == "menu") return GameState::Menu;
    if (name == "match") return GameState::Match;
    if (name == "online") return GameState::OnlineMatch;
    if (name == "freeplay") return GameState::Freeplay;
    return std::nullopt;
}

const char* GameStateName(GameState state) {
    switch (state) {
        case GameState::Menu: return "menu";
        case GameState::Match: return "match";
        case GameState::OnlineMatch: return "online";
        case GameState::Freeplay: return "freeplay";
    }
    return "menu";
}

std::u16string GamePresenceText(GameState state) {
    switch (state) {
        case GameState::Menu: return u"In Main Menu";
        case GameState::Match: return u"Exhibition 2:41 [1-0]";
        case GameState::OnlineMatch: return u"Ranked Doubles 3:12 [2-2]";
        case GameState::Freeplay: return u"Freeplay";
    }
    return u"";
}

// An offline match and freeplay both count as "in game"; an online match is
// answered by its own query only, as the real game does.
bool IsInGameState(GameState state) { return state == GameState::Match || state == GameState::Freeplay; }
bool IsInOnlineGameState(GameState state) { return state == GameState::OnlineMatch; }
bool IsInFreeplayState(GameState state) { return state == GameState::Freeplay; }
