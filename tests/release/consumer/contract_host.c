/* A host laid out from zeb9.h's constants alone: its adapter and device records put the
 * library's fields where the header says, checked by _Static_assert, and every other byte of
 * them, the bytes past them and the device-table entries past the DDI version in use hold a
 * pattern that the library must leave as it was. It opens one adapter (model 0x4F6, group
 * 0xC05), creates a device, destroys it and closes the adapter, and exits with what it saw
 * (the CONTRACT_ values below; check-consumer.sh names them). Freestanding: nothing beyond
 * zeb9.h and the compiler's own headers, so that it links without a C runtime as well. */
#include <stddef.h>
#include <stdint.h>
#include <zeb9.h>

enum {
    CONTRACT_HOOKED = 1,     /* the adapter's functions replaced, the slot written */
    CONTRACT_WORKAROUND = 2, /* a workaround byte set to 1 */
    CONTRACT_MODE_WORD = 4,  /* the mode word written */
    CONTRACT_MODEL_CODE = 8, /* the adapter's model code copied into the device */
    CONTRACT_SHIM = 16,      /* a shim in the device header while the device lived */
    CONTRACT_BROKEN = 64     /* a call failed, or a byte outside the contract changed */
};

/* The parts of the DDI this host uses, declared as the platform's header declares them. */
typedef void* HANDLE;
typedef int32_t HRESULT;
typedef struct _D3DDDI_ADAPTERFUNCS {
    HRESULT(ZEB9_APIENTRY* pfnGetCaps)(HANDLE hAdapter, const void* pData);
    HRESULT(ZEB9_APIENTRY* pfnCreateDevice)(HANDLE hAdapter, void* pCreateData);
    HRESULT(ZEB9_APIENTRY* pfnCloseAdapter)(HANDLE hAdapter);
} D3DDDI_ADAPTERFUNCS;
typedef struct _D3DDDIARG_OPENADAPTER {
    HANDLE hAdapter;
    uint32_t Interface;
    uint32_t Version;
    const void* pAdapterCallbacks;
    D3DDDI_ADAPTERFUNCS* pAdapterFuncs;
    uint32_t DriverVersion;
} D3DDDIARG_OPENADAPTER;
typedef void(ZEB9_APIENTRY* DeviceFunction)(void);
typedef struct _D3DDDIARG_CREATEDEVICE {
    HANDLE hDevice;
    uint32_t Interface;
    uint32_t Version;
    const void* pCallbacks;
    void* pCommandBuffer;
    uint32_t CommandBufferSize;
    void* pAllocationList;
    uint32_t AllocationListSize;
    void* pPatchLocationList;
    uint32_t PatchLocationListSize;
    DeviceFunction* pDeviceFuncs;
    uint32_t Flags;
    uint64_t CommandBuffer;
} D3DDDIARG_CREATEDEVICE;
typedef HRESULT(ZEB9_APIENTRY* PFND3DDDI_DESTROYDEVICE)(HANDLE hDevice);

_Static_assert(sizeof(D3DDDIARG_OPENADAPTER) == ZEB9_OPENADAPTER_SIZE, "D3DDDIARG_OPENADAPTER");
_Static_assert(offsetof(D3DDDIARG_OPENADAPTER, hAdapter) == ZEB9_OPENADAPTER_HADAPTER_OFFSET, "hAdapter");
_Static_assert(offsetof(D3DDDIARG_OPENADAPTER, Version) == ZEB9_OPENADAPTER_VERSION_OFFSET, "Version");
_Static_assert(offsetof(D3DDDIARG_OPENADAPTER, pAdapterFuncs) == ZEB9_OPENADAPTER_ADAPTERFUNCS_OFFSET, "pAdapterFuncs");
_Static_assert(offsetof(D3DDDIARG_OPENADAPTER, DriverVersion) == ZEB9_OPENADAPTER_DRIVERVERSION_OFFSET,
               "DriverVersion");

/* The runtime's DDI version and the host's: Windows 8's table of 131 entries and Windows 7's
 * of 121, so the library must keep to the first 121. */
enum { kRuntimeVersion = 0x3004, kDriverVersion = 0x2003, kEntriesInUse = 121, kDestroyDeviceIndex = 91 };

/* The host's adapter record: its own data, and the library's fields at the header's offsets. */
typedef struct HostAdapter {
    unsigned char hostData0[ZEB9_ADAPTER_MODEL_CODE_OFFSET];
    int32_t modelCode;
    unsigned char hostData1[ZEB9_ADAPTER_GROUP_CODE_OFFSET - ZEB9_ADAPTER_MODEL_CODE_OFFSET - 4];
    int32_t groupCode;
    unsigned char hostData2[ZEB9_ADAPTER_HOOK_SLOT_OFFSET - ZEB9_ADAPTER_GROUP_CODE_OFFSET - 4];
    void* zeb9Slot;
    unsigned char hostData3[ZEB9_ADAPTER_CAPS_FILTER_LEVEL_OFFSET - ZEB9_ADAPTER_HOOK_SLOT_OFFSET - sizeof(void*)];
    uint32_t capsFilterLevel;
} HostAdapter;
_Static_assert(offsetof(HostAdapter, modelCode) == ZEB9_ADAPTER_MODEL_CODE_OFFSET, "model code");
_Static_assert(offsetof(HostAdapter, groupCode) == ZEB9_ADAPTER_GROUP_CODE_OFFSET, "group code");
_Static_assert(offsetof(HostAdapter, zeb9Slot) == ZEB9_ADAPTER_HOOK_SLOT_OFFSET, "hook slot");
_Static_assert(offsetof(HostAdapter, capsFilterLevel) == ZEB9_ADAPTER_CAPS_FILTER_LEVEL_OFFSET, "caps level");
_Static_assert(sizeof(HostAdapter) >= ZEB9_ADAPTER_RECORD_MIN_SIZE, "adapter record too short");

/* The library's header at the start of the host's device record. */
typedef struct Zeb9DeviceHeader {
    void* shim;
    uint8_t workaround[ZEB9_DEVICE_WORKAROUND_COUNT];
    uint32_t modeWord;
    uint8_t shaderMark;
    uint32_t modelCode;
} Zeb9DeviceHeader;
_Static_assert(offsetof(Zeb9DeviceHeader, shim) == ZEB9_DEVICE_SHIM_OFFSET, "shim");
_Static_assert(offsetof(Zeb9DeviceHeader, workaround) == ZEB9_DEVICE_WORKAROUND_OFFSET, "workaround");
_Static_assert(offsetof(Zeb9DeviceHeader, modeWord) == ZEB9_DEVICE_MODE_WORD_OFFSET, "mode word");
_Static_assert(offsetof(Zeb9DeviceHeader, shaderMark) == ZEB9_DEVICE_SHADER_MARK_OFFSET, "shader mark");
_Static_assert(offsetof(Zeb9DeviceHeader, modelCode) == ZEB9_DEVICE_MODEL_CODE_OFFSET, "model code");
_Static_assert(sizeof(Zeb9DeviceHeader) == ZEB9_DEVICE_HEADER_SIZE, "device header");

typedef struct HostDevice {
    Zeb9DeviceHeader zeb9;
    unsigned char hostData[64];
} HostDevice;

enum { kPattern = 0xA5, kHostModeWord = 0x77777777 };

/* Each record with bytes after it that nobody may write. */
static struct {
    HostAdapter record;
    unsigned char after[64];
} adapter;
static struct {
    HostDevice record;
    unsigned char after[64];
} device;
static DeviceFunction deviceFuncs[kEntriesInUse + 16];
static int closes, destroys, shimWhileAlive;

static void Fill(unsigned char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) bytes[i] = kPattern;
}
static int Intact(const unsigned char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != kPattern) return 0;
    }
    return 1;
}
static int AdapterIntact(void) {
    return Intact(adapter.record.hostData0, sizeof adapter.record.hostData0) &&
           Intact(adapter.record.hostData1, sizeof adapter.record.hostData1) &&
           Intact(adapter.record.hostData2, sizeof adapter.record.hostData2) &&
           Intact(adapter.record.hostData3, sizeof adapter.record.hostData3) &&
           Intact(adapter.after, sizeof adapter.after) && adapter.record.modelCode == 0x4F6 &&
           adapter.record.groupCode == 0xC05 && adapter.record.capsFilterLevel == 9;
}
/* Stands in the entries past the table in use, which the library may neither read nor write. */
static void ZEB9_APIENTRY PastTheTable(void) {}
static int DeviceIntact(void) {
    for (size_t i = kEntriesInUse; i < sizeof deviceFuncs / sizeof deviceFuncs[0]; ++i) {
        if (deviceFuncs[i] != PastTheTable) return 0;
    }
    return Intact(device.record.hostData, sizeof device.record.hostData) && Intact(device.after, sizeof device.after);
}

static HRESULT ZEB9_APIENTRY DestroyDevice(HANDLE hDevice) {
    ++destroys;
    return hDevice == &device.record ? 0 : -1;
}
static HRESULT ZEB9_APIENTRY GetCaps(HANDLE hAdapter, const void* pData) {
    (void)pData;
    return hAdapter == &adapter.record ? 0 : -1;
}
static HRESULT ZEB9_APIENTRY CreateDevice(HANDLE hAdapter, void* pCreateData) {
    D3DDDIARG_CREATEDEVICE* create = (D3DDDIARG_CREATEDEVICE*)pCreateData;
    create->hDevice = &device.record;
    create->pDeviceFuncs[kDestroyDeviceIndex] = (DeviceFunction)DestroyDevice;
    return hAdapter == &adapter.record ? 0 : -1;
}
static HRESULT ZEB9_APIENTRY CloseAdapter(HANDLE hAdapter) {
    ++closes;
    return hAdapter == &adapter.record ? 0 : -1;
}

/* The records are static, as a copy or a zeroing of a large local may be a call to memcpy or
 * memset, which a program without a C runtime lacks. */
static D3DDDI_ADAPTERFUNCS funcs = {GetCaps, CreateDevice, CloseAdapter};
static D3DDDIARG_OPENADAPTER openData = {&adapter.record, 9, kRuntimeVersion, 0, &funcs, kDriverVersion};
static D3DDDIARG_CREATEDEVICE create = {0, 9, kRuntimeVersion, 0, 0, 0, 0, 0, 0, 0, deviceFuncs, 0, 0};
static unsigned char caps[32];

int main(void) {
    int seen = 0, broken = 0;

    Fill((unsigned char*)&adapter, sizeof adapter);
    adapter.record.modelCode = 0x4F6;
    adapter.record.groupCode = 0xC05;
    adapter.record.capsFilterLevel = 9;
    adapter.record.zeb9Slot = 0;
    Fill((unsigned char*)&device, sizeof device);
    device.record.zeb9.shim = 0;
    for (size_t k = 0; k < ZEB9_DEVICE_WORKAROUND_COUNT; ++k) device.record.zeb9.workaround[k] = 0;
    device.record.zeb9.modeWord = kHostModeWord;
    device.record.zeb9.shaderMark = 0;
    device.record.zeb9.modelCode = 0;

    broken |= OpenZEB9(&openData) != ZEB9_OPEN_OK;
    if (funcs.pfnGetCaps != GetCaps && funcs.pfnCreateDevice != CreateDevice && funcs.pfnCloseAdapter != CloseAdapter &&
        adapter.record.zeb9Slot != 0) {
        seen |= CONTRACT_HOOKED;
    } else {
        broken |= funcs.pfnGetCaps != GetCaps || funcs.pfnCreateDevice != CreateDevice ||
                  funcs.pfnCloseAdapter != CloseAdapter || adapter.record.zeb9Slot != 0;
    }
    broken |= !AdapterIntact();

    for (size_t i = kEntriesInUse; i < sizeof deviceFuncs / sizeof deviceFuncs[0]; ++i) deviceFuncs[i] = PastTheTable;
    broken |= funcs.pfnCreateDevice(&adapter.record, &create) != 0;
    broken |= funcs.pfnGetCaps(&adapter.record, caps) != 0;
    for (size_t k = 0; k < ZEB9_DEVICE_WORKAROUND_COUNT; ++k) {
        if (device.record.zeb9.workaround[k] == 1) seen |= CONTRACT_WORKAROUND;
    }
    if (device.record.zeb9.modeWord != kHostModeWord) seen |= CONTRACT_MODE_WORD;
    if (device.record.zeb9.modelCode == 0x4F6) seen |= CONTRACT_MODEL_CODE;
    shimWhileAlive = device.record.zeb9.shim != 0;
    broken |= !AdapterIntact() || !DeviceIntact();

    broken |= ((PFND3DDDI_DESTROYDEVICE)deviceFuncs[kDestroyDeviceIndex])(&device.record) != 0 || destroys != 1;
    if (shimWhileAlive) {
        seen |= CONTRACT_SHIM;
        broken |= device.record.zeb9.shim != 0;
    }
    broken |= funcs.pfnCloseAdapter(&adapter.record) != 0 || closes != 1 || adapter.record.zeb9Slot != 0;
    broken |= !AdapterIntact() || !DeviceIntact();
    return seen | (broken ? CONTRACT_BROKEN : 0);
}
