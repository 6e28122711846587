#pragma once
// The launcher window's background picture, "Textures\Launcher.bmp".
#include "launcher/LauncherWindow.h"

namespace Launcher {

class Backdrop {
public:
    // A file that does not load leaves the backdrop empty; nothing is reported.
    explicit Backdrop(const LauncherWindow& window);
    Backdrop(const Backdrop&) = delete;
    Backdrop& operator=(const Backdrop&) = delete;
    ~Backdrop();

    // Copies the picture to the top left of the window's back DC; nothing without a picture.
    void paint(const LauncherWindow& window) const;

    HBITMAP bitmap = nullptr;
    BITMAP description{};
};

} // namespace Launcher
