// The build's one version, in the library's file and, on Windows, in the version resources of
// the DLL and zeb9-sim.exe.
#include <gtest/gtest.h>

#include <string>

#include "platform.hpp"
#include "zeb9_library.hpp"
#include "zeb9_version.h"

#if defined(_WIN32)
#include <windows.h>

#include <vector>
#endif

namespace zeb9 {
namespace {

TEST(Version, TheLibrarysFileCarriesTheBuildsVersion) {
    const sim::Zeb9Library library(sim::Zeb9Library::PathBesideExecutable());
    ASSERT_TRUE(library.loaded()) << library.error();
    EXPECT_EQ(library.version(), ZEB9_VERSION_TEXT);
}

#if defined(_WIN32)
// What Windows itself reads of a file beside this program: the fixed numbers and the strings of
// its version resource.
void ExpectVersionResource(const std::string& fileName, DWORD fileType) {
    const std::string path = sim::platform::ExecutableDirectory() + fileName;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
    ASSERT_NE(size, 0u) << "no version resource in " << path;
    std::vector<unsigned char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    constexpr DWORD kMostSignificant = (ZEB9_VERSION_MAJOR << 16) | ZEB9_VERSION_MINOR;
    constexpr DWORD kLeastSignificant = ZEB9_VERSION_PATCH << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, kMostSignificant);
    EXPECT_EQ(fixed->dwFileVersionLS, kLeastSignificant);
    EXPECT_EQ(fixed->dwProductVersionMS, kMostSignificant);
    EXPECT_EQ(fixed->dwProductVersionLS, kLeastSignificant);
    EXPECT_EQ(fixed->dwFileType, fileType);

    const auto text = [&](const char* name) {
        char* value = nullptr;
        UINT chars = 0;
        const std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
        return VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &chars) && value != nullptr
                   ? std::string(value)
                   : std::string("(missing)");
    };
    EXPECT_EQ(text("FileVersion"), ZEB9_VERSION_TEXT);
    EXPECT_EQ(text("ProductVersion"), ZEB9_VERSION_TEXT);
    EXPECT_EQ(text("OriginalFilename"), fileName);
    EXPECT_NE(text("FileDescription"), "(missing)");
}

TEST(Version, TheDllsResourceCarriesItForWindows) { ExpectVersionResource("zeb9.dll", VFT_DLL); }

#if defined(ZEB9_TEST_SIM_RESOURCE)
TEST(Version, TheSimulatorsResourceCarriesItForWindows) { ExpectVersionResource("zeb9-sim.exe", VFT_APP); }
#endif
#endif

}  // namespace
}  // namespace zeb9
