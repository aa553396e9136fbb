// MstnBenchmark: two vertex shaders get a two-light replacement created beside them, bound
// in their place while i0.x is 2; repeated binds and exact repeats of i0 are swallowed.
#pragma once

#include <array>
#include <cstddef>
#include <list>
#include <optional>

#include "model/model.hpp"

namespace zeb9::model {

struct TwoLightShaderModel {
    static constexpr std::size_t kTakenOver[] = {
        ddi::entry_index::pfnCreateVertexShaderFunc,
        ddi::entry_index::pfnDeleteVertexShaderFunc,
        ddi::entry_index::pfnSetVertexShaderConstI,
        ddi::entry_index::pfnSetVertexShaderFunc,
    };

    TwoLightShaderModel(const Host& host, Allocations& allocations);

    ddi::HRESULT on(At<ddi::entry_index::pfnCreateVertexShaderFunc>, const Host& host,
                    ddi::D3DDDIARG_CREATEVERTEXSHADERFUNC* pData, const ddi::UINT* pCode);
    ddi::HRESULT on(At<ddi::entry_index::pfnDeleteVertexShaderFunc>, const Host& host, ddi::HANDLE hShader);
    ddi::HRESULT on(At<ddi::entry_index::pfnSetVertexShaderConstI>, const Host& host,
                    const ddi::D3DDDIARG_SETVERTEXSHADERCONSTI* pData, const ddi::INT* pRegisters);
    ddi::HRESULT on(At<ddi::entry_index::pfnSetVertexShaderFunc>, const Host& host, ddi::HANDLE hShader);

private:
    struct Replacement {
        ddi::HANDLE appShader;
        ddi::HANDLE replacementShader;
    };

    // The replacement made for a live recognised shader, the newest for its handle, or null.
    const Replacement* replacementOf(ddi::HANDLE appShader) const;

    Allocations* allocations_;
    // i0.x as the host's binding follows it.
    ddi::INT lightCount_ = 0;
    // The application's shader the host last took a bind of; none known once it is deleted.
    std::optional<ddi::HANDLE> boundShader_ = nullptr;
    std::list<Replacement> replacements_;  // one per live recognised shader, newest first
    // The i0 the host holds, when known.
    bool hostI0Known_ = false;
    std::array<ddi::INT, 4> hostI0_{};
};

}  // namespace zeb9::model
