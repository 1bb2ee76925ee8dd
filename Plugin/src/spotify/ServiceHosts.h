#pragma once
// Where the music service lives. Hosts may route these names elsewhere (tests
// send them to a local fake); the plugin always asks for the real addresses.
inline constexpr const char* kAccountsBaseUrl = "https://accounts.spotify.com";
inline constexpr const char* kApiBaseUrl = "https://api.spotify.com";

inline constexpr const char* kAuthorizePath = "/authorize";
inline constexpr const char* kTokenPath = "/api/token";
inline constexpr const char* kCurrentlyPlayingPath = "/v1/me/player/currently-playing";
