#pragma once
#include <memory>

#include "bakkesmod/sdk_export.h"
#include "bakkesmod/wrappers/CVarManagerWrapper.h"
#include "bakkesmod/wrappers/GameWrapper.h"

namespace BakkesMod::Plugin {

// First base of every plugin object. The host sets both wrappers before onLoad.
// Its members are defined here, so every plugin carries and exports them.
class PLUGINSDK_API BakkesModPlugin {
public:
    std::shared_ptr<CVarManagerWrapper> cvarManager;
    std::shared_ptr<GameWrapper> gameWrapper;

    virtual void onLoad() {}
    virtual void onUnload() {}
};

}  // namespace BakkesMod::Plugin
