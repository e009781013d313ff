#pragma once
// A script of automation commands (racer --ui-script FILE; the format is in docs/ui.md): one
// command per line, run one per frame at the start of the frame (after input), waits polled
// every frame on the game's clock. A failing command logs
//   ui-script: FILE:LINE: REASON
// at error level and ends the game with exit code 3; "quit" ends it with its code (0 by
// default). A script that runs out without "quit" leaves the game running.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/World.h"

class UiScript : public WorldSystem {
public:
    static constexpr int kSystemOrder = -900;  ///< after input, before the scene's frame
    static constexpr int kFailureExitCode = 3;

    struct Command {
        int Line = 0;
        std::string Name;
        std::vector<std::string> Args;
    };

    /// Reads and checks a whole script; false with "FILE:LINE: reason" on the first bad line.
    bool Load(const std::string& path, std::string& error);
    bool LoadText(const std::string& text, const std::string& sourceName, std::string& error);
    /// Loads `path` and adds the runner to the world.
    static bool Install(World& world, const std::string& path, std::string& error);

    void BeginFrame() override;
    bool Finished() const { return m_Next >= m_Commands.size(); }
    bool Failed() const { return m_Failed; }
    const std::vector<Command>& Commands() const { return m_Commands; }

private:
    /// Runs the command; true when it is done (a wait that holds, or an action).
    bool Run(const Command& c, std::string& error);
    void Fail(const Command& c, const std::string& reason);

    std::string m_Source;
    std::vector<Command> m_Commands;
    size_t m_Next = 0;
    double m_WaitStart = -1.0;
    bool m_Failed = false;
};
