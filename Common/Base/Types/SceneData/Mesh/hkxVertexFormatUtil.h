#pragma once
// Picks a predefined vertex layout for a set of wanted channels and describes a layout class as declarations.
#include "Common/Base/Types/SceneData/Mesh/hkxVertexDescription.h"

class hkClass;

// usages holds one hkxVertexDescription::DataUsage per wanted channel (texture coordinates and colours once per
// set). Returns the chosen vertex class, with its description in descriptionOut.
const hkClass* hkxChooseVertexFormat(const hkArray<hkUint32>& usages, hkxVertexDescription& descriptionOut);

// Replaces descriptionOut's declarations with one per member of klass that serves a wanted usage; a group of four
// 8-bit members or a pair of reals makes one declaration. The stride is left alone.
void hkxFillVertexDescription(const hkClass& klass, const hkArray<hkUint32>& usages,
                              hkxVertexDescription& descriptionOut);
