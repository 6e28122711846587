#pragma once
// The process entry point of the game. The arguments are ignored: the game reads no command line.
#include "platform/win32/window.h"

// Starts the services, runs the launcher, opens the game window and runs the frame loop until the window is
// gone, then tears everything down in reverse order. Returns 0 on every orderly path; fatal start-up errors
// end the process with exit code 1 from inside the failing service.
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);
