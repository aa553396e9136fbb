// The differential harness under libFuzzer: the input chooses the executable's path, the
// adapter, the host's answers, which allocation fails and a sequence of runtime calls; the
// library (built into this program, with the path question answered here) and the
// reference model must agree on everything the host sees. A difference aborts with its report.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "differential/session.hpp"
#include "entry/adapter_hook.hpp"
#include "platform/executable_path.hpp"

namespace {
std::string executablePath;
}  // namespace

// The operating system's answer, as a 260-byte buffer receives it: cut to fit and
// reported as cut when it leaves no room for the terminator.
bool zeb9::platform::ReadExecutablePath(char* path, std::size_t size) noexcept {
    if (size == 0) return false;
    const std::size_t length = std::min(executablePath.size(), size - 1);
    std::memcpy(path, executablePath.data(), length);
    path[length] = '\0';
    return executablePath.size() < size;
}

// As on Linux, whose paths the chosen ones stand for: bytes, with no double-byte characters.
bool zeb9::platform::BeginsDoubleByteCharacter(unsigned char) noexcept { return false; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zeb9::differential::ByteSource input({data, size});
    executablePath = zeb9::differential::ChooseExecutablePath(input);
    zeb9::differential::SessionConfig config;
    // The export with the simulated host's declaration of the record.
    config.openZEB9 = [](zeb9::ddi::D3DDDIARG_OPENADAPTER* pOpenData) noexcept {
        return OpenZEB9(reinterpret_cast<_D3DDDIARG_OPENADAPTER*>(pOpenData));
    };
    config.executablePath = executablePath;
    config.allocationFaults = true;
    const zeb9::differential::SessionOutcome outcome = zeb9::differential::RunSession(input, config);
    if (outcome.diverged) {
        std::fprintf(stderr, "as %s\n%s\n", executablePath.c_str(), outcome.report.c_str());
        std::abort();
    }
    return 0;
}
