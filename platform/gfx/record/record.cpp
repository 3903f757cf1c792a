/*
 * Simulates the Direct3D entry object in memory, so callers can be run against a configurable card
 * and made to see chosen failures. Install stores the options and registers a factory; the factory
 * builds a Direct3D from them, and CreateDevice then builds a Device that is handed the same
 * failure table. Methods returning an HResult ask that table first and validate their arguments
 * afterwards. Pointers to the latest Direct3D and device are kept in file-level variables so that
 * calling code can reach objects it did not create itself.
 */
#include "platform/gfx/record/record.h"

#include <algorithm>
#include <new>

#include "platform/gfx/record/resources.h"

namespace gfx::record {
namespace {

Options installedOptions;
Device* lastDevice = nullptr;
Direct3D* lastDirect3D = nullptr;

// Reads installedOptions when called, so edits made through InstalledOptions after Install still
// affect the next object. A configured failure and an exhausted heap look the same to the caller:
// both give null.
gfx::Direct3D* MakeDirect3D() {
    if (installedOptions.failDirect3DCreate)
        return nullptr;
    try {
        return new Direct3D(installedOptions);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool IsColorFormat(uint32_t format) {
    return BytesPerPixel(format) != 0;
}

}  // namespace

// ---- Failure table -----------------------------------------------------------------------

void FailureTable::Fail(Call call, HResult result, int times) {
    if (call >= Call::kCount)
        return;
    // Any negative count is stored as -1, which Check treats as "fail on each call". Zero disarms
    // the entry, and a second Fail for the same call replaces the first.
    entries_[Index(call)] = Entry{result, times < 0 ? -1 : times};
}

// Only the armed failures are dropped; the call counts in counts_ carry on.
void FailureTable::Clear() {
    entries_.fill(Entry{});
}

bool FailureTable::Check(Call call, HResult* result) {
    if (call >= Call::kCount)
        return false;
    // Counted before the entry is examined, so calls that are made to fail are included. With
    // times = 2, the first two calls return true and the third returns false, leaving result
    // unwritten.
    ++counts_[Index(call)];
    Entry& entry = entries_[Index(call)];
    if (entry.times == 0)
        return false;
    if (entry.times > 0)
        --entry.times;
    *result = entry.result;
    return true;
}

// ---- Options and records ----------------------------------------------------------------

Options::Options() {
    // A plain modern card: no w-buffer (tests switch it on), anisotropic filtering,
    // four blend weights with a full 256-matrix palette.
    caps.deviceType = D3DDEVTYPE_HAL;
    caps.rasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX |
                      D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_MIPMAPLODBIAS |
                      D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_ANISOTROPY;
    caps.textureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                             D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MIPFPOINT |
                             D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                             D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    caps.maxTextureWidth = 4096;
    caps.maxTextureHeight = 4096;
    caps.maxAnisotropy = 16;
    caps.maxActiveLights = 8;
    caps.maxVertexBlendMatrices = 4;
    caps.maxVertexBlendMatrixIndex = 255;
    caps.maxPrimitiveCount = 0xFFFFF;
    caps.maxVertexIndex = 0xFFFFFF;
    caps.maxStreams = 16;
    caps.maxStreamStride = 255;
    displayMode = DisplayMode{1024, 768, 60, D3DFMT_X8R8G8B8};
    // The mode list is a copy taken here. Changing displayMode later does not change modes, so a
    // test that alters one may need to alter both.
    modes = {displayMode};
    depthFormats = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8};
}

// The division drops an incomplete vertex at the end: 40 bytes with a stride of 12 hold 3
// vertices, so i = 3 gives null. Testing stride first avoids dividing by zero.
const uint8_t* DrawRecord::Vertex(size_t i) const {
    if (stride == 0 || i >= vertices.size() / stride)
        return nullptr;
    return vertices.data() + i * stride;
}

// The stored vertices begin at minIndex, not at vertex 0. With minIndex = 100, an index of 103
// reads stored vertex 3; an index below 100 has no stored vertex and gives null.
const uint8_t* DrawRecord::IndexedVertex(size_t k) const {
    if (k >= indices.size() || indices[k] < minIndex)
        return nullptr;
    return Vertex(indices[k] - minIndex);
}

// ---- Bookkeeping of the last objects ------------------------------------------------------

void NoteDevice(Device* device) {
    lastDevice = device;
}

// Compares first, so that destroying an older device does not erase the record of a newer one.
void ForgetDevice(Device* device) {
    if (lastDevice == device)
        lastDevice = nullptr;
}

// Returns null when the parameters are acceptable, otherwise a string literal naming the first
// rule broken, which the caller must not free.
const char* CheckPresentParameters(const PresentParameters& params, const Options& options) {
    if (params.swapEffect < D3DSWAPEFFECT_DISCARD || params.swapEffect > D3DSWAPEFFECT_COPY) {
        return "presentation parameters: unknown swap effect";
    }
    if (params.backBufferCount > 3)
        return "presentation parameters: more than 3 back buffers";
    if (params.windowed) {
        // Unknown means "the desktop's format" for a window.
        if (params.backBufferFormat != D3DFMT_UNKNOWN && !IsColorFormat(params.backBufferFormat)) {
            return "presentation parameters: back-buffer format is not a colour format";
        }
    } else {
        // A window may leave its size at zero, but full screen may not, and there an unknown
        // format is refused too.
        if (params.backBufferWidth == 0 || params.backBufferHeight == 0) {
            return "presentation parameters: full screen needs a back-buffer size";
        }
        if (!IsColorFormat(params.backBufferFormat)) {
            return "presentation parameters: full screen needs a colour back-buffer format";
        }
    }
    // The depth format is ignored unless an automatic depth buffer is requested.
    if (params.enableAutoDepthStencil &&
        std::find(options.depthFormats.begin(), options.depthFormats.end(),
                  params.autoDepthStencilFormat) == options.depthFormats.end()) {
        return "presentation parameters: depth format not supported";
    }
    return nullptr;
}

// ---- Direct3D object ------------------------------------------------------------------------

Direct3D::Direct3D(const Options& options)
    : failures_(std::make_shared<FailureTable>()), options_(options) {
    // Failures are armed during construction, so even the first call can fail. If two entries name
    // the same call, the later one wins.
    for (const InjectedFailure& f : options_.failures) failures_->Fail(f.call, f.result, f.times);
    CountLive(&LiveObjects::direct3Ds, 1);
    lastDirect3D = this;
}

Direct3D::~Direct3D() {
    CountLive(&LiveObjects::direct3Ds, -1);
    if (lastDirect3D == this)
        lastDirect3D = nullptr;
}

HResult Direct3D::GetDeviceCaps(uint32_t adapter, uint32_t deviceType, Caps* caps) {
    HResult injected;
    if (failures_->Check(Call::GetAdapterDeviceCaps, &injected))
        return injected;
    if (adapter != D3DADAPTER_DEFAULT || caps == nullptr)
        return D3DERR_INVALIDCALL;
    if (deviceType < D3DDEVTYPE_HAL || deviceType > D3DDEVTYPE_SW)
        return D3DERR_INVALIDCALL;
    *caps = options_.caps;
    // The configured caps carry one device type, so the type and adapter actually asked for are
    // written over the copy.
    caps->deviceType = deviceType;
    caps->adapterOrdinal = adapter;
    return D3D_OK;
}

HResult Direct3D::GetAdapterDisplayMode(uint32_t adapter, DisplayMode* mode) {
    HResult injected;
    if (failures_->Check(Call::GetAdapterDisplayMode, &injected))
        return injected;
    if (adapter != D3DADAPTER_DEFAULT || mode == nullptr)
        return D3DERR_INVALIDCALL;
    *mode = options_.displayMode;
    return D3D_OK;
}

// There is no HResult to inject here, so this call bypasses the failure table and is not counted.
uint32_t Direct3D::GetAdapterModeCount(uint32_t adapter) {
    return adapter == D3DADAPTER_DEFAULT ? static_cast<uint32_t>(options_.modes.size()) : 0;
}

HResult Direct3D::EnumAdapterModes(uint32_t adapter, uint32_t index, DisplayMode* mode) {
    HResult injected;
    if (failures_->Check(Call::EnumAdapterModes, &injected))
        return injected;
    if (adapter != D3DADAPTER_DEFAULT || mode == nullptr || index >= options_.modes.size())
        return D3DERR_INVALIDCALL;
    *mode = options_.modes[index];
    return D3D_OK;
}

HResult Direct3D::CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, uint32_t, uint32_t usage,
                                    uint32_t, uint32_t checkFormat) {
    HResult injected;
    if (failures_->Check(Call::CheckDeviceFormat, &injected))
        return injected;
    if (adapter != D3DADAPTER_DEFAULT)
        return D3DERR_INVALIDCALL;
    if (deviceType < D3DDEVTYPE_HAL || deviceType > D3DDEVTYPE_SW)
        return D3DERR_INVALIDCALL;
    // Depth usage is matched against the same list that CheckPresentParameters uses, so both agree
    // on what is supported. Other usages need only a format with a known pixel size.
    if (usage & D3DUSAGE_DEPTHSTENCIL) {
        const auto& formats = options_.depthFormats;
        return std::find(formats.begin(), formats.end(), checkFormat) != formats.end()
                   ? D3D_OK
                   : D3DERR_NOTAVAILABLE;
    }
    return IsColorFormat(checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HResult Direct3D::CreateDevice(uint32_t adapter, uint32_t deviceType, os::Window*,
                               uint32_t behaviorFlags, PresentParameters* params,
                               gfx::Device** device) {
    // Cleared before anything can fail, so an early return never leaves the caller holding an old
    // pointer.
    if (device != nullptr)
        *device = nullptr;
    HResult injected;
    if (failures_->Check(Call::CreateDevice, &injected))
        return injected;
    if (device == nullptr || params == nullptr)
        return D3DERR_INVALIDCALL;
    if (adapter != D3DADAPTER_DEFAULT)
        return D3DERR_INVALIDCALL;
    if (deviceType < D3DDEVTYPE_HAL || deviceType > D3DDEVTYPE_SW)
        return D3DERR_INVALIDCALL;
    // Exactly one kind of vertex processing must be asked for.
    const uint32_t processing =
        behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                         D3DCREATE_MIXED_VERTEXPROCESSING);
    // Subtracting 1 clears the lowest set bit in the AND, so a remainder means several flags: 0x40
    // & 0x3F is 0 and passes, while 0x60 & 0x5F is 0x40 and is refused.
    if (processing == 0 || (processing & (processing - 1)) != 0)
        return D3DERR_INVALIDCALL;
    // One shared bit is enough to fail. This models a card that rejects certain behaviours, and it
    // is tested before the presentation parameters, so its result takes precedence over theirs.
    if (behaviorFlags & options_.failingBehaviors)
        return options_.createDeviceFailure;
    if (CheckPresentParameters(*params, options_) != nullptr)
        return D3DERR_INVALIDCALL;
    try {
        *device = new Device(failures_, options_, deviceType, behaviorFlags, *params);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

// ---- Installation ---------------------------------------------------------------------------

void Install(const Options& options) {
    installedOptions = options;
    SetDirect3DFactory(&MakeDirect3D);
}

// Existing objects are not destroyed, and the last-object pointers are left as they are.
void Uninstall() {
    SetDirect3DFactory(nullptr);
    installedOptions = Options();
}

// Returns the live options, not a copy.
Options& InstalledOptions() {
    return installedOptions;
}

Device* LastDevice() {
    return lastDevice;
}

// Not an owning pointer. It becomes null when the newest object is destroyed, even if an older one
// is still alive.
Direct3D* LastDirect3D() {
    return lastDirect3D;
}

}  // namespace gfx::record
