/*
 * Runs shader programs on a real Direct3D 9 device and reads their outputs back as floats. Pixel
 * programs draw one single-pixel point per case, fed by a vertex program built as text to match
 * their inputs; vertex programs draw one point per vertex into a tile of its own, once for each
 * requested output, with a small pixel program that writes that output as a colour. Targets are
 * first filled with a sentinel, so a pixel nothing wrote can be told from a result. All runs share
 * the device held by Impl, so they must not overlap: each sets its constants, textures and
 * targets, and Unbind detaches what it bound.
 */
#include "runtime/harness/render_harness.hpp"

#include <d3d9.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "bytecode/disassembler.hpp"
#include "runtime/harness/shader_oracle.hpp"

namespace zeb9::runtime {

namespace {

// Owns one reference of a COM object.
template <typename T>
class Com {
public:
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Com& operator=(Com&& other) noexcept {
        // Without this guard a self-move would release the object and leave the pointer null.
        if (this != &other) {
            Reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ~Com() { Reset(); }
    void Reset() {
        if (p_ != nullptr) p_->Release();
        p_ = nullptr;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    // Gives a create call the place to write its new reference, which this object then owns. The
    // old reference is released first, since overwriting it would leak it.
    T** out() {
        Reset();
        return &p_;
    }

private:
    T* p_ = nullptr;
};

void Check(HRESULT result, const char* what) {
    // Failure codes have the top bit set and so are negative. Success codes other than S_OK pass.
    if (result < 0) {
        char message[128];
        std::snprintf(message, sizeof message, "%s failed with 0x%08lX", what, static_cast<unsigned long>(result));
        throw std::runtime_error(message);
    }
}

const DWORD* Dwords(std::span<const std::uint32_t> tokens) {
    static_assert(sizeof(DWORD) == sizeof(std::uint32_t));
    return reinterpret_cast<const DWORD*>(tokens.data());
}

// Float-valued render and texture stage states travel through DWORD parameters as raw bits, so
// 1.0f must arrive as 0x3F800000 and not as the integer 1.
DWORD FloatBits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Bit 0 is x and bit 3 is w, so 0x3 gives ".xy" and 0xC gives ".zw". A full mask needs no suffix,
// and a mask of 0 is treated as full.
std::string MaskSuffix(unsigned mask) {
    if (mask == 0xF || mask == 0) return {};
    std::string suffix = ".";
    for (unsigned c = 0; c < 4; ++c) {
        if ((mask & (1u << c)) != 0) suffix += "xyzw"[c];
    }
    return suffix;
}

// The usage index is always written out, 0 included, so the same text serves in the vertex
// program's output and in the pixel program's input, which link by usage and index.
std::string DeclarationName(const Declaration& declaration) {
    return "dcl_" + std::string(bytecode::UsageName(static_cast<std::uint8_t>(declaration.usage))) +
           std::to_string(declaration.usageIndex);
}

// Compares bits, not float values. A program that outputs exactly the sentinel is therefore taken
// for one that wrote nothing.
bool IsSentinel(const float* texel) { return std::memcmp(texel, kSentinel.data(), sizeof kSentinel) == 0; }

// The offset is in bytes within stream 0. Usage is cast straight to the device's number, so the
// values of that enum must stay equal to those of D3DDECLUSAGE.
D3DVERTEXELEMENT9 Element(unsigned offset, Usage usage, unsigned usageIndex) {
    return {0,
            static_cast<WORD>(offset),
            D3DDECLTYPE_FLOAT4,
            D3DDECLMETHOD_DEFAULT,
            static_cast<BYTE>(usage),
            static_cast<BYTE>(usageIndex)};
}

constexpr D3DVERTEXELEMENT9 kElementEnd{0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};

// Where a vertex program's output shows up in the pixel program of a pass.
struct OutputPlan {
    // Either the program under test unchanged, or a form of it with the wanted output copied to a
    // register that a pixel program can read.
    Tokens vertexProgram;
    std::string pixelProgram;
};

constexpr unsigned kTile = 8;  // pixels a side of each vertex's viewport
// A full row of tiles is 32 * 8 = 256 pixels wide; more vertices add rows.
constexpr unsigned kTileColumns = 32;
constexpr unsigned kPixelColumns = 64;

}  // namespace

// Takes the texels row by row without checking their number; Upload throws if it isn't width *
// height.
Texture Texture::Float2D(unsigned width, unsigned height, std::vector<Float4> texels) {
    Texture texture;
    texture.width = width;
    texture.height = height;
    texture.floats = std::move(texels);
    return texture;
}

// Slices follow one another in texels, each laid out as a flat texture. Depth counts only when
// volume is set, so both are set here.
Texture Texture::FloatVolume(unsigned width, unsigned height, unsigned depth, std::vector<Float4> texels) {
    Texture texture = Float2D(width, height, std::move(texels));
    texture.volume = true;
    texture.depth = depth;
    return texture;
}

Texture Texture::Argb2D(unsigned width, unsigned height, std::vector<std::uint32_t> texels) {
    Texture texture;
    texture.format = TexelFormat::Argb8;
    texture.width = width;
    texture.height = height;
    texture.argb = std::move(texels);
    return texture;
}

Texture Texture::ArgbVolume(unsigned width, unsigned height, unsigned depth, std::vector<std::uint32_t> texels) {
    Texture texture = Argb2D(width, height, std::move(texels));
    texture.volume = true;
    texture.depth = depth;
    return texture;
}

// Owns the window, the device and the objects that every run uses again. The render states set in
// the constructor hold for the whole life of the device, so a run that changes one has to put it
// back, as Unbind does for the scissor test.
struct RenderHarness::Impl {
    HWND window = nullptr;
    Com<IDirect3D9> d3d;
    Com<IDirect3DDevice9> device;
    D3DCAPS9 caps{};
    Com<IDirect3DSurface9> backBuffer;
    Com<IDirect3DVertexDeclaration9> positionOnly;
    Com<IDirect3DVertexShader9> fillVertex;
    // Entry n - 1 writes the sentinel to n colour outputs, oC0 up to oC(n-1).
    Com<IDirect3DPixelShader9> fillPixel[4];

    Impl() {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "zeb9-runtime";
        // The result isn't checked: registering the class again in the same process fails, yet the
        // window can still be created from the first registration. If there is no class at all,
        // CreateWindowA fails and is caught below.
        RegisterClassA(&windowClass);
        window = CreateWindowA("zeb9-runtime", "zeb9 runtime tests", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                               nullptr, windowClass.hInstance, nullptr);
        if (window == nullptr) throw std::runtime_error("CreateWindow failed");
        *d3d.out() = Direct3DCreate9(D3D_SDK_VERSION);
        if (d3d.get() == nullptr) throw std::runtime_error("Direct3DCreate9 returned null (no X display?)");
        D3DPRESENT_PARAMETERS present{};
        present.BackBufferWidth = 64;
        present.BackBufferHeight = 64;
        // For a windowed device this means the current display format. The back buffer is never
        // read; it only takes the place of target 0 between runs.
        present.BackBufferFormat = D3DFMT_UNKNOWN;
        present.SwapEffect = D3DSWAPEFFECT_DISCARD;
        present.hDeviceWindow = window;
        present.Windowed = TRUE;
        HRESULT result = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                           D3DCREATE_HARDWARE_VERTEXPROCESSING, &present, device.out());
        // Some devices offer no vertex processing in hardware, so software processing is tried
        // before giving up. Only the second result is reported then.
        if (result < 0) {
            result = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                       &present, device.out());
        }
        Check(result, "CreateDevice");
        Check(device->GetDeviceCaps(&caps), "GetDeviceCaps");
        if (caps.VertexShaderVersion < D3DVS_VERSION(3, 0) || caps.PixelShaderVersion < D3DPS_VERSION(3, 0)) {
            throw std::runtime_error("the device has no shader model 3");
        }
        Check(d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                     D3DRTYPE_SURFACE, D3DFMT_A32B32G32R32F),
              "A32B32G32R32F render target support");
        // GetRenderTarget adds a reference, which backBuffer owns. Unbind needs the surface
        // because target 0 can't be set to null.
        Check(device->GetRenderTarget(0, backBuffer.out()), "GetRenderTarget");

        // Blending, alpha test, fog and sRGB conversion would change or drop what a pixel program
        // writes, and depth or stencil tests could reject it. With all of them off, the target
        // holds the raw output.
        const D3DRENDERSTATETYPE off[] = {D3DRS_ZENABLE,           D3DRS_LIGHTING,         D3DRS_ALPHABLENDENABLE,
                                          D3DRS_ALPHATESTENABLE,   D3DRS_FOGENABLE,        D3DRS_STENCILENABLE,
                                          D3DRS_POINTSPRITEENABLE, D3DRS_POINTSCALEENABLE, D3DRS_SRGBWRITEENABLE,
                                          D3DRS_SCISSORTESTENABLE, D3DRS_ZWRITEENABLE};
        for (D3DRENDERSTATETYPE state : off) Check(device->SetRenderState(state, FALSE), "SetRenderState");
        // With no culling, the winding of the fill quad doesn't matter.
        Check(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), "SetRenderState");
        // One pixel a point: RenderPixels packs its cases side by side, and a larger point would
        // overwrite its neighbours.
        Check(device->SetRenderState(D3DRS_POINTSIZE, FloatBits(1.0f)), "SetRenderState");

        const D3DVERTEXELEMENT9 position[] = {Element(0, Usage::Position, 0), kElementEnd};
        Check(device->CreateVertexDeclaration(position, positionOnly.out()), "CreateVertexDeclaration");
        fillVertex = CreateVertex(AssembleOrThrow("vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n"));
        // One program for each number of bound targets, because a fill has to write every one of
        // them.
        for (unsigned count = 1; count <= 4; ++count) {
            char text[160];
            // The sentinel reaches the shader as text with three decimals, while IsSentinel
            // compares bits. Its components must therefore survive that rounding exactly, or
            // untouched pixels would be taken for results.
            std::snprintf(text, sizeof text, "ps_3_0\ndef c0, %.3f, %.3f, %.3f, %.3f\n", double{kSentinel[0]},
                          double{kSentinel[1]}, double{kSentinel[2]}, double{kSentinel[3]});
            std::string program = text;
            for (unsigned n = 0; n < count; ++n) program += "mov oC" + std::to_string(n) + ", c0\n";
            fillPixel[count - 1] = CreatePixel(AssembleOrThrow(program));
        }
    }

    ~Impl() {
        // Members are destroyed only after this body ends, which would be after DestroyWindow. The
        // explicit resets release the device's objects, then the device, then Direct3D, while the
        // window still exists.
        for (auto& shader : fillPixel) shader.Reset();
        fillVertex.Reset();
        positionOnly.Reset();
        backBuffer.Reset();
        device.Reset();
        d3d.Reset();
        if (window != nullptr) DestroyWindow(window);
    }

    Com<IDirect3DVertexShader9> CreateVertex(std::span<const std::uint32_t> tokens) {
        Com<IDirect3DVertexShader9> shader;
        Check(device->CreateVertexShader(Dwords(tokens), shader.out()), "CreateVertexShader");
        return shader;
    }

    Com<IDirect3DPixelShader9> CreatePixel(std::span<const std::uint32_t> tokens) {
        Com<IDirect3DPixelShader9> shader;
        Check(device->CreatePixelShader(Dwords(tokens), shader.out()), "CreatePixelShader");
        return shader;
    }

    // Creates the program as given, then returns the form Wine renders right.
    Tokens Renderable(std::span<const std::uint32_t> tokens, bool pixel) {
        // The shader made here is dropped at once; the call is there for its check. If the device
        // refuses the tokens as given, the run throws, and the rewritten form can't hide that.
        if (pixel) {
            CreatePixel(tokens);
        } else {
            CreateVertex(tokens);
        }
        return HasSubroutines(tokens) ? WithTrailingEmptySubroutine(tokens) : Tokens(tokens.begin(), tokens.end());
    }

    // Constants stay on the device from run to run, so both stages are zeroed. A register that a
    // run doesn't name then reads as 0 and not as what an earlier run left there.
    void ResetConstants() {
        static const float zeros[256 * 4] = {};
        // The zeros array holds 256 registers of four floats, so a device that reports more is
        // still cleared only up to 256.
        const UINT vertexFloats = std::min<UINT>(caps.MaxVertexShaderConst, 256);
        Check(device->SetVertexShaderConstantF(0, zeros, vertexFloats), "SetVertexShaderConstantF");
        // 224 is the number of float constants in ps_3_0, which the constructor has made sure the
        // device supports.
        Check(device->SetPixelShaderConstantF(0, zeros, 224), "SetPixelShaderConstantF");
        const int zeroInts[4] = {};
        const BOOL zeroBool = FALSE;
        // One register per call: Wine 8 sets only the first of several.
        for (UINT n = 0; n < 16; ++n) {
            Check(device->SetVertexShaderConstantI(n, zeroInts, 1), "SetVertexShaderConstantI");
            Check(device->SetPixelShaderConstantI(n, zeroInts, 1), "SetPixelShaderConstantI");
            Check(device->SetVertexShaderConstantB(n, &zeroBool, 1), "SetVertexShaderConstantB");
            Check(device->SetPixelShaderConstantB(n, &zeroBool, 1), "SetPixelShaderConstantB");
        }
    }

    void SetConstants(const ShaderConstants& constants, bool pixel) {
        // Must come before the loops, as it would wipe the values they set. It clears both stages,
        // though only the one chosen by pixel is filled afterwards.
        ResetConstants();
        for (const auto& [n, value] : constants.floats) {
            Check(pixel ? device->SetPixelShaderConstantF(n, value.data(), 1)
                        : device->SetVertexShaderConstantF(n, value.data(), 1),
                  "SetShaderConstantF");
        }
        for (const auto& [n, value] : constants.ints) {
            const int ints[4] = {value[0], value[1], value[2], value[3]};
            Check(pixel ? device->SetPixelShaderConstantI(n, ints, 1) : device->SetVertexShaderConstantI(n, ints, 1),
                  "SetShaderConstantI");
        }
        for (const auto& [n, value] : constants.bools) {
            // BOOL is an int, wider than bool, so the call needs a variable of its own type to
            // point at.
            const BOOL flag = value ? TRUE : FALSE;
            Check(pixel ? device->SetPixelShaderConstantB(n, &flag, 1) : device->SetVertexShaderConstantB(n, &flag, 1),
                  "SetShaderConstantB");
        }
    }

    // Creates a texture with a single level, copies the texels in and returns the owning
    // reference. A format other than Argb8 is read from floats, at 16 bytes a texel.
    Com<IDirect3DBaseTexture9> Upload(const Texture& texture) {
        const bool argb = texture.format == TexelFormat::Argb8;
        const D3DFORMAT format = argb ? D3DFMT_A8R8G8B8 : D3DFMT_A32B32G32R32F;
        const std::size_t texelSize = argb ? 4 : 16;
        const std::size_t rowSize = texelSize * texture.width;
        const std::size_t texels = std::size_t{texture.width} * texture.height * (texture.volume ? texture.depth : 1);
        // Checked before anything is copied, since copyRows trusts the sizes and would read past
        // the end of a short vector. A 4 x 2 volume of depth 3 needs 24 texels.
        if ((argb ? texture.argb.size() : texture.floats.size()) != texels) {
            throw std::runtime_error("texture data does not match its size");
        }
        const auto* source =
            argb ? static_cast<const void*>(texture.argb.data()) : static_cast<const void*>(texture.floats.data());
        // Source rows are packed tightly, but the locked memory may pad rows and slices. With
        // three ARGB texels a row and a pitch of 16, row 1 is read from byte 12 and written at
        // byte 16, so one large copy would shear the image.
        auto copyRows = [&](unsigned char* target, std::size_t pitch, std::size_t slicePitch) {
            const auto* bytes = static_cast<const unsigned char*>(source);
            for (unsigned z = 0; z < (texture.volume ? texture.depth : 1); ++z) {
                for (unsigned y = 0; y < texture.height; ++y) {
                    std::memcpy(target + z * slicePitch + y * pitch,
                                bytes + (std::size_t{z} * texture.height + y) * rowSize, rowSize);
                }
            }
        };
        Com<IDirect3DBaseTexture9> base;
        if (texture.volume) {
            // The create call wants the derived pointer type, so the new reference is taken here
            // and handed to base straight away. From then on volume only borrows it, and a throw
            // from the lock still releases the texture.
            IDirect3DVolumeTexture9* volume = nullptr;
            Check(device->CreateVolumeTexture(texture.width, texture.height, texture.depth, 1, 0, format,
                                              D3DPOOL_MANAGED, &volume, nullptr),
                  "CreateVolumeTexture");
            *base.out() = volume;
            D3DLOCKED_BOX box;
            Check(volume->LockBox(0, &box, nullptr, 0), "LockBox");
            copyRows(static_cast<unsigned char*>(box.pBits), static_cast<std::size_t>(box.RowPitch),
                     static_cast<std::size_t>(box.SlicePitch));
            Check(volume->UnlockBox(0), "UnlockBox");
        } else {
            IDirect3DTexture9* flat = nullptr;
            Check(device->CreateTexture(texture.width, texture.height, 1, 0, format, D3DPOOL_MANAGED, &flat, nullptr),
                  "CreateTexture");
            *base.out() = flat;
            D3DLOCKED_RECT rect;
            Check(flat->LockRect(0, &rect, nullptr, 0), "LockRect");
            // A flat texture has only slice 0, so its slice pitch is multiplied by 0 and can be 0.
            copyRows(static_cast<unsigned char*>(rect.pBits), static_cast<std::size_t>(rect.Pitch), 0);
            Check(flat->UnlockRect(0), "UnlockRect");
        }
        return base;
    }

    // Uploads and binds each texture to its sampler. The caller keeps the returned references
    // until its draws are done.
    std::vector<Com<IDirect3DBaseTexture9>> SetTextures(const std::map<unsigned, Texture>& textures, bool pixel) {
        std::vector<Com<IDirect3DBaseTexture9>> uploaded;
        for (const auto& [n, texture] : textures) {
            // A pixel program has samplers 0 to 15, a vertex program 0 to 3. Vertex samplers have
            // numbers of their own on the device: sampler 2 becomes D3DVERTEXTEXTURESAMPLER0 + 2.
            if (n >= (pixel ? 16u : 4u)) throw std::runtime_error("no such sampler");
            const DWORD sampler = pixel ? n : D3DVERTEXTEXTURESAMPLER0 + n;
            uploaded.push_back(Upload(texture));
            Check(device->SetTexture(sampler, uploaded.back().get()), "SetTexture");
            // Cast without a table, so the address enum must keep the values of D3DTEXTUREADDRESS.
            const auto address = static_cast<DWORD>(texture.address);
            // Point filtering without mipmaps or sRGB decoding hands the program exact texel
            // values. Sampler states outlast a run, so all seven are set for each texture.
            const std::pair<D3DSAMPLERSTATETYPE, DWORD> states[] = {
                {D3DSAMP_MINFILTER, D3DTEXF_POINT}, {D3DSAMP_MAGFILTER, D3DTEXF_POINT},
                {D3DSAMP_MIPFILTER, D3DTEXF_NONE},  {D3DSAMP_ADDRESSU, address},
                {D3DSAMP_ADDRESSV, address},        {D3DSAMP_ADDRESSW, address},
                {D3DSAMP_SRGBTEXTURE, FALSE}};
            for (const auto& [state, value] : states)
                Check(device->SetSamplerState(sampler, state, value), "SetSamplerState");
        }
        return uploaded;
    }

    // Puts the device back as a run finds it.
    void Unbind() {
        // Results are ignored here on purpose of the caller: this runs from a destructor, perhaps
        // while another exception unwinds, and a throw from Check would then end the process.
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        device->SetVertexDeclaration(nullptr);
        for (DWORD n = 0; n < 16; ++n) device->SetTexture(n, nullptr);
        for (DWORD n = 0; n < 4; ++n) device->SetTexture(D3DVERTEXTEXTURESAMPLER0 + n, nullptr);
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
        // Targets 1 to 3 can be emptied, but target 0 must always hold a surface, so the back
        // buffer goes there.
        for (DWORD n = 1; n < 4; ++n) device->SetRenderTarget(n, nullptr);
        device->SetRenderTarget(0, backBuffer.get());
    }

    // Calls Unbind on every way out of a run, exceptions included. Declare it after the shaders,
    // declaration and targets of the run, so that it is destroyed first and they are detached
    // before they are released.
    struct Unbinder {
        Impl* impl;
        ~Unbinder() { impl->Unbind(); }
    };

    // The device draws to surface, which can't be locked. Read moves its pixels to copy, in system
    // memory, and locks that. GetRenderTargetData needs both to have the same size and format.
    struct Target {
        Com<IDirect3DSurface9> surface;
        Com<IDirect3DSurface9> copy;
    };

    Target MakeTarget(unsigned width, unsigned height) {
        Target target;
        Check(device->CreateRenderTarget(width, height, D3DFMT_A32B32G32R32F, D3DMULTISAMPLE_NONE, 0, FALSE,
                                         target.surface.out(), nullptr),
              "CreateRenderTarget");
        Check(device->CreateOffscreenPlainSurface(width, height, D3DFMT_A32B32G32R32F, D3DPOOL_SYSTEMMEM,
                                                  target.copy.out(), nullptr),
              "CreateOffscreenPlainSurface");
        return target;
    }

    // The sentinel everywhere on the bound targets, over the whole of the first.
    void Fill(unsigned targets) {
        // Four corners of clip space as a strip of two triangles, covering the whole viewport. The
        // caller must therefore have the full viewport set and the scissor test off.
        static const float quad[4][4] = {{-1, -1, 0.5f, 1}, {-1, 1, 0.5f, 1}, {1, -1, 0.5f, 1}, {1, 1, 0.5f, 1}};
        // Fill leaves its own declaration and shaders bound, so callers bind theirs after it. The
        // number of targets must be 1 to 4, as it picks the entry in fillPixel.
        Check(device->SetVertexDeclaration(positionOnly.get()), "SetVertexDeclaration");
        Check(device->SetVertexShader(fillVertex.get()), "SetVertexShader");
        Check(device->SetPixelShader(fillPixel[targets - 1].get()), "SetPixelShader");
        Check(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), "DrawPrimitiveUP (fill)");
    }

    std::vector<float> Read(Target& target, unsigned width, unsigned height) {
        Check(device->GetRenderTargetData(target.surface.get(), target.copy.get()), "GetRenderTargetData");
        D3DLOCKED_RECT rect;
        Check(target.copy->LockRect(&rect, nullptr, D3DLOCK_READONLY), "LockRect (read back)");
        // The result has no padding: pixel (x, y) starts at float (y * width + x) * 4, whatever
        // the pitch of the surface.
        std::vector<float> texels(std::size_t{width} * height * 4);
        for (unsigned y = 0; y < height; ++y) {
            std::memcpy(texels.data() + std::size_t{y} * width * 4,
                        static_cast<const unsigned char*>(rect.pBits) + static_cast<std::size_t>(rect.Pitch) * y,
                        std::size_t{width} * 16);
        }
        Check(target.copy->UnlockRect(), "UnlockRect (read back)");
        return texels;
    }

    // A vs_3_0 program handing v1.. to the pixel program's inputs, v0 being the point.
    static std::string Sm3Feed(const Tokens& program, std::vector<D3DVERTEXELEMENT9>& elements) {
        std::vector<Declaration> inputs;
        for (const Declaration& declaration : Declarations(program)) {
            if (declaration.type == RegisterType::Input) inputs.push_back(declaration);
        }
        std::string vertexText = "vs_3_0\ndcl_position v0\n";
        // ps_3_0 has inputs v0 to v9; this records which of them already have a vertex element.
        std::vector<bool> declared(10, false);
        for (const Declaration& input : inputs) {
            if (input.number >= 10) throw std::runtime_error("ps_3_0 input beyond v9");
            // An input register may be declared in several parts with different usages. One vertex
            // input carries the whole register, so later parts add no element.
            if (declared[input.number]) continue;
            declared[input.number] = true;
            // Position fills the first 16 bytes of a Point, so pixel input n is read at 16 * (n +
            // 1): v2 comes from byte 48 as texcoord2 and is v3 in the vertex program.
            elements.push_back(Element(16 * (input.number + 1), Usage::TexCoord, input.number));
            vertexText +=
                "dcl_texcoord" + std::to_string(input.number) + " v" + std::to_string(input.number + 1) + "\n";
        }
        vertexText += "dcl_position o0\n";
        // Outputs are numbered by declaration, not by register. If v1 is declared as texcoord0 on
        // .xy and texcoord1 on .zw, they become o1.xy and o2.zw, and both are moved from vertex
        // input v2 with their own mask.
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            vertexText += DeclarationName(inputs[k]) + " o" + std::to_string(k + 1) + MaskSuffix(inputs[k].mask) + "\n";
        }
        vertexText += "mov o0, v0\n";
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            vertexText += "mov o" + std::to_string(k + 1) + MaskSuffix(inputs[k].mask) + ", v" +
                          std::to_string(inputs[k].number + 1) + "\n";
        }
        return vertexText;
    }

    // Below ps_3_0, a vs_2_0 program handing the colours and texture coordinates on.
    static std::string Sm2Feed(std::vector<D3DVERTEXELEMENT9>& elements) {
        // The ten inputs are always fed, whatever the program declares. Slots 0 and 1 are the
        // colours and slots 2 to 9 the texture coordinates, so t0 comes from slot 2, which is
        // vertex input v3 at byte 48.
        std::string vertexText = "vs_2_0\ndcl_position v0\n";
        for (unsigned k = 0; k < 10; ++k) {
            elements.push_back(Element(16 * (k + 1), Usage::TexCoord, k));
            vertexText += "dcl_texcoord" + std::to_string(k) + " v" + std::to_string(k + 1) + "\n";
        }
        vertexText += "mov oPos, v0\nmov oD0, v1\nmov oD1, v2\n";
        for (unsigned t = 0; t < 8; ++t)
            vertexText += "mov oT" + std::to_string(t) + ", v" + std::to_string(t + 3) + "\n";
        return vertexText;
    }

    void SetBump(const std::map<unsigned, BumpEnvironment>& bump) {
        // All eight stages are written, with default values for those the run doesn't name,
        // because stage states would otherwise carry over from an earlier run.
        for (DWORD stage = 0; stage < 8; ++stage) {
            const auto it = bump.find(stage);
            const BumpEnvironment b = it == bump.end() ? BumpEnvironment{} : it->second;
            const std::pair<D3DTEXTURESTAGESTATETYPE, float> states[] = {
                {D3DTSS_BUMPENVMAT00, b.m00}, {D3DTSS_BUMPENVMAT01, b.m01},    {D3DTSS_BUMPENVMAT10, b.m10},
                {D3DTSS_BUMPENVMAT11, b.m11}, {D3DTSS_BUMPENVLSCALE, b.scale}, {D3DTSS_BUMPENVLOFFSET, b.offset}};
            for (const auto& [state, value] : states) {
                Check(device->SetTextureStageState(stage, state, FloatBits(value)), "SetTextureStageState");
            }
        }
    }

    std::vector<PixelOutput> RenderPixels(const PixelRun& run) {
        const bytecode::Program decoded = DecodeOrThrow(run.program);
        if (decoded.version.kind != bytecode::ShaderKind::Pixel)
            throw std::runtime_error("RenderPixels takes pixel programs");
        const bool sm3 = decoded.version.major == 3;
        const unsigned outputs = run.colorOutputs;
        if (outputs < 1 || outputs > MaxColorOutputs()) throw std::runtime_error("unsupported colorOutputs");
        // Returns before the grid is sized: with no cases the width would be 0, and the height
        // divides by it.
        if (run.cases.empty()) return {};

        Com<IDirect3DPixelShader9> pixel = CreatePixel(Renderable(run.program, true));

        std::vector<D3DVERTEXELEMENT9> elements{Element(0, Usage::Position, 0)};
        const std::string vertexText = sm3 ? Sm3Feed(run.program, elements) : Sm2Feed(elements);
        elements.push_back(kElementEnd);
        Com<IDirect3DVertexShader9> vertex = CreateVertex(AssembleOrThrow(vertexText));
        Com<IDirect3DVertexDeclaration9> declaration;
        Check(device->CreateVertexDeclaration(elements.data(), declaration.out()), "CreateVertexDeclaration");

        const auto count = static_cast<unsigned>(run.cases.size());
        // Cases fill the rows from the left. 5 cases give a 5 x 1 target; 100 give 64 x 2, where
        // the last 28 pixels stay unused.
        const unsigned width = std::min(count, kPixelColumns);
        const unsigned height = (count + width - 1) / width;
        // This is the vertex layout itself: the position, then the inputs as consecutive groups of
        // four floats. Its order has to match the offsets given by Sm3Feed and Sm2Feed.
        struct Point {
            Float4 position;
            PixelInputs inputs;
        };
        std::vector<Point> points(count);
        for (unsigned n = 0; n < count; ++n) {
            // A quarter pixel off the centre lands on the same pixel whichever
            // convention of pixel centres the rasteriser follows.
            const float x = 2.0f * (static_cast<float>(n % width) + 0.25f) / static_cast<float>(width) - 1.0f;
            // Rows count downwards while clip space y points up, hence the flip. With a height of
            // 2, row 0 gets 0.75 and row 1 gets -0.25, each a quarter of a pixel below the top
            // edge of its row.
            const float y = 1.0f - 2.0f * (static_cast<float>(n / width) + 0.25f) / static_cast<float>(height);
            points[n] = {{x, y, 0.5f, 1.0f}, run.cases[n]};
        }

        std::vector<Target> targets;
        for (unsigned n = 0; n < outputs; ++n) targets.push_back(MakeTarget(width, height));
        // Placed after the shaders, declaration and targets, so they are still alive when it
        // unbinds them.
        const Unbinder unbinder{this};
        SetConstants(run.constants, true);
        const auto textures = SetTextures(run.textures, true);
        SetBump(run.bump);
        for (unsigned n = 0; n < outputs; ++n) {
            // Setting target 0 also resets the viewport to the whole surface, so this method sets
            // none.
            Check(device->SetRenderTarget(n, targets[n].surface.get()), "SetRenderTarget");
        }
        Check(device->BeginScene(), "BeginScene");
        Fill(outputs);
        Check(device->SetVertexDeclaration(declaration.get()), "SetVertexDeclaration");
        Check(device->SetVertexShader(vertex.get()), "SetVertexShader");
        Check(device->SetPixelShader(pixel.get()), "SetPixelShader");
        Check(device->DrawPrimitiveUP(D3DPT_POINTLIST, count, points.data(), sizeof(Point)), "DrawPrimitiveUP");
        Check(device->EndScene(), "EndScene");

        std::vector<PixelOutput> results(count);
        for (unsigned n = 0; n < count; ++n) {
            results[n].x = n % width;
            results[n].y = n / width;
        }
        for (unsigned t = 0; t < outputs; ++t) {
            const std::vector<float> texels = Read(targets[t], width, height);
            for (unsigned n = 0; n < count; ++n) {
                // Pixel (n % width, n / width) is the nth in reading order, so n alone finds it.
                const float* texel = &texels[std::size_t{n} * 4];
                // A pixel the program discarded, or an output it never wrote, still holds the
                // sentinel, and its colour entry is then left as constructed.
                if (!IsSentinel(texel)) results[n].color[t] = Float4{texel[0], texel[1], texel[2], texel[3]};
            }
        }
        return results;
    }

    // Decides how a pixel program can see one output of the vertex program. Colours and texture
    // coordinates are read directly; position, fog and point size go to the rasteriser, so they
    // are read through a copy made by WithOutputCopied. Throws if the program can't have the
    // output or doesn't declare it.
    OutputPlan Plan(const Tokens& program, const bytecode::Program& decoded, VertexOutput output) {
        using Kind = VertexOutput::Kind;
        // The copy is found by register number before vs_3_0 (a spare of 3 is read as t3) and by
        // texcoord usage index from vs_3_0 on.
        auto readTexcoord = [&](const CopiedOutput& copied) {
            if (decoded.version.major < 3) {
                const std::string t = "t" + std::to_string(copied.spare);
                return OutputPlan{copied.tokens, "ps_2_0\ndcl " + t + "\nmov oC0, " + t + "\n"};
            }
            return OutputPlan{copied.tokens,
                              "ps_3_0\ndcl_texcoord" + std::to_string(copied.usageIndex) + " v0\nmov oC0, v0\n"};
        };
        if (decoded.version.major < 3) {
            switch (output.kind) {
                case Kind::Position:
                case Kind::Fog:
                case Kind::PointSize: {
                    // The rasteriser registers are numbered oPos 0, oFog 1 and oPts 2.
                    const unsigned raster = output.kind == Kind::Position ? 0 : output.kind == Kind::Fog ? 1 : 2;
                    return readTexcoord(WithOutputCopied(program, RegisterType::RastOut, raster));
                }
                case Kind::Color:
                    // Only oD0 and oD1 exist; a higher index leaves the switch and reaches the
                    // throw below it.
                    if (output.index > 1) break;
                    return {program, "ps_2_0\ndcl v" + std::to_string(output.index) + "\nmov oC0, v" +
                                         std::to_string(output.index) + "\n"};
                case Kind::Texcoord:
                    if (output.index > 7) break;
                    return {program, "ps_2_0\ndcl t" + std::to_string(output.index) + "\nmov oC0, t" +
                                         std::to_string(output.index) + "\n"};
                case Kind::Register: break;
            }
            throw std::runtime_error("no such output before vs_3_0");
        }

        const std::vector<Declaration> declarations = Declarations(program);
        std::optional<unsigned> number;
        if (output.kind == Kind::Register) {
            number = output.index;
        } else {
            const Usage usage = output.kind == Kind::Position    ? Usage::Position
                                : output.kind == Kind::Fog       ? Usage::Fog
                                : output.kind == Kind::PointSize ? Usage::PSize
                                : output.kind == Kind::Color     ? Usage::Color
                                                                 : Usage::TexCoord;
            // Outputs of vs_3_0 have no fixed meaning, so the register is looked up by usage and
            // index. If several declarations match, the last one counts.
            for (const Declaration& declaration : declarations) {
                if (declaration.type == RegisterType::Output && declaration.usage == usage &&
                    declaration.usageIndex == output.index) {
                    number = declaration.number;
                }
            }
        }
        std::vector<Declaration> parts;
        for (const Declaration& declaration : declarations) {
            // Collects each declaration of the chosen register, whatever its usage. If the lookup
            // found nothing, number is empty and equals no register, so parts stays empty and the
            // check below throws.
            if (declaration.type == RegisterType::Output && number == declaration.number) parts.push_back(declaration);
        }
        if (parts.empty()) throw std::runtime_error("the vs_3_0 program declares no such output");
        const Declaration& only = parts.front();
        // Wine 8 links only the last declaration of a register that holds several
        // (o1.xy and o1.zw): such a register is read through a copy too.
        if (parts.size() > 1 || only.usage == Usage::Position || only.usage == Usage::PositionT ||
            only.usage == Usage::Fog || only.usage == Usage::PSize) {
            return readTexcoord(WithOutputCopied(program, RegisterType::Output, *number));
        }
        // Components outside the mask can't be read, so r0 starts at zero and only the declared
        // ones are moved. For texcoord1 with mask 0x3 the program declares "dcl_texcoord1 v0.xy"
        // and returns (x, y, 0, 0).
        const std::string mask = MaskSuffix(only.mask);
        return {program, "ps_3_0\ndef c0, 0, 0, 0, 0\n" + DeclarationName(only) + " v0" + mask +
                             "\nmov r0, c0\nmov r0" + mask + ", v0\nmov oC0, r0\n"};
    }

    VertexResults RenderVertices(const VertexRun& run) {
        const bytecode::Program decoded = DecodeOrThrow(run.program);
        const bytecode::Version& version = decoded.version;
        if (version.kind == bytecode::ShaderKind::Pixel || version.major < 1 || version.major > 3) {
            throw std::runtime_error("RenderVertices takes vs_1_1, vs_2_0 or vs_3_0 programs");
        }
        const auto count = static_cast<unsigned>(run.vertices.size());
        // Indexed by vertex, then by output in the order of run.outputs. Each entry starts empty
        // and stays so if the vertex's point draws nothing.
        VertexResults results(count, std::vector<std::optional<Float4>>(run.outputs.size()));
        if (count == 0 || run.outputs.empty()) return results;

        // Checks the program exactly as given. The passes may use a rewritten copy, so a refusal
        // of the original wouldn't show there.
        CreateVertex(run.program);
        struct Pass {
            Com<IDirect3DVertexShader9> vertex;
            Com<IDirect3DPixelShader9> pixel;
        };
        std::vector<Pass> passes;
        // Every pass is planned and its shaders created before the first draw, so an impossible
        // output throws before any device state has changed.
        for (const VertexOutput& output : run.outputs) {
            const OutputPlan plan = Plan(run.program, decoded, output);
            Pass pass;
            pass.vertex = CreateVertex(Renderable(plan.vertexProgram, false));
            pass.pixel = CreatePixel(AssembleOrThrow(plan.pixelProgram));
            passes.push_back(std::move(pass));
        }

        std::vector<D3DVERTEXELEMENT9> elements;
        for (const Declaration& declaration : Declarations(run.program)) {
            if (declaration.type != RegisterType::Input) continue;
            if (declaration.number >= 16) throw std::runtime_error("vertex input beyond v15");
            // The offset follows the register number, not the order of declaration: v3 is read at
            // byte 48 of VertexInputs, however many inputs come before it.
            elements.push_back(Element(16 * declaration.number, declaration.usage, declaration.usageIndex));
        }
        if (elements.empty()) elements.push_back(Element(0, Usage::TexCoord, 15));  // a declaration needs one
        elements.push_back(kElementEnd);
        Com<IDirect3DVertexDeclaration9> declaration;
        Check(device->CreateVertexDeclaration(elements.data(), declaration.out()), "CreateVertexDeclaration");

        // 40 vertices give 32 columns and 2 rows, so the target is 256 x 16 pixels.
        const unsigned columns = std::min(count, kTileColumns);
        const unsigned rows = (count + columns - 1) / columns;
        const unsigned width = columns * kTile;
        const unsigned height = rows * kTile;
        Target target = MakeTarget(width, height);
        const Unbinder unbinder{this};
        SetConstants(run.constants, false);
        const auto textures = SetTextures(run.textures, false);
        Check(device->SetRenderTarget(0, target.surface.get()), "SetRenderTarget");
        const D3DVIEWPORT9 full{0, 0, width, height, 0.0f, 1.0f};

        for (std::size_t p = 0; p < passes.size(); ++p) {
            Check(device->BeginScene(), "BeginScene");
            // The pass before leaves its last tile as viewport and scissor. Both must be opened up
            // again before Fill, or old results would stay in the other tiles and be read as this
            // pass's.
            Check(device->SetViewport(&full), "SetViewport");
            Check(device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE), "SetRenderState");
            Fill(1);
            Check(device->SetVertexDeclaration(declaration.get()), "SetVertexDeclaration");
            Check(device->SetVertexShader(passes[p].vertex.get()), "SetVertexShader");
            Check(device->SetPixelShader(passes[p].pixel.get()), "SetPixelShader");
            // A point larger than a pixel must not spill into the next tile.
            Check(device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE), "SetRenderState");
            // Viewport and scissor can't change within a draw call, so each vertex has its own.
            // Vertex 33 gets the tile at (8, 8).
            for (unsigned n = 0; n < count; ++n) {
                const DWORD x = (n % columns) * kTile;
                const DWORD y = (n / columns) * kTile;
                // The position is whatever the program computes. The tile's viewport maps all of
                // clip space onto these 8 x 8 pixels, so visible points land in their own tile
                // wherever they are, and a clipped one leaves it untouched.
                const D3DVIEWPORT9 tile{x, y, kTile, kTile, 0.0f, 1.0f};
                const RECT scissor{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + kTile),
                                   static_cast<LONG>(y + kTile)};
                Check(device->SetViewport(&tile), "SetViewport");
                Check(device->SetScissorRect(&scissor), "SetScissorRect");
                Check(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &run.vertices[n], sizeof(VertexInputs)),
                      "DrawPrimitiveUP");
            }
            Check(device->EndScene(), "EndScene");
            const std::vector<float> texels = Read(target, width, height);
            for (unsigned n = 0; n < count; ++n) {
                const unsigned x0 = (n % columns) * kTile;
                const unsigned y0 = (n / columns) * kTile;
                // The point may lie anywhere in its tile, so the tile is searched for the first
                // pixel that isn't the sentinel. A point has one vertex and so one value
                // throughout, which makes any of its pixels good enough.
                for (unsigned y = y0; y < y0 + kTile && !results[n][p]; ++y) {
                    for (unsigned x = x0; x < x0 + kTile; ++x) {
                        const float* texel = &texels[(std::size_t{y} * width + x) * 4];
                        if (!IsSentinel(texel)) {
                            results[n][p] = Float4{texel[0], texel[1], texel[2], texel[3]};
                            break;
                        }
                    }
                }
            }
        }
        return results;
    }

    // Capped at 4 because fillPixel has four programs, even if the device reports more targets.
    unsigned MaxColorOutputs() const { return std::min<unsigned>(4, caps.NumSimultaneousRTs); }
};

RenderHarness::RenderHarness() : impl_(std::make_unique<Impl>()) {}

// Defaulted here, where Impl is complete, as unique_ptr needs to delete it.
RenderHarness::~RenderHarness() = default;

RenderHarness& RenderHarness::Shared() {
    // A failure is kept: every test reports it without trying again.
    static std::string failure;
    // The initialiser runs once, on the first call. It catches the exception itself, because a
    // static whose initialiser throws would be tried again on the next call. The failure string is
    // declared before it, so it already exists when the lambda writes to it.
    static std::unique_ptr<RenderHarness> harness = []() -> std::unique_ptr<RenderHarness> {
        try {
            return std::unique_ptr<RenderHarness>(new RenderHarness());
        } catch (const std::exception& error) {
            failure = error.what();
            return nullptr;
        }
    }();
    if (!harness) throw std::runtime_error("no Direct3D 9 device: " + failure);
    return *harness;
}

// Returns the device's own result code instead of throwing, so a caller can examine a refusal. The
// shader is released on return.
long RenderHarness::CreateShader(std::span<const std::uint32_t> program) {
    // The upper half of the first token tells the kind: 0xFFFF0300 is ps_3_0 and 0xFFFE0300 is
    // vs_3_0. Anything else goes to the vertex call too.
    const bool pixel = !program.empty() && (program[0] >> 16) == 0xFFFF;
    if (pixel) {
        Com<IDirect3DPixelShader9> shader;
        return impl_->device->CreatePixelShader(Dwords(program), shader.out());
    }
    Com<IDirect3DVertexShader9> shader;
    return impl_->device->CreateVertexShader(Dwords(program), shader.out());
}

std::vector<PixelOutput> RenderHarness::RenderPixels(const PixelRun& run) { return impl_->RenderPixels(run); }

VertexResults RenderHarness::RenderVertices(const VertexRun& run) { return impl_->RenderVertices(run); }

unsigned RenderHarness::MaxColorOutputs() const { return impl_->MaxColorOutputs(); }

}  // namespace zeb9::runtime
