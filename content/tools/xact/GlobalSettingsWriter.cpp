/*
 * Turns a settings description into the bytes of a global settings file and reports where each
 * curve landed. Everything is checked first, then written front to back: a fixed header with
 * zeroed offset fields, categories, variables, curves, names. Offsets are noted along the way and
 * patched into the header at the end. A curve's file offset doubles as its code, which sound banks
 * store to refer to it, so they need this result first.
 */
#include "content/tools/xact/ByteWriter.h"
#include "content/tools/xact/XactBanks.h"

#include <limits>
#include <stdexcept>

namespace Content::Xact {
namespace {

// 19 bytes from fileStart, seven 16-bit counts and eleven 32-bit offsets: 19 + 14 + 44 = 77.
constexpr std::size_t headerSize = 77;
constexpr std::uint8_t unlimitedInstances = 255;
constexpr std::uint8_t unityVolume = 180; // the volume byte closest to 0 dB
constexpr std::uint32_t absent = 0xFFFFFFFF;

// Throws before a byte is written, so the counts of categories, variables and curves fit their
// 16-bit fields and a curve's point count fits one byte.
void check(const GlobalSettings& settings) {
    for (const Category& category : settings.categories)
        if (category.parent != noParent && category.parent >= settings.categories.size())
            throw std::invalid_argument("category parent out of range: " + category.name);
    for (const Curve& curve : settings.curves) {
        if (curve.variable >= settings.variables.size())
            throw std::invalid_argument("curve variable out of range");
        if (curve.points.empty() || curve.points.size() > 255)
            throw std::invalid_argument("a curve has 1 to 255 points");
        // The negated test also rejects a NaN x, for which a plain >= would be false.
        for (std::size_t i = 1; i < curve.points.size(); ++i)
            if (!(curve.points[i - 1].x < curve.points[i].x))
                throw std::invalid_argument("curve points must have strictly increasing x");
    }
    if (settings.categories.size() > std::numeric_limits<std::uint16_t>::max() - 1 ||
        settings.variables.size() > std::numeric_limits<std::uint16_t>::max() - 1 ||
        settings.curves.size() > std::numeric_limits<std::uint16_t>::max())
        throw std::length_error("too many categories, variables or curves");
}

} // namespace

WrittenSettings writeGlobalSettings(const GlobalSettings& settings) {
    check(settings);
    ByteWriter out;
    out.fileStart("XGSF", 42, 3);
    out.u16(static_cast<std::uint16_t>(settings.categories.size()));
    out.u16(static_cast<std::uint16_t>(settings.variables.size()));
    out.u16(0); // blob 1 count
    out.u16(0); // blob 2 count
    out.u16(static_cast<std::uint16_t>(settings.curves.size()));
    out.u16(0); // DSP presets
    out.u16(0); // DSP parameters
    // Start of the eleven offset fields, byte 33; they stay zero until the sections' places are
    // known.
    const std::size_t offsets = out.position();
    out.zeros(11 * 4);

    const std::uint32_t categoryOffset = out.offset();
    for (const Category& category : settings.categories) {
        out.u8(unlimitedInstances);
        out.u16(0); // fade in (ms)
        out.u16(0); // fade out (ms)
        out.u8(0);  // limit behaviour: fail to play
        out.u16(category.parent);
        out.u8(unityVolume);
        out.u8(1); // visible
    }
    const std::uint32_t variableOffset = out.offset();
    for (const Variable& variable : settings.variables) {
        out.u8(variable.flags);
        out.f32(variable.initial);
        out.f32(variable.minimum);
        out.f32(variable.maximum);
    }
    const std::uint32_t curveOffset = settings.curves.empty() ? absent : out.offset();
    WrittenSettings written;
    for (const Curve& curve : settings.curves) {
        // A category takes 10 bytes, a variable 13, a curve 5 plus 9 a point. With 3 categories
        // and 5 variables the first curve lies at 77 + 30 + 65 = 172; if it has 3 points, the next
        // code is 172 + 32 = 204.
        written.curveCodes.push_back(out.offset());
        out.u16(curve.variable);
        out.u8(static_cast<std::uint8_t>(curve.points.size()));
        out.u16(static_cast<std::uint16_t>(curve.parameter));
        for (const CurvePoint& point : curve.points) {
            out.f32(point.x);
            out.f32(point.y);
            out.u8(point.shape);
        }
    }
    // Blob 1 is empty, so its offset equals that of the name index behind it.
    const std::uint32_t blob1Offset = out.offset();
    const std::uint32_t categoryNameIndexOffset = out.offset();
    out.zeros(6 * settings.categories.size()); // read past, never used
    const std::uint32_t categoryNameOffset = out.offset();
    for (const Category& category : settings.categories)
        out.text(category.name);
    const std::uint32_t blob2Offset = out.offset();
    const std::uint32_t variableNameIndexOffset = out.offset();
    out.zeros(6 * settings.variables.size());
    const std::uint32_t variableNameOffset = out.offset();
    for (const Variable& variable : settings.variables)
        out.text(variable.name);

    // The offset fields are not in file order.
    const std::uint32_t fields[] = {categoryOffset,
                                    variableOffset,
                                    blob1Offset,
                                    categoryNameIndexOffset,
                                    blob2Offset,
                                    variableNameIndexOffset,
                                    categoryNameOffset,
                                    variableNameOffset,
                                    curveOffset,
                                    absent,
                                    absent};
    // Field i lies at 33 + 4 * i, so the array must keep the header's field order; the curve
    // offset, i = 8, goes to byte 65.
    for (std::size_t i = 0; i < std::size(fields); ++i)
        out.patch32(offsets + 4 * i, fields[i]);
    static_assert(headerSize == 33 + 11 * 4);
    written.bytes = std::move(out.bytes);
    return written;
}

} // namespace Content::Xact
