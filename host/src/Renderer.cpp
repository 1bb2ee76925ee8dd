/*
 * Create tries a real window unless headless is asked or no display is set, first with an
 * accelerated vsync renderer and then a software one. If both fail it draws into a surface of the
 * requested size instead. Flags record each SDL object and ImGui backend started, so the
 * destructor undoes exactly those, even after a failed Create. Each frame the caller polls events,
 * calls BeginFrame, builds the ImGui frame and calls Present; WritePng then reads back what was
 * presented.
 */
#include "Renderer.h"

#include <SDL.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
bool DisplayReachable() {
    // The dummy driver counts as no display even when DISPLAY or WAYLAND_DISPLAY is set.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && std::string(driver) == "dummy") return false;
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}
}  // namespace

std::unique_ptr<Renderer> Renderer::Create(bool headless, int width, int height, std::string& error) {
    std::unique_ptr<Renderer> r(new Renderer());
    r->width_ = width;
    r->height_ = height;
    if (!headless && DisplayReachable()) {
        if (SDL_Init(SDL_INIT_VIDEO) == 0) {
            r->sdlInit_ = true;
            r->window_ = SDL_CreateWindow("Melvory host", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                          SDL_WINDOW_SHOWN | SDL_WINDOW_ALLOW_HIGHDPI);
            if (r->window_ != nullptr)
                r->renderer_ = SDL_CreateRenderer(r->window_, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_ACCELERATED);
            if (r->window_ != nullptr && r->renderer_ == nullptr)
                r->renderer_ = SDL_CreateRenderer(r->window_, -1, SDL_RENDERER_SOFTWARE);
        }
        // Any failure on the windowed path ends here with the window gone; sdlInit_ may already be
        // true, and then the headless path skips a second SDL_Init.
        if (r->renderer_ == nullptr) {
            // No usable display after all: fall back to drawing off-screen.
            std::fprintf(stderr, "melvory-host: no window (%s), drawing headless\n", SDL_GetError());
            if (r->window_ != nullptr) SDL_DestroyWindow(r->window_);
            r->window_ = nullptr;
        }
    }
    if (r->renderer_ == nullptr) {
        if (!r->sdlInit_) {
            // No subsystem starts with no flags, but sdlInit_ is set, so the destructor still
            // pairs this with SDL_Quit.
            if (SDL_Init(0) != 0) {
                error = std::string("SDL could not start: ") + SDL_GetError();
                return nullptr;
            }
            r->sdlInit_ = true;
        }
        // The surface uses the same pixel format WritePng asks the windowed renderer for, so both
        // paths give the same byte layout.
        r->surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ABGR8888);
        if (r->surface_ != nullptr) r->renderer_ = SDL_CreateSoftwareRenderer(r->surface_);
        if (r->renderer_ == nullptr) {
            error = std::string("no software renderer: ") + SDL_GetError();
            return nullptr;
        }
    }
    SDL_SetRenderDrawBlendMode(r->renderer_, SDL_BLENDMODE_BLEND);
    // Without a window there is no SDL platform backend, so BeginFrame sets ImGui's display size
    // and time step itself.
    if (r->window_ != nullptr) r->platformInit_ = ImGui_ImplSDL2_InitForSDLRenderer(r->window_);
    r->rendererInit_ = ImGui_ImplSDLRenderer_Init(r->renderer_);
    if (!r->rendererInit_) {
        error = "ImGui's SDL renderer backend did not start";
        return nullptr;
    }
    return r;
}

Renderer::~Renderer() {
    // The backends shut down before the renderer they draw with is destroyed, and SDL_Quit comes
    // last.
    if (rendererInit_) ImGui_ImplSDLRenderer_Shutdown();
    if (platformInit_) ImGui_ImplSDL2_Shutdown();
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (surface_ != nullptr) SDL_FreeSurface(surface_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    if (sdlInit_) SDL_Quit();
}

bool Renderer::PollEvents(const std::function<void(const SDL_Event&)>& onEvent) {
    // Headless runs never stop from here; only the caller ends them.
    if (window_ == nullptr) return true;
    bool running = true;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        ImGui_ImplSDL2_ProcessEvent(&event);
        if (event.type == SDL_QUIT) running = false;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) running = false;
        if (onEvent) onEvent(event);
    }
    return running;
}

void Renderer::RebuildFonts() {
    ImGui_ImplSDLRenderer_DestroyFontsTexture();
    ImGui_ImplSDLRenderer_CreateFontsTexture();
}

void Renderer::BeginFrame(float deltaSeconds) {
    ImGui_ImplSDLRenderer_NewFrame();
    if (window_ != nullptr) {
        ImGui_ImplSDL2_NewFrame();
    } else {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(static_cast<float>(width_), static_cast<float>(height_));
        io.DisplayFramebufferScale = ImVec2(1, 1);
        // A zero or negative step, as on a first frame, becomes 1/60 s, because ImGui needs a
        // positive DeltaTime.
        io.DeltaTime = deltaSeconds > 0 ? deltaSeconds : 1.0f / 60.0f;
    }
}

void Renderer::Present(ImDrawData* drawData) {
    // Clearing to opaque black first keeps areas ImGui leaves empty from showing an earlier frame.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    ImGui_ImplSDLRenderer_RenderDrawData(drawData);
    SDL_RenderPresent(renderer_);
}

bool Renderer::WritePng(const std::filesystem::path& path) {
    int width = width_;
    int height = height_;
    std::vector<unsigned char> pixels;
    if (surface_ != nullptr) {
        SDL_LockSurface(surface_);
        // Rows are copied one by one because the surface pitch may be wider than width times 4; at
        // 1280 pixels each copied row is 5120 bytes, whatever the pitch.
        pixels.resize(static_cast<std::size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y)
            std::memcpy(pixels.data() + static_cast<std::size_t>(y) * width * 4,
                        static_cast<unsigned char*>(surface_->pixels) + static_cast<std::size_t>(y) * surface_->pitch,
                        static_cast<std::size_t>(width) * 4);
        SDL_UnlockSurface(surface_);
    } else {
        // A window's output size can differ from the size asked for, as on a high-DPI display, so
        // the read uses the renderer's own size.
        SDL_GetRendererOutputSize(renderer_, &width, &height);
        pixels.resize(static_cast<std::size_t>(width) * height * 4);
        if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), width * 4) != 0)
            return false;
    }
    // Frames are opaque; the alpha the blending left is not the picture's.
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    if (path.has_parent_path()) {
        std::error_code ec;
        // Errors in creating the directory are ignored; if it is missing, stbi_write_png fails and
        // false is returned.
        std::filesystem::create_directories(path.parent_path(), ec);
    }
    return stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4) != 0;
}
