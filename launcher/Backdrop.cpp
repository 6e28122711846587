#include "launcher/Backdrop.h"

namespace Launcher {

Backdrop::Backdrop(const LauncherWindow& window) {
    bitmap =
        static_cast<HBITMAP>(LoadImageA(window.module, "Textures\\Launcher.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    // A loaded picture is not followed by an error check: the last error may be left from any earlier call, and
    // a box for it would report a failure that did not happen.
    if (!bitmap)
        return;
    GetObjectA(bitmap, sizeof(description), &description);
    SetLastError(0);
}

Backdrop::~Backdrop() {
    if (bitmap)
        DeleteObject(bitmap);
}

void Backdrop::paint(const LauncherWindow& window) const {
    if (!bitmap)
        return;
    SelectObject(window.bitmapDC, bitmap);
    BitBlt(window.backDC, 0, 0, description.bmWidth, description.bmHeight, window.bitmapDC, 0, 0, SRCCOPY);
}

} // namespace Launcher
