#pragma once
// SDL2 drawing of the host's ImGui frames: in a window when a display exists,
// else headless on a software-rendered surface (no display needed).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <imgui.h>

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Window;
union SDL_Event;

class Renderer {
public:
    // Headless when asked, or when no display is reachable.
    static std::unique_ptr<Renderer> Create(bool headless, int width, int height, std::string& error);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    bool Headless() const { return window_ == nullptr; }
    SDL_Renderer* Sdl() const { return renderer_; }

    // Window only: hands each event to ImGui and to `onEvent`; false once the
    // window was closed.
    bool PollEvents(const std::function<void(const SDL_Event&)>& onEvent);
    // Re-uploads the font atlas after fonts were added.
    void RebuildFonts();
    // Starts an ImGui frame (the caller then calls ImGui::NewFrame).
    void BeginFrame(float deltaSeconds);
    // Draws the frame's ImGui data and shows it.
    void Present(ImDrawData* drawData);
    // The last presented frame as RGBA.
    bool WritePng(const std::filesystem::path& path);

private:
    Renderer() = default;

    SDL_Window* window_ = nullptr;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    bool sdlInit_ = false;
    bool platformInit_ = false;
    bool rendererInit_ = false;
};
