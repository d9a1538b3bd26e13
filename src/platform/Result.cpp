/*
 * Maps result codes to their names and one-line descriptions for the log by a linear search of one
 * fixed table. Codes missing from the table still get a name in hexadecimal and a text chosen by
 * their sign.
 */
#include "platform/Result.h"

#include <cstdio>

namespace plat {
namespace {
struct ResultText {
    HRESULT code;
    const wchar_t* name;
    const wchar_t* description;
};

// Codes that share a value are listed once: D3D_OK shows as S_OK, DI_BUFFEROVERFLOW as S_FALSE and
// DIERR_UNSUPPORTED as E_NOTIMPL.
const ResultText kResults[] = {
    {S_OK, L"S_OK", L"The operation completed successfully"},
    {S_FALSE, L"S_FALSE", L"The operation completed with a negative answer"},
    {E_FAIL, L"E_FAIL", L"Unspecified failure"},
    {E_NOTIMPL, L"E_NOTIMPL", L"Not implemented"},
    {E_NOINTERFACE, L"E_NOINTERFACE", L"No such interface supported"},
    {E_POINTER, L"E_POINTER", L"Invalid pointer"},
    {E_ABORT, L"E_ABORT", L"Operation aborted"},
    {E_UNEXPECTED, L"E_UNEXPECTED", L"Catastrophic failure"},
    {E_OUTOFMEMORY, L"E_OUTOFMEMORY", L"Ran out of memory"},
    {E_INVALIDARG, L"E_INVALIDARG", L"One or more arguments are invalid"},
    {E_ACCESSDENIED, L"E_ACCESSDENIED", L"Access denied"},
    {E_HANDLE, L"E_HANDLE", L"Invalid handle"},
    {E_FILE_NOT_FOUND, L"E_FILE_NOT_FOUND", L"The file cannot be found"},
    {D3DERR_WRONGTEXTUREFORMAT, L"D3DERR_WRONGTEXTUREFORMAT", L"The texture format is not supported"},
    {D3DERR_UNSUPPORTEDCOLOROPERATION, L"D3DERR_UNSUPPORTEDCOLOROPERATION",
     L"The colour blending operation is not supported"},
    {D3DERR_UNSUPPORTEDALPHAOPERATION, L"D3DERR_UNSUPPORTEDALPHAOPERATION",
     L"The alpha blending operation is not supported"},
    {D3DERR_TOOMANYOPERATIONS, L"D3DERR_TOOMANYOPERATIONS", L"Too many texture-filtering operations"},
    {D3DERR_NOTFOUND, L"D3DERR_NOTFOUND", L"The requested item was not found"},
    {D3DERR_MOREDATA, L"D3DERR_MOREDATA", L"There is more data than the buffer can hold"},
    {D3DERR_DEVICELOST, L"D3DERR_DEVICELOST", L"The device has been lost and cannot be reset yet"},
    {D3DERR_DEVICENOTRESET, L"D3DERR_DEVICENOTRESET", L"The device has been lost but can be reset"},
    {D3DERR_NOTAVAILABLE, L"D3DERR_NOTAVAILABLE", L"The queried technique is not available"},
    {D3DERR_OUTOFVIDEOMEMORY, L"D3DERR_OUTOFVIDEOMEMORY", L"Not enough display memory"},
    {D3DERR_INVALIDDEVICE, L"D3DERR_INVALIDDEVICE", L"The requested device type is not valid"},
    {D3DERR_INVALIDCALL, L"D3DERR_INVALIDCALL", L"Invalid call"},
    {D3DERR_DRIVERINVALIDCALL, L"D3DERR_DRIVERINVALIDCALL", L"The driver refused the call"},
    {D3DERR_WASSTILLDRAWING, L"D3DERR_WASSTILLDRAWING", L"The surface is still being drawn"},
    {D3DXERR_INVALIDDATA, L"D3DXERR_INVALIDDATA", L"The data is invalid"},
    {DSERR_ALLOCATED, L"DSERR_ALLOCATED", L"The sound resource is already in use"},
    {DSERR_CONTROLUNAVAIL, L"DSERR_CONTROLUNAVAIL", L"The sound control is not available"},
    {DSERR_INVALIDCALL, L"DSERR_INVALIDCALL", L"The sound call is not valid now"},
    {DSERR_BUFFERLOST, L"DSERR_BUFFERLOST", L"The sound buffer memory has been lost"},
    {DSERR_NODRIVER, L"DSERR_NODRIVER", L"No sound driver is available"},
    {DIERR_INPUTLOST, L"DIERR_INPUTLOST", L"Access to the input device has been lost"},
    {DIERR_NOTACQUIRED, L"DIERR_NOTACQUIRED", L"The input device is not acquired"},
};

// Returns the first entry with the code in table order, or null when none matches.
const ResultText* Find(HRESULT hr) {
    for (const auto& r : kResults)
        if (r.code == hr) return &r;
    return nullptr;
}
} // namespace

std::wstring ResultName(HRESULT hr) {
    if (const ResultText* r = Find(hr)) return r->name;
    wchar_t buf[16];
    // Sixteen wide characters hold "0x", eight hex digits and the terminator; for example, an
    // unlisted 0x88760001 prints as "0x88760001".
    std::swprintf(buf, 16, L"0x%08X", static_cast<unsigned>(hr));
    return buf;
}

std::wstring ResultDescription(HRESULT hr) {
    if (const ResultText* r = Find(hr)) return r->description;
    // Unknown codes are told apart by sign: -1 gives "Unknown error", 2 gives "Unknown success
    // code".
    return Failed(hr) ? L"Unknown error" : L"Unknown success code";
}
} // namespace plat
