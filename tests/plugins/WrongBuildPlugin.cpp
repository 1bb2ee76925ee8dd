// A library that looks like a plugin but was built for another host API.
#include "bakkesmod/plugin/PluginExport.h"

namespace {
void* Create() { return nullptr; }
void Destroy() {}
}  // namespace

extern "C" __attribute__((visibility("default"))) const PluginExportRecord exports = {
    kPluginSdkApiBuild - 1, 0, __FILE__, "WrongBuild", "WrongBuild", "0.0.1", 1, 0, &Create, &Destroy,
};
