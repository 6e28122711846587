#include "content/tools/TrackTextureRecipes.h"

#include "tests/content/tools/TexelDifference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The track repeats its textures along its length: v (rows) on the road, u (columns) on the rail. The seam where
// a tile meets the next may differ no more than neighbouring texels inside it.
TEST(TrackTextureRecipesTest, TrackTexturesTileAlongTheTrackWithoutASeam) {
    struct Case {
        const char* name;
        content::DdsLevel (*draw)();
        bool alongRows; // the texture repeats from the last row to the first
    };
    const Case cases[] = {
        {"road diffuse", &content::drawRoadDiffuse, true},   {"road normal", &content::drawRoadNormal, true},
        {"road specular", &content::drawRoadSpecular, true}, {"rail diffuse", &content::drawRailDiffuse, false},
        {"rail normal", &content::drawRailNormal, false},    {"rail specular", &content::drawRailSpecular, false},
    };
    for (const Case& c : cases) {
        const content::DdsLevel tile = c.draw();
        ASSERT_EQ(tile.texels.size(), static_cast<std::size_t>(tile.width) * tile.height * 4) << c.name;
        const unsigned last = (c.alongRows ? tile.height : tile.width) - 1;
        const unsigned across = c.alongRows ? tile.width : tile.height;
        int inside = 0, seam = 0;
        for (unsigned i = 0; i < across; ++i) {
            for (unsigned j = 0; j < last; ++j)
                inside = std::max(inside, c.alongRows ? content::testing::texelDifference(tile, i, j, i, j + 1)
                                                      : content::testing::texelDifference(tile, j, i, j + 1, i));
            seam = std::max(seam, c.alongRows ? content::testing::texelDifference(tile, i, last, i, 0)
                                              : content::testing::texelDifference(tile, last, i, 0, i));
        }
        EXPECT_LE(seam, inside) << c.name;
    }
}

// Normal maps point out of the surface on the whole: a blue channel (z) well above its middle everywhere.
TEST(TrackTextureRecipesTest, NormalMapsFaceOutOfTheSurfaceAndTheRoadHasEdgeLines) {
    for (content::DdsLevel (*draw)() : {&content::drawRoadNormal, &content::drawRailNormal}) {
        const content::DdsLevel map = draw();
        for (std::size_t texel = 0; texel < map.texels.size(); texel += 4)
            ASSERT_GT(map.texels[texel], 160) << "blue (z) of texel " << texel / 4;
    }
    // The left edge line runs the whole length of the road at u = 0.06; next to it lies asphalt.
    const content::DdsLevel road = content::drawRoadDiffuse();
    const auto red = [&road](unsigned x, unsigned y) { return road.texels[(y * road.width + x) * 4 + 2]; };
    const unsigned line = static_cast<unsigned>(0.06f * road.width);
    for (unsigned y = 0; y < road.height; ++y) {
        ASSERT_GT(red(line, y), 200) << "row " << y;
        ASSERT_LT(red(line + 12, y), 140) << "row " << y;
    }
}

} // namespace
