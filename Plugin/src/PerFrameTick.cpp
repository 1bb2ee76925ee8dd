#include "Melvory.h"

// The tick arrives with the client.
void Melvory::PollAndUpdateOverlay() {}
