#include "Melvory.h"

// The settings tab arrives with the overlay.
void Melvory::RenderSettings() {}
