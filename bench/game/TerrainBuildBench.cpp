// What building a level's terrain costs on the processor: the grid's positions, frames and layer weights and its
// triangle list from 256 x 256 and 512 x 512 images already read. No display is open, so neither the image files
// nor the GPU buffers are part of the figure.
#include "game/Objects/Terrain.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// Rolling heights and four blend maps that overlap, so that every weight takes the full computation.
Game::TerrainImage terrainBenchImage(std::uint32_t edge, unsigned salt) {
    Game::TerrainImage image{edge, edge, std::vector<std::uint8_t>(static_cast<std::size_t>(edge) * edge * 4)};
    for (std::uint32_t y = 0; y < edge; ++y)
        for (std::uint32_t x = 0; x < edge; ++x)
            image.texels[(static_cast<std::size_t>(y) * edge + x) * 4 + 2] =
                static_cast<std::uint8_t>((x * (3 + salt) + y * (5 + 2 * salt)) & 0xFF);
    return image;
}

void BM_TerrainBuild(benchmark::State& state) {
    const auto edge = static_cast<std::uint32_t>(state.range(0));
    const Game::TerrainImage heightMap = terrainBenchImage(edge, 0);
    const Game::TerrainImage blends[4] = {terrainBenchImage(edge, 1), terrainBenchImage(edge, 2),
                                          terrainBenchImage(edge, 3), terrainBenchImage(edge, 4)};
    const Game::TerrainImage* const blendMaps[4] = {&blends[0], &blends[1], &blends[2], &blends[3]};
    auto* terrain = new Game::Terrain();
    for (auto _ : state) {
        const bool built = terrain->buildGrid(heightMap, blendMaps);
        std::vector<std::uint32_t> indices = Game::Terrain::gridIndices(terrain->width, terrain->height);
        benchmark::DoNotOptimize(built);
        benchmark::DoNotOptimize(indices.data());
    }
    Game::releaseReference(terrain);
}
BENCHMARK(BM_TerrainBuild)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

} // namespace
