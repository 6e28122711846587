#pragma once
// Builds the MOPP code of a shape container: the bounding-volume tree over its children as byte code that the
// query machines walk. The caller owns the returned code's one reference.
#include "Collide/Mopp/Builder/hkpMoppBuildSettings.h"
#include "Collide/Mopp/Builder/hkpMoppChunkInfo.h"
#include "Collide/Mopp/Builder/hkpMoppMediator.h"
#include "Collide/Mopp/hkpMoppCode.h"

class hkpShapeContainer;

// Reported when the cached mediator is asked for over a container with a child that is not convex: such a child
// has no cache entry, so the build projects every child afresh instead.
inline constexpr int HK_MOPP_CACHE_NOT_CONVEX_ID = 0x4D0CCAC4;
// Reports of this id are switched off while the compile runs.
inline constexpr int HK_MOPP_COMPILE_SILENCED_ID = 0x7DD65995;

// The compile of a mediator's primitives with the settings. A chunked build's remap entries go to the front of
// remapOut when one is given.
hkpMoppCode* hkpRunMoppCompile(hkpMoppMediator* mediator, const hkpShapeContainer* container,
                               const hkpMoppBuildSettings& settings, hkArray<hkpMoppChunkInfo::RemapEntry>* remapOut);

hkpMoppCode* hkpBuildMoppCode(const hkpShapeContainer* container, const hkpMoppBuildSettings& settings,
                              hkArray<hkpMoppChunkInfo::RemapEntry>* remapOut = nullptr);
