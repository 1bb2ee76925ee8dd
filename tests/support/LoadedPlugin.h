#pragma once
// A plugin object made through the library's own entry points, with the
// host's wrappers set as a host sets them before onLoad.
#include <memory>

#include "Melvory.h"
#include "bakkesmod/plugin/bakkesmodplugin.h"

extern "C" void* getPlugin();
extern "C" void deleteMe();

struct LoadedPlugin {
    std::shared_ptr<Melvory> plugin;

    // Creates the object through getPlugin; `withGame` false leaves the game wrapper unset.
    explicit LoadedPlugin(bool withGame = true) {
        auto* holder = static_cast<std::shared_ptr<BakkesMod::Plugin::BakkesModPlugin>*>(getPlugin());
        plugin = std::static_pointer_cast<Melvory>(*holder);
        plugin->cvarManager = std::make_shared<CVarManagerWrapper>();
        if (withGame) plugin->gameWrapper = std::make_shared<GameWrapper>();
    }
    ~LoadedPlugin() { Release(); }

    // deleteMe, and drops the test's own reference.
    void Release() {
        deleteMe();
        plugin.reset();
    }
    Melvory* operator->() const { return plugin.get(); }
};
