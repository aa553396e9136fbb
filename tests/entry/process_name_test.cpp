// The base-name and comparison rules by which the process is recognised; on Windows
// also against the C runtime's own _splitpath_s and _stricmp.
#include "entry/process_name.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "entry/app_table.hpp"
#include "platform/executable_path.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace zeb9 {
namespace {

// Every byte a character, as in a single-byte code page.
bool NoDoubleByte(unsigned char) noexcept { return false; }

// The first bytes of double-byte characters in code page 932, standing in for the system's test.
bool BeginsDoubleByteIn932(unsigned char byte) noexcept {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::string BaseName(const std::string& path, DoubleByteTest beginsDoubleByte = NoDoubleByte) {
    char name[kPathBufferSize];
    BaseNameOf(path.c_str(), name, sizeof name, beginsDoubleByte);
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
    BaseNameOf("C:\\a\\abcdefgh.exe", name, sizeof name, NoDoubleByte);
    EXPECT_STREQ(name, "abcd");
}

// Paths with bytes that begin double-byte characters in code page 932, and their base names
// there and in a single-byte code page, where each byte is a character of its own.
struct CodePageCase {
    std::string path;
    std::string singleByteName;
    std::string doubleByteName;
};

const CodePageCase kCodePageCases[] = {
    // A second byte 0x5C ends no folder: 0x95 0x5C is one character before the name.
    {"C:\\\x95\x5C"
     "csgo.exe",
     "csgo",
     "\x95\x5C"
     "csgo"},
    {"C:\\\x83\x5C"
     "csgo.exe",
     "csgo",
     "\x83\x5C"
     "csgo"},
    // ... and a separator after it still is one.
    {"C:\\Games\\\x95\x5C\\csgo.exe", "csgo", "csgo"},
    {"C:\\\x95\x5C\x5C"
     "csgo.exe",
     "csgo", "csgo"},
    {"C:\\a\\\x95\x5C", "", "\x95\x5C"},
    {"C:\\\x82\xA0\\csgo.exe", "csgo", "csgo"},
    {"C:\\Games\\\x82\xA0\x82\xA2.exe", "\x82\xA0\x82\xA2", "\x82\xA0\x82\xA2"},
    {"C:\\\x83\x41.\x83\x41\\hl2.\x83\x41", "hl2", "hl2"},
    {"C:\\\x81\x40\x81\x40\\\x81\x40.exe", "\x81\x40", "\x81\x40"},
    // A first byte at the end is a character of its own.
    {"C:\\a\\b\x95", "b\x95", "b\x95"},
};

TEST(ProcessName, SecondBytesOfDoubleByteCharactersAreNeitherSeparatorsNorDots) {
    for (const CodePageCase& c : kCodePageCases) {
        EXPECT_EQ(BaseName(c.path, NoDoubleByte), c.singleByteName) << c.path;
        EXPECT_EQ(BaseName(c.path, BeginsDoubleByteIn932), c.doubleByteName) << c.path;
    }
    // Any byte after a first byte is its second, a dot too, as the C runtime's splitting takes
    // it (Wine's looks for the dot byte by byte).
    EXPECT_EQ(BaseName("C:\\a\\b\x95.exe", BeginsDoubleByteIn932), "b\x95.exe");
}

#if !defined(_WIN32)
// A Linux path is bytes: it splits at every separator, as before.
TEST(ProcessName, LinuxPathsHaveNoDoubleByteCharacters) {
    for (int byte = 0; byte < 256; ++byte) {
        EXPECT_FALSE(platform::BeginsDoubleByteCharacter(static_cast<unsigned char>(byte))) << byte;
    }
}
#endif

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

// The library splits by the characters of the ANSI code page, as the C runtime does: under
// code page 932 (the registration sets it through Wine's LANG) and under the single-byte one of
// the default run.
TEST(ProcessNameOnWindows, BaseNameFollowsTheAnsiCodePageAsSplitpathDoes) {
    if (const char* expected = std::getenv("ZEB9_EXPECTED_CODE_PAGE")) {
        ASSERT_EQ(GetACP(), std::strtoul(expected, nullptr, 10));
    }
    const bool doubleByte = GetACP() == 932;
    if (!doubleByte) {
        for (int byte = 0; byte < 256; ++byte) {
            if (IsDBCSLeadByte(static_cast<BYTE>(byte))) GTEST_SKIP() << "a double-byte code page other than 932";
        }
    }
    for (const CodePageCase& c : kCodePageCases) {
        char name[kPathBufferSize];
        BaseNameOf(c.path.c_str(), name, sizeof name, platform::BeginsDoubleByteCharacter);
        EXPECT_EQ(name, doubleByte ? c.doubleByteName : c.singleByteName) << c.path;
        char drive[3], directory[kPathBufferSize], split[kPathBufferSize], extension[kPathBufferSize];
        ASSERT_EQ(_splitpath_s(c.path.c_str(), drive, sizeof drive, directory, sizeof directory, split, sizeof split,
                               extension, sizeof extension),
                  0)
            << c.path;
        EXPECT_STREQ(name, split) << c.path;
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
