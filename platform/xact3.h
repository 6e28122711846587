#pragma once
// The XACT3 calls the framework makes, over the FAudio library's XACT3 engine (FACT). Bank and settings
// files are checked by our own readers before the library sees them; docs/formats.md describes the subset
// accepted.
#include "platform/xact3/call_observer.h"
#include "platform/xact3/com.h"
#include "platform/xact3/cue.h"
#include "platform/xact3/engine.h"
#include "platform/xact3/sound_bank.h"
#include "platform/xact3/types.h"
#include "platform/xact3/wave_bank.h"
