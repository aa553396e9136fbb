/*
 * Turns assembly text into shader tokens and tokens back into text by calling two functions of
 * d3dcompiler_47.dll, looked up by name. The first use loads the DLL, and later uses share the
 * same pointers. Output arrives in blobs that release themselves, and is copied into plain vectors
 * and strings before they go. A failed assembly comes back as a result with messages, while a
 * missing DLL or export throws.
 */
#include "runtime/harness/shader_oracle.hpp"

#include <d3dcompiler.h>
#include <windows.h>

#include <cstring>
#include <stdexcept>

namespace zeb9::runtime {

namespace {

// mingw-w64's d3dcompiler.h declares D3DDisassemble but not D3DAssemble.
using AssembleFunction = HRESULT(WINAPI*)(const void* data, SIZE_T size, const char* name,
                                          const D3D_SHADER_MACRO* defines, ID3DInclude* include, UINT flags,
                                          ID3DBlob** code, ID3DBlob** messages);

struct Compiler {
    AssembleFunction assemble = nullptr;
    pD3DDisassemble disassemble = nullptr;
};

// Copying the bytes turns the generic FARPROC into the wanted pointer type without a cast. The
// caller must name the export's real signature as Function.
template <typename Function>
Function Export(HMODULE module, const char* name) {
    FARPROC address = GetProcAddress(module, name);
    if (address == nullptr) throw std::runtime_error(std::string("d3dcompiler_47.dll has no ") + name);
    Function function;
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);
    return function;
}

const Compiler& LoadCompiler() {
    // The initializer runs once, even with several threads; if it throws, nothing is stored and
    // the next call tries again. The module is never freed here, which keeps both pointers valid.
    static const Compiler compiler = [] {
        HMODULE module = LoadLibraryA("d3dcompiler_47.dll");
        if (module == nullptr) {
            throw std::runtime_error("cannot load d3dcompiler_47.dll, error " + std::to_string(GetLastError()));
        }
        return Compiler{Export<AssembleFunction>(module, "D3DAssemble"),
                        Export<pD3DDisassemble>(module, "D3DDisassemble")};
    }();
    return compiler;
}

// Takes over a blob reference and releases it.
struct Blob {
    ID3DBlob* blob = nullptr;
    Blob() = default;
    // Two owners would release the same reference twice.
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;
    ~Blob() {
        if (blob != nullptr) blob->Release();
    }
    std::string Text() const {
        if (blob == nullptr) return {};
        std::string text(static_cast<const char*>(blob->GetBufferPointer()), blob->GetBufferSize());
        while (!text.empty() && text.back() == '\0') text.pop_back();
        return text;
    }
};

}  // namespace

Assembled Assemble(std::string_view text) {
    const Compiler& compiler = LoadCompiler();
    Blob code;
    Blob messages;
    Assembled assembled;
    assembled.result =
        compiler.assemble(text.data(), text.size(), "runtime-test", nullptr, nullptr, 0, &code.blob, &messages.blob);
    assembled.messages = messages.Text();
    // After a failure tokens stays empty, which ok() relies on. The blob size is in bytes, so 20
    // bytes become 5 tokens.
    if (assembled.result >= 0 && code.blob != nullptr) {
        assembled.tokens.resize(code.blob->GetBufferSize() / sizeof(std::uint32_t));
        std::memcpy(assembled.tokens.data(), code.blob->GetBufferPointer(),
                    assembled.tokens.size() * sizeof(std::uint32_t));
    }
    return assembled;
}

Disassembled Disassemble(std::span<const std::uint32_t> tokens) {
    const Compiler& compiler = LoadCompiler();
    Blob text;
    Disassembled disassembled;
    disassembled.result = compiler.disassemble(tokens.data(), tokens.size_bytes(), 0, nullptr, &text.blob);
    disassembled.text = text.Text();
    return disassembled;
}

Tokens AssembleOrThrow(std::string_view text) {
    Assembled assembled = Assemble(text);
    if (!assembled.ok()) {
        throw std::runtime_error("D3DAssemble failed: " + assembled.messages + "\nsource:\n" + std::string(text));
    }
    return std::move(assembled.tokens);
}

}  // namespace zeb9::runtime
