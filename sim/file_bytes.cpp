/*
 * Reads whole files into memory, as bytes or as text, and words the failures. ReadFileText builds
 * on ReadFileBytes, and that and CanReadFile share OpenForReading, so they report a file that does
 * not open alike.
 */
#include "file_bytes.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace zeb9::sim {

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File OpenForReading(const std::string& path, std::string& error) {
    std::error_code failure;
    // On some systems fopen opens a folder and only the read fails, so folders are caught first.
    // The error_code form does not throw; a missing path goes on to fopen.
    if (std::filesystem::is_directory(path, failure)) {
        error = path + " is a folder, not a file";
        return {nullptr, std::fclose};
    }
    // Cleared so that an older error is not reported.
    errno = 0;
    File file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (file == nullptr) error = "cannot read " + path + ": " + std::strerror(errno);
    return file;
}

}  // namespace

bool CanReadFile(const std::string& path, std::string& error) { return OpenForReading(path, error) != nullptr; }

bool ReadFileBytes(const std::string& path, std::vector<unsigned char>& bytes, std::string& error) {
    const File file = OpenForReading(path, error);
    if (file == nullptr) return false;
    bytes.clear();
    unsigned char buffer[65536];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        bytes.insert(bytes.end(), buffer, buffer + count);
    // fread returns 0 at the end and on an error alike; only ferror tells them apart.
    if (std::ferror(file.get())) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool ReadFileText(const std::string& path, std::string& text, std::string& error) {
    std::vector<unsigned char> bytes;
    if (!ReadFileBytes(path, bytes, error)) return false;
    text.assign(bytes.begin(), bytes.end());
    if (text.starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
    return true;
}

}  // namespace zeb9::sim
