/* A host driver that ships zeb9: it opens adapters as a Direct3D 9 user-mode driver does and
 * hands each to OpenZEB9, one through the DDI's record as the platform's header declares it,
 * one through a record of the host's own. Run as `zeb9_consumer hooked` under a known
 * application's name (csgo.exe) it expects the adapter functions hooked and closing the
 * adapter to come back to it; as `zeb9_consumer untouched`, every table as it was. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* The parts of the DDI header this host uses, declared as that header declares them. */
typedef void* HANDLE;
typedef int32_t HRESULT;
typedef struct _D3DDDI_ADAPTERFUNCS {
    HRESULT (*pfnGetCaps)(HANDLE hAdapter, const void* pData);
    HRESULT (*pfnCreateDevice)(HANDLE hAdapter, void* pCreateData);
    HRESULT (*pfnCloseAdapter)(HANDLE hAdapter);
} D3DDDI_ADAPTERFUNCS;
typedef struct _D3DDDIARG_OPENADAPTER {
    HANDLE hAdapter;
    uint32_t Interface;
    uint32_t Version;
    const void* pAdapterCallbacks;
    D3DDDI_ADAPTERFUNCS* pAdapterFuncs;
    uint32_t DriverVersion;
} D3DDDIARG_OPENADAPTER;

#include <zeb9.h>

static int closes;
static HRESULT GetCaps(HANDLE hAdapter, const void* pData) { (void)hAdapter; (void)pData; return 0; }
static HRESULT CreateDevice(HANDLE hAdapter, void* pCreateData) { (void)hAdapter; (void)pCreateData; return 0; }
static HRESULT CloseAdapter(HANDLE hAdapter) { (void)hAdapter; ++closes; return 0; }

int32_t OpenWithoutDdiHeader(void* pOpenData);

static void* HookSlot(const unsigned char* record) {
    void* slot;
    memcpy(&slot, record + ZEB9_ADAPTER_HOOK_SLOT_OFFSET, sizeof slot);
    return slot;
}

/* Opens one adapter through open, then closes it; 0 when all went as expected. */
static int OpenAndClose(const char* how, int viaDdiRecord, int hooked) {
    static unsigned char record[ZEB9_ADAPTER_RECORD_MIN_SIZE];
    D3DDDI_ADAPTERFUNCS funcs = {GetCaps, CreateDevice, CloseAdapter};
    D3DDDIARG_OPENADAPTER open = {record, 0, 0, NULL, &funcs, 0};
    memset(record, 0, sizeof record);
    closes = 0;
    const int32_t result = viaDdiRecord ? OpenZEB9(&open) : OpenWithoutDdiHeader(&open);
    const int changed = funcs.pfnGetCaps != GetCaps && funcs.pfnCreateDevice != CreateDevice &&
                        funcs.pfnCloseAdapter != CloseAdapter && HookSlot(record) != NULL;
    const int unchanged = funcs.pfnGetCaps == GetCaps && funcs.pfnCreateDevice == CreateDevice &&
                          funcs.pfnCloseAdapter == CloseAdapter && HookSlot(record) == NULL;
    const HRESULT closed = funcs.pfnCloseAdapter(record);
    const int ok = result == ZEB9_OPEN_OK && (hooked ? changed : unchanged) && closed == 0 && closes == 1 &&
                   HookSlot(record) == NULL;
    printf("%s: OpenZEB9 returned %d, adapter functions %s, close reached the host %d time(s): %s\n", how, (int)result,
           changed ? "hooked" : unchanged ? "untouched" : "half hooked", closes, ok ? "as expected" : "NOT as expected");
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc != 2 || (strcmp(argv[1], "hooked") != 0 && strcmp(argv[1], "untouched") != 0)) {
        fprintf(stderr, "usage: zeb9_consumer hooked|untouched\n");
        return 2;
    }
    const int hooked = strcmp(argv[1], "hooked") == 0;
    setvbuf(stdout, NULL, _IONBF, 0);
    return OpenAndClose("with the DDI's record", 1, hooked) | OpenAndClose("with the host's own record", 0, hooked);
}
