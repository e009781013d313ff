/*
 * Owns one SDL window and its OpenGL context. Open starts video, sets attributes, then creates the
 * window and the context, and publishes itself in s_Current only once all of that has worked.
 * Close undoes it and also serves reopening, failed opens and the destructor.
 */
#include "engine/render/RenderWindow.h"

#include <SDL.h>

bool RenderWindow::Open(const Settings& s, std::string& error) {
    // Reopening releases the old window and context before the members are overwritten.
    Close();
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = std::string("cannot start SDL video: ") + SDL_GetError();
            return false;
        }
        // Lets Close stop video only when this object started it, so other users of SDL video keep
        // theirs.
        m_OwnsVideo = true;
    }
    // SDL applies these attributes during creation, so they must be set before SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (s.Resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (s.Hidden) flags |= SDL_WINDOW_HIDDEN;
    if (s.Fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    m_Window = SDL_CreateWindow(s.Title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, s.Width, s.Height, flags);
    if (!m_Window) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        Close();
        return false;
    }
    m_Context = SDL_GL_CreateContext(m_Window);
    if (!m_Context) {
        error = std::string("cannot create an OpenGL 3.3 core context: ") + SDL_GetError();
        Close();
        return false;
    }
    SDL_GL_MakeCurrent(m_Window, m_Context);
    SDL_GL_SetSwapInterval(s.VSync ? 1 : 0);
    m_Fullscreen = s.Fullscreen;
    s_Current = this;
    return true;
}

void RenderWindow::Close() {
    if (s_Current == this) s_Current = nullptr;
    // The context goes before its window, and video last. The resets let Close run twice.
    if (m_Context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_Context));
    if (m_Window) SDL_DestroyWindow(m_Window);
    m_Context = nullptr;
    m_Window = nullptr;
    if (m_OwnsVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    m_OwnsVideo = false;
}

void RenderWindow::Swap() {
    if (m_Window) SDL_GL_SwapWindow(m_Window);
}

void RenderWindow::SetFullscreen(bool fullscreen) {
    if (!m_Window || fullscreen == m_Fullscreen) return;
    // The flag changes only when SDL reports success (0), so a failed switch can be requested
    // again.
    if (SDL_SetWindowFullscreen(m_Window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) m_Fullscreen = fullscreen;
}

void RenderWindow::SetSize(int width, int height) {
    if (m_Window && width > 0 && height > 0) SDL_SetWindowSize(m_Window, width, height);
}

void RenderWindow::DrawableSize(int& width, int& height) const {
    width = height = 0;
    if (m_Window) SDL_GL_GetDrawableSize(m_Window, &width, &height);
}
