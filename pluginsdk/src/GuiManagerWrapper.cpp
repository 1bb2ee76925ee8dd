/*
 * Font calls pass straight to the installed host services; the status and font pointer come back
 * from the host unchanged.
 */
#include "bakkesmod/wrappers/GuiManagerWrapper.h"

#include "Services.h"

std::pair<int, ImFont*> GuiManagerWrapper::LoadFont(const std::string& name, const std::string& file, int size,
                                                    ImFontConfig* config, const ImWchar* ranges) {
    return pluginsdk::Services().LoadFont(name, file, size, config, ranges);
}

ImFont* GuiManagerWrapper::GetFont(const std::string& name) { return pluginsdk::Services().GetFont(name); }
