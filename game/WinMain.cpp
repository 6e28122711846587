/*
 * Runs the process from service start to shutdown. The game itself runs only when the launcher
 * returns true and the window has a graphics device; the other paths skip ahead to the matching
 * teardown.
 */
#include "game/WinMain.h"
#include "framework/Graphics/Display.h"
#include "framework/Settings/SettingsStore.h"
#include "framework/Shell/DisplayError.h"
#include "framework/Shell/FrameLoop.h"
#include "framework/Shell/GameWindowSetup.h"
#include "framework/Timing/TimingSystem.h"
#include "framework/Window/Window.h"
#include "framework/Xml/ObjectFactory.h"
#include "game/Core/GameCore.h"
#include "launcher/Launcher.h"

namespace {

void runGame(Game::Window& window) {
    auto* core = new Game::GameCore(&window);
    // Windows may open the window behind others, for example after the launcher closes, so it is
    // brought forward before the loop starts.
    if (window.getHandle() && !window.isForeground())
        SetForegroundWindow(window.getHandle());
    Game::runFrameLoop(window);
    // The window still holds its listener reference: the core's destructor runs when the window is deleted.
    Game::releaseReference(core);
}

} // namespace

int WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    Game::ObjectFactory::ensureMap();
    Game::SettingsStore::create();
    if (Launcher::runLauncher()) {
        Game::TimingSystem::start();
        Game::Window* window = Game::openGameWindow();
        if (window->getDisplay()->getDevice())
            runGame(*window);
        else
            Game::showDisplayError();
        // Deleting the window also runs the core's destructor, so this comes before the timing
        // system stops.
        delete window;
        Game::TimingSystem::stop();
    }
    Game::SettingsStore::destroy();
    // Created first, freed last.
    Game::ObjectFactory::destroyMap();
    return 0;
}
