#pragma once
// The game behind the host: its state, and when it sets its rich presence
// (every few seconds and at every change of state).
#include <atomic>

#include "GameState.h"

class Game {
public:
    Game(GameState initial, double presenceIntervalSeconds);

    GameState State() const { return state_.load(); }
    void SetState(GameState state);

    // True once per interval, and at the first call after a change of state.
    bool PresenceDue(double nowSeconds);

private:
    std::atomic<GameState> state_;
    std::atomic<bool> changed_{true};
    double interval_;
    double lastPresence_ = 0;
};
