/*
 * SetState raises changed_ only on a real change and PresenceDue consumes it, so presence is due
 * immediately after a change or once the interval passes; changed_ starts true.
 */
#include "Game.h"

Game::Game(GameState initial, double presenceIntervalSeconds) : state_(initial), interval_(presenceIntervalSeconds) {}

void Game::SetState(GameState state) {
    if (state_.exchange(state) != state) changed_ = true;
}

bool Game::PresenceDue(double nowSeconds) {
    if (changed_.exchange(false) || nowSeconds - lastPresence_ >= interval_) {
        lastPresence_ = nowSeconds;
        return true;
    }
    return false;
}
