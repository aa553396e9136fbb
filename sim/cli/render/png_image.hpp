// 8-bit RGB pictures in PNG files, through the stb single-file image libraries, which build
// for Linux and MinGW alike, so that both builds draw the same files.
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

// False with `error` set (the system's reason where it has one) when it cannot.
bool WritePng(const std::string& path, const Image& image, std::string& error);
// Any PNG, converted to 8-bit RGB.
bool ReadPng(const std::string& path, Image& image, std::string& error);

}  // namespace zeb9::sim
