/*
 * Writes and reads packed RGB pictures with libpng's simplified interface, on files opened by a
 * shared helper and closed when their owner goes out of scope. A failure in either direction puts
 * its reason in the error string and returns false.
 */
#include "cli/render/png_image.hpp"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zeb9::sim {

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File Open(const std::string& path, const char* mode, std::string& error) {
    // Cleared so that an earlier error is not reported as the reason for this one.
    errno = 0;
    File file(std::fopen(path.c_str(), mode), std::fclose);
    if (file == nullptr)
        error = std::string("cannot ") + (mode[0] == 'w' ? "write " : "read ") + path + ": " + std::strerror(errno);
    return file;
}

}  // namespace

bool WritePng(const std::string& path, const Image& image, std::string& error) {
    const File file = Open(path, "wb", error);
    if (file == nullptr) return false;
    png_image png{};
    // libpng checks the version, so it is set before the first call; the other fields start at
    // zero.
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGB;
    // A row stride of 0 means rows without padding, so rgb must hold width * height * 3 bytes.
    if (!png_image_write_to_stdio(&png, file.get(), 0, image.rgb.data(), 0, nullptr)) {
        error = "cannot write " + path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

bool ReadPng(const std::string& path, Image& image, std::string& error) {
    const File file = Open(path, "rb", error);
    if (file == nullptr) return false;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&png, file.get())) {
        error = path + ": " + png.message;
        return false;
    }
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it.
    png.format = PNG_FORMAT_RGB;
    image.width = png.width;
    image.height = png.height;
    image.rgb.assign(PNG_IMAGE_SIZE(png), 0);
    // By now the image already has the new size, so a failure here does not leave the caller's old
    // picture intact.
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        error = path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

}  // namespace zeb9::sim
