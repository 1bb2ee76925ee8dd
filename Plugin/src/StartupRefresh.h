#pragma once
class SpotifyAPI;

// At load: asks for a token refresh (with no follow-up) when the stored expiry
// is unset or not in the future. The access token itself is not looked at.
void RefreshExpiredTokenAtStart(SpotifyAPI& client);
