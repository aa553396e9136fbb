// The adapter as the model sees it: matching the process against the application keys,
// the capability filter, the work at device creation and the adapter's close.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "entry/app_table.hpp"
#include "model/device_model.hpp"
#include "model/model.hpp"

namespace zeb9::model {

// The model of the library's shim of the kind.
ShimKind ShimKindOf(DeviceShimKind kind);

class AdapterModel {
public:
    // OpenZEB9, given the record the host filled, for a process whose executable file has
    // this full path (one longer than a 260-byte buffer holds with its terminator matches
    // nothing). Writes the adapter record's hook slot as the library does, with a stand-in
    // address, and returns OpenZEB9's result. Called again once the runtime's table leads to
    // the library (the same record and table opened twice), it does nothing.
    std::int32_t open(const std::string& executablePath, const ddi::D3DDDIARG_OPENADAPTER& openData,
                      Allocations& allocations);

    // The matched AppId while the adapter has its hook, else 0.
    std::int32_t appId() const { return appId_; }

    // Whether the runtime's adapter entry (0 pfnGetCaps, 1 pfnCreateDevice, 2 pfnCloseAdapter)
    // leads to the library: from a matched open on, after the close too, where the host
    // supplied the entry.
    bool hooks(std::size_t entry) const { return entry < hooked_.size() && hooked_[entry]; }

    // The runtime's pfnGetCaps with the adapter hooked; hostFuncs is the host's table.
    ddi::HRESULT getCaps(const ddi::D3DDDI_ADAPTERFUNCS& hostFuncs, ddi::HANDLE hAdapter,
                         const ddi::D3DDDIARG_GETCAPS* query) const;

    // The Flags that the host's pfnCreateDevice must see for flags from the runtime.
    std::uint32_t flagsForHost(std::uint32_t flags) const;

    // After the host's pfnCreateDevice returned hostResult for createData (hostResult S_OK:
    // hDevice and the table are filled): the library's work on the device. Returns the
    // device's model, or null when the host did not create it.
    std::unique_ptr<DeviceModel> deviceCreated(ddi::HANDLE hAdapter, ddi::HRESULT hostResult,
                                               const ddi::D3DDDIARG_CREATEDEVICE& createData,
                                               Allocations& allocations) const;

    // The runtime's pfnCloseAdapter where it leads to the library; a close after the first is
    // refused without reaching the host.
    ddi::HRESULT close(const ddi::D3DDDI_ADAPTERFUNCS& hostFuncs, ddi::HANDLE hAdapter);

private:
    // The matched application's row: what it gets, as the library's table lists it.
    const AppRow& row() const { return kAppTable[static_cast<std::size_t>(appId_)]; }

    std::int32_t appId_ = 0;
    std::array<bool, 3> hooked_{};
    // How many entries the runtime's device tables hold, by the DDI version in use.
    std::size_t deviceTableLength_ = ddi::kDeviceFuncCount;
};

}  // namespace zeb9::model
