#pragma once
#include "pluginsdk/HostServices.h"

namespace pluginsdk {
// The installed services; throws std::logic_error when no host installed any.
HostServices& Services();
}  // namespace pluginsdk
