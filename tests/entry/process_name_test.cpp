// The base-name and comparison rules by which the process is recognised; on Windows
// also against the C runtime's own _splitpath_s and _stricmp.
#include "entry/process_name.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "entry/app_table.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace zeb9 {
namespace {

std::string BaseName(const std::string& path) {
    char name[kPathBufferSize];
    BaseNameOf(path.c_str(), name, sizeof name);
    return name;
}

// A 259-character path: the longest the system hands over whole.
std::string LongestPath() {
    std::string path = "C:\\";
    while (path.size() < 259 - std::strlen("\\csgo.exe")) path += 'd';
    path += "\\csgo.exe";
    return path;
}

struct BaseNameCase {
    std::string path;
    std::string baseName;
};

const BaseNameCase kBaseNameCases[] = {
    {"C:\\Games\\csgo.exe", "csgo"},
    {"Z:\\work\\csgo\\hl2.exe", "hl2"},
    {"/tmp/run/League of Legends.exe", "League of Legends"},
    {"C:/Games/mixed\\sep/csgo.exe", "csgo"},
    {"C:\\Games\\csgo.x64.exe", "csgo.x64"},
    {"C:csgo.exe", "csgo"},
    {"C:", ""},
    {"", ""},
    {"csgo", "csgo"},
    {"C:\\dir.with.dots\\csgo", "csgo"},
    {"C:\\Games\\csgo.", "csgo"},
    {"C:\\Games\\.exe", ""},
    {"C:\\Games\\", ""},
    {"ab:csgo.exe", "ab:csgo"},
    {"\\\\server\\share\\BF2.exe", "BF2"},
    {LongestPath(), "csgo"},
};

TEST(ProcessName, BaseNameIsTheLastComponentWithoutItsExtension) {
    for (const BaseNameCase& c : kBaseNameCases) EXPECT_EQ(BaseName(c.path), c.baseName) << c.path;
}

TEST(ProcessName, BaseNameIsCutToTheNameBuffer) {
    char name[5];
    BaseNameOf("C:\\a\\abcdefgh.exe", name, sizeof name);
    EXPECT_STREQ(name, "abcd");
}

struct ComparisonCase {
    const char* a;
    const char* b;
    bool equal;
};

const ComparisonCase kComparisonCases[] = {
    {"csgo", "csgo", true},
    {"CSGO", "csgo", true},
    {"Csgo", "cSGO", true},
    {"league of legends", "League of Legends", true},
    {"", "", true},
    {"csgo", "csgo.x64", false},
    {"csgo", "csg", false},
    {"csgo_launcher", "csgo", false},
    // Only A to Z fold: '@' and '`', '[' and '{' differ by 0x20 too.
    {"@", "`", false},
    {"[", "{", false},
    {"\xC4", "\xE4", false},
};

TEST(ProcessName, ComparisonFoldsAsciiLettersOnly) {
    for (const ComparisonCase& c : kComparisonCases) {
        EXPECT_EQ(EqualIgnoringAsciiCase(c.a, c.b), c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
        EXPECT_EQ(EqualIgnoringAsciiCase(c.b, c.a), c.equal) << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

TEST(ProcessName, KeysMatchWholeAndInTableOrder) {
    EXPECT_EQ(MatchApp("csgo"), 27);
    EXPECT_EQ(MatchApp("CSGO"), 27);
    EXPECT_EQ(MatchApp("League of Legends"), 25);
    EXPECT_EQ(MatchApp("acad"), 1);
    EXPECT_EQ(MatchApp("None"), 0);
    EXPECT_EQ(MatchApp("csgo.x64"), 0);
    EXPECT_EQ(MatchApp(""), 0);
}

#if defined(_WIN32)

TEST(ProcessNameOnWindows, BaseNameAgreesWithSplitpath) {
    for (const BaseNameCase& c : kBaseNameCases) {
        char drive[3], directory[kPathBufferSize], name[kPathBufferSize], extension[kPathBufferSize];
        ASSERT_EQ(_splitpath_s(c.path.c_str(), drive, sizeof drive, directory, sizeof directory, name, sizeof name,
                               extension, sizeof extension),
                  0)
            << c.path;
        EXPECT_EQ(BaseName(c.path), name) << c.path;
    }
}

// Under a double-byte ANSI code page (932 here; the registration sets it through Wine's
// LANG) the C runtime splits by characters and the library by bytes. They agree unless a
// trail byte 0x5C ends a character before the name ("\x83\x5C" + "csgo.exe": the library
// sees csgo, the C runtime one name): knowing that would take asking the system for its
// code page, and the library asks it for nothing but the path.
TEST(ProcessNameOnWindows, BaseNameAgreesWithSplitpathOnDoubleByteNames) {
    const char* expected = std::getenv("ZEB9_EXPECTED_CODE_PAGE");
    if (expected == nullptr) GTEST_SKIP() << "runs where ZEB9_EXPECTED_CODE_PAGE names the code page set";
    ASSERT_EQ(GetACP(), std::strtoul(expected, nullptr, 10));
    const std::string paths[] = {
        "C:\\\x82\xA0\\csgo.exe",               // a folder of one character
        "C:\\Games\\\x82\xA0\x82\xA2.exe",      // a name of two
        "C:\\\x95\x5C\\csgo.exe",               // a trail byte 0x5C before a separator
        "C:\\\x83\x41.\x83\x41\\hl2.\x83\x41",  // a dot between characters, and in the extension
        "C:\\\x81\x40\x81\x40\\\x81\x40.exe",   // the double-byte space
    };
    for (const std::string& path : paths) {
        char drive[3], directory[kPathBufferSize], name[kPathBufferSize], extension[kPathBufferSize];
        ASSERT_EQ(_splitpath_s(path.c_str(), drive, sizeof drive, directory, sizeof directory, name, sizeof name,
                               extension, sizeof extension),
                  0)
            << path;
        EXPECT_EQ(BaseName(path), name) << path;
    }
}

TEST(ProcessNameOnWindows, ComparisonAgreesWithStricmpOnEveryPairOfBytes) {
    for (int i = 1; i < 256; ++i) {
        for (int j = 1; j < 256; ++j) {
            const char a[] = {static_cast<char>(i), 'x', '\0'};
            const char b[] = {static_cast<char>(j), 'X', '\0'};
            ASSERT_EQ(EqualIgnoringAsciiCase(a, b), _stricmp(a, b) == 0) << i << ' ' << j;
        }
    }
    for (const ComparisonCase& c : kComparisonCases) EXPECT_EQ(_stricmp(c.a, c.b) == 0, c.equal) << c.a;
}

#endif

}  // namespace
}  // namespace zeb9
