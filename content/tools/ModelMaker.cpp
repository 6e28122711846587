// korvalde_model_maker <output folder>
// Writes the scenery models ("XBLOBV02") and their textures (DDS with their mip chains) from the recipes.
#include "content/tools/ModelRecipes.h"

#include <cstdio>
#include <filesystem>
#include <string>

// Stops at the first file that can't be written and leaves the earlier ones in place. Returns 2
// for wrong arguments and 1 for a failed write.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvalde_model_maker <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    // Creates missing parents too and accepts a folder that already exists.
    std::filesystem::create_directories(folder);
    for (const content::ModelRecipe& recipe : content::modelRecipes())
        if (!content::writeFile(folder + "/" + recipe.file, content::writeMesh(recipe.build()))) {
            std::fprintf(stderr, "korvalde_model_maker: cannot write %s\n", recipe.file);
            return 1;
        }
    // Recipes draw only the largest level; withLevels adds the rest, so a 128 x 128 picture gets
    // eight.
    for (const content::ModelTextureRecipe& recipe : content::modelTextureRecipes())
        if (!content::writeFile(folder + "/" + recipe.file,
                                content::writeDds(recipe.format, content::withLevels(recipe.draw())))) {
            std::fprintf(stderr, "korvalde_model_maker: cannot write %s\n", recipe.file);
            return 1;
        }
    return 0;
}
