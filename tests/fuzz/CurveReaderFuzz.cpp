// Curve files: parsing, the nesting guard and the curve reader, then evaluation inside, at and beyond the
// keys with every loop rule the file chose.
#include "XmlNestingOracle.h"
#include "framework/Curves/CurveReader.h"
#include "framework/Xml/XmlFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <tinyxml.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Game::Testing::checkNestingCount(text);

    TiXmlDocument document;
    Game::parseXmlText(text, document);
    const Game::Curve curve = Game::readCurve(document);
    if (!std::is_sorted(curve.keys.begin(), curve.keys.end(),
                        [](const Game::CurveKey& a, const Game::CurveKey& b) { return a.position < b.position; }))
        __builtin_trap();

    constexpr float infinity = std::numeric_limits<float>::infinity();
    volatile float sink = 0.0f;
    for (float x :
         {0.0f, -0.5f, 0.5f, 1.5f, -1e30f, 1e30f, infinity, -infinity, std::numeric_limits<float>::quiet_NaN()})
        sink = sink + curve.evaluate(x);
    for (const Game::CurveKey& key : curve.keys)
        sink = sink + curve.evaluate(key.position) + curve.evaluate(key.position - 1.0f) +
               curve.evaluate(key.position + 7.25f);
    return 0;
}
