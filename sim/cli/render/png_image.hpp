// 8-bit RGB pictures in PNG files, through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zeb9::sim {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;  // rows top first, 3 bytes a pixel
};

// False with `error` set (the system's reason or libpng's) when it cannot.
bool WritePng(const std::string& path, const Image& image, std::string& error);
// Any PNG, converted to 8-bit RGB.
bool ReadPng(const std::string& path, Image& image, std::string& error);

}  // namespace zeb9::sim
