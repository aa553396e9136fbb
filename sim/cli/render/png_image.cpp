/*
 * Converts between PNG files and an Image's packed RGB bytes, three per pixel with no row padding.
 * The stb libraries encode and decode in memory only, while the code here moves the bytes to and
 * from disk. Both directions report failure by returning false.
 */
#include "cli/render/png_image.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "file_bytes.hpp"

// The PNG halves of the single-file image libraries, compiled here alone; files are read and
// written by this program, so that errors carry the system's reason.
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace zeb9::sim {

namespace {

void Append(void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(context);
    const auto* begin = static_cast<const unsigned char*>(data);
    bytes->insert(bytes->end(), begin, begin + size);
}

}  // namespace

bool WritePng(const std::string& path, const Image& image, std::string& error) {
    std::vector<unsigned char> bytes;
    const int width = static_cast<int>(image.width);
    // The image must hold width * height * 3 bytes, since stb gets no buffer length to check; a
    // width of 2 gives a stride of 6.
    if (stbi_write_png_to_func(Append, &bytes, width, static_cast<int>(image.height), 3, image.rgb.data(), width * 3) ==
        0) {
        error = "cannot write " + path + ": the picture cannot be encoded";
        return false;
    }
    // Cleared so that the message below cannot carry an error left by an earlier call.
    errno = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    // Flushing brings out errors on buffered bytes while they can still be reported; the deleter
    // drops the result of fclose.
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
        std::fflush(file.get()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool ReadPng(const std::string& path, Image& image, std::string& error) {
    std::vector<unsigned char> bytes;
    if (!ReadFileBytes(path, bytes, error)) return false;
    int width = 0;
    int height = 0;
    int channels = 0;
    // stb takes the length as an int, so larger files become null and fail below. The final 3
    // forces RGB output, whatever the file's own count in channels.
    const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        bytes.size() > 0x7FFFFFFF
            ? nullptr
            : stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 3),
        stbi_image_free);
    if (pixels == nullptr) {
        error = path + ": not a PNG picture this program reads";
        return false;
    }
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.rgb.assign(pixels.get(),
                     pixels.get() + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    return true;
}

}  // namespace zeb9::sim
