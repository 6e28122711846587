#pragma once
// The Windows calls the framework, game and launcher make, offered on Linux.
#include "platform/win32/controls.h"
#include "platform/win32/display_modes.h"
#include "platform/win32/files.h"
#include "platform/win32/gdi.h"
#include "platform/win32/kernel.h"
#include "platform/win32/keys.h"
#include "platform/win32/messagebox.h"
#include "platform/win32/messages.h"
#include "platform/win32/registry.h"
#include "platform/win32/types.h"
#include "platform/win32/window.h"
