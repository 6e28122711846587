// korvalde_texture_maker <data folder>
// Writes every procedural texture of the game from its recipe, each with its full mip chain.
#include "content/tools/TextureRecipes.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <data folder>\n", argv[0]);
        return 2;
    }
    for (const content::TextureRecipe& recipe : content::textureRecipes()) {
        const std::filesystem::path file = std::filesystem::path(argv[1]) / recipe.file;
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        if (!content::writeFile(file.string(),
                                content::writeDds(recipe.format, content::withLevels(recipe.draw())))) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], file.string().c_str());
            return 1;
        }
    }
    return 0;
}
