#pragma once
// A test data folder whose Shaders/ is a folder of links to the built shaders, so that a test can take one file
// away or replace it with a container that lacks a constant.
#include "platform/d3d9/shader_container.h"
#include "support/TemporaryFolder.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace Game::Testing {

inline void unlinkShaderFolder(const std::string& dataFolder) {
    const std::filesystem::path shaders = std::filesystem::path(dataFolder) / "Shaders";
    const std::filesystem::path built = std::filesystem::read_symlink(shaders);
    std::filesystem::remove(shaders);
    std::filesystem::create_directory(shaders);
    for (const auto& entry : std::filesystem::directory_iterator(built))
        std::filesystem::create_symlink(entry.path(), shaders / entry.path().filename());
}

// Rewrites the shader file without the named constant.
inline void dropShaderConstant(const std::string& dataFolder, const std::string& file, const std::string& constant) {
    const std::filesystem::path path = std::filesystem::path(dataFolder) / "Shaders" / file;
    const std::string bytes = testing_support::readFile(std::filesystem::canonical(path).string());
    auto container =
        platform::d3d9::parseShaderContainer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    ASSERT_TRUE(container.has_value()) << file;
    std::erase_if(container->constants, [&](const auto& record) { return record.name == constant; });
    const std::vector<unsigned char> written = platform::d3d9::writeShaderContainer(*container);
    std::filesystem::remove(path);
    testing_support::writeFile(path.string(), std::string(written.begin(), written.end()));
}

} // namespace Game::Testing
