#pragma once
// An SDL2 window with an OpenGL 3.3 core context. With SDL_VIDEODRIVER=offscreen it needs no
// X server (EGL + Mesa); tests and screenshots use that.
#include <string>

#include "engine/core/Action.h"

struct SDL_Window;
union SDL_Event;

class RenderWindow {
public:
    struct Settings {
        std::string Title = "Racer";
        int Width = 1280, Height = 720;  ///< pixels
        bool Fullscreen = false;  ///< desktop-sized borderless
        bool Resizable = true;
        bool Hidden = false;
        bool VSync = true;
    };
    RenderWindow() = default;
    ~RenderWindow() { Close(); }
    RenderWindow(const RenderWindow&) = delete;
    RenderWindow& operator=(const RenderWindow&) = delete;

    /// Opens the window and makes its context current. False with SDL's reason on failure.
    bool Open(const Settings& settings, std::string& error);
    void Close();
    bool IsOpen() const { return m_Window != nullptr; }
    void Swap();
    void SetFullscreen(bool fullscreen);
    bool IsFullscreen() const { return m_Fullscreen; }
    /// Resizes the window (in windowed mode; fullscreen keeps the desktop size).
    void SetSize(int width, int height);
    /// Drawable size in pixels (differs from the window size on high-density screens).
    void DrawableSize(int& width, int& height) const;
    SDL_Window* Handle() const { return m_Window; }
    void* Context() const { return m_Context; }

    /// The open window of the game (the last one opened and not closed), or nullptr. The
    /// interface back end takes its SDL window and GL context from here.
    static RenderWindow* Current() { return s_Current; }
    /// Raised by the window loop for every SDL event, before input sees it (interface
    /// back ends that need raw events subscribe here).
    static inline Action<const SDL_Event&> Events;

private:
    SDL_Window* m_Window = nullptr;
    void* m_Context = nullptr;
    bool m_Fullscreen = false;
    bool m_OwnsVideo = false;
    static inline RenderWindow* s_Current = nullptr;
};
