/*
 * Chooses one of a fixed set of vertex classes for the wanted channels and lists where those
 * channels lie in it. Both functions reduce the request to the same tally of colours, texture
 * coordinates and a union of bits. The choice compares the tally with thresholds; the description
 * then walks the reflected members of the class and tells a channel by its member name. The chosen
 * class may have more channels than were asked for, and the description leaves the surplus out.
 */
#include "Common/Base/Types/SceneData/Mesh/hkxVertexFormatUtil.h"

#include "Common/Base/Container/String/hkString.h"
#include "Common/Base/Reflection/Catalogue/hkSceneDataClasses.h"

#include <cstring>

namespace {

struct VertexFormatRequest {
    int texCoords = 0; // requested entries with the texture-coordinate bit
    int colors = 0;    // requested entries with the colour bit
    hkUint32 all = 0;  // union of the requested bits
};

// An entry with several bits counts for each of them. Usages 1, 4, 32 and 32 give two texture
// coordinates, no colour and the union 37.
VertexFormatRequest vertexFormatRequest(const hkArray<hkUint32>& usages) {
    VertexFormatRequest request;
    for (hkUint32 usage : usages) {
        request.texCoords += (usage & hkxVertexDescription::HKX_DU_TEXCOORD) != 0;
        request.colors += (usage & hkxVertexDescription::HKX_DU_COLOR) != 0;
        request.all |= usage;
    }
    return request;
}

bool vertexFormatBeginsWith(const char* name, const char* prefix) {
    return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

} // namespace

// Only blend weights, tangents and the two counts decide; normals, binormals and blend indices do
// not. In each chain the first match wins, so the order of the tests matters, and the last class
// takes any larger request. One colour with two texture coordinates and neither weights nor
// tangents fails the first two tests of the last chain and gets hkxVertexP4N4C1T6Class.
const hkClass* hkxChooseVertexFormat(const hkArray<hkUint32>& usages, hkxVertexDescription& descriptionOut) {
    const VertexFormatRequest r = vertexFormatRequest(usages);
    const bool weights = (r.all & hkxVertexDescription::HKX_DU_BLENDWEIGHTS) != 0;
    const bool tangents = (r.all & hkxVertexDescription::HKX_DU_TANGENT) != 0;
    const int c = r.colors;
    const int t = r.texCoords;
    const hkClass* klass;
    if (weights && tangents) {
        // With no colour and four texture coordinates the first two tests fail and the third is
        // taken, although it also serves requests with colours.
        if (c > 0 && t < 3)
            klass = &hkxVertexP4N4T4B4W4I4C1T4Class;
        else if (c == 0 && t < 4)
            klass = &hkxVertexP4N4T4B4W4I4T6Class;
        else if (t < 5)
            klass = &hkxVertexP4N4T4B4W4I4C1T8Class;
        else
            klass = &hkxVertexP4N4T4B4W4I4C1T12Class;
    } else if (weights) {
        // This chain has two steps for requests without colours: up to one texture coordinate,
        // then two or three.
        if (c > 0 && t < 3)
            klass = &hkxVertexP4N4W4I4C1T4Class;
        else if (c == 0 && t < 2)
            klass = &hkxVertexP4N4W4I4T2Class;
        else if (c == 0 && t < 4)
            klass = &hkxVertexP4N4W4I4T6Class;
        else if (t < 5)
            klass = &hkxVertexP4N4W4I4C1T8Class;
        else
            klass = &hkxVertexP4N4W4I4C1T12Class;
    } else if (tangents) {
        if (c > 0 && t < 2)
            klass = &hkxVertexP4N4T4B4C1T2Class;
        else if (c == 0 && t < 3)
            klass = &hkxVertexP4N4T4B4T4Class;
        else if (t < 4)
            klass = &hkxVertexP4N4T4B4C1T6Class;
        else
            klass = &hkxVertexP4N4T4B4C1T10Class;
    } else {
        // The thresholds are the same as in the tangent chain above.
        if (c > 0 && t < 2)
            klass = &hkxVertexP4N4C1T2Class;
        else if (c == 0 && t < 3)
            klass = &hkxVertexP4N4T4Class;
        else if (t < 4)
            klass = &hkxVertexP4N4C1T6Class;
        else
            klass = &hkxVertexP4N4C1T10Class;
    }
    hkxFillVertexDescription(*klass, usages, descriptionOut);
    return klass;
}

// Declarations come out in member order, not in the order of the request.
void hkxFillVertexDescription(const hkClass& klass, const hkArray<hkUint32>& usages,
                              hkxVertexDescription& descriptionOut) {
    const VertexFormatRequest r = vertexFormatRequest(usages);
    descriptionOut.decls.clear();
    int colorsSeen = 0;
    int texCoordsSeen = 0;
    const int numMembers = klass.getNumMembers();
    for (int i = 0; i < numMembers; ++i) {
        const hkClassMember& member = klass.getMember(i);
        const char* name = member.getName();
        // The word is looked for anywhere in the name, so numbered padding members are passed over
        // too.
        if (std::strstr(name, "padding"))
            continue;

        hkUint32 usage = hkxVertexDescription::HKX_DU_NONE;
        if (hkStrCmp(name, "position") == 0) {
            usage = hkxVertexDescription::HKX_DU_POSITION;
        } else if (hkStrCmp(name, "normal") == 0) {
            usage = hkxVertexDescription::HKX_DU_NORMAL;
        } else if (hkStrCmp(name, "tangent") == 0) {
            usage = hkxVertexDescription::HKX_DU_TANGENT;
        } else if (hkStrCmp(name, "binormal") == 0) {
            usage = hkxVertexDescription::HKX_DU_BINORMAL;
        } else if (vertexFormatBeginsWith(name, "diffuse")) {
            // Colour members are counted as they come, and those beyond the requested number are
            // dropped: with one colour asked for, the second is skipped.
            if (++colorsSeen > r.colors)
                continue;
            // From here on short prefixes decide, so the full names have to be tested first.
            usage = hkxVertexDescription::HKX_DU_COLOR;
        } else if (vertexFormatBeginsWith(name, "w")) {
            usage = hkxVertexDescription::HKX_DU_BLENDWEIGHTS;
        } else if (vertexFormatBeginsWith(name, "i")) {
            usage = hkxVertexDescription::HKX_DU_BLENDINDICES;
        } else if (vertexFormatBeginsWith(name, "u")) {
            if (++texCoordsSeen > r.texCoords)
                continue;
            usage = hkxVertexDescription::HKX_DU_TEXCOORD;
        }
        // An unrecognised name still has usage 0 and drops out here, as does a channel that was
        // not asked for.
        if ((usage & r.all) == 0)
            continue;

        hkUint16 type = hkxVertexDescription::HKX_DT_NONE;
        switch (member.getType()) {
        case hkClassMember::TYPE_UINT8:
            // Four bytes in one declaration: the three that follow go with this one, as far as the class has them.
            type = hkxVertexDescription::HKX_DT_UINT8;
            // The loop's own increment then moves past the group: from 4, i becomes 7 and the next
            // member is 8. With 10 members and i at 8, it stops at 9, the last one.
            i = i + 3 < numMembers ? i + 3 : numMembers - 1;
            break;
        case hkClassMember::TYPE_UINT32:
            type = hkxVertexDescription::HKX_DT_UINT32;
            break;
        case hkClassMember::TYPE_REAL:
            // A real stands for a pair, and the member after it is consumed as the second half
            // without a look at its name or type.
            type = hkxVertexDescription::HKX_DT_FLOAT2;
            if (i + 1 < numMembers)
                ++i;
            break;
        case hkClassMember::TYPE_VECTOR4:
            type = hkxVertexDescription::HKX_DT_FLOAT4;
            break;
        default:
            break;
        }
        // Although i may have moved on, member still refers to the first of the group, so the
        // offset is where the whole channel begins.
        descriptionOut.decls.pushBack({static_cast<hkUint32>(member.getOffset()), type, static_cast<hkUint16>(usage)});
    }
}
