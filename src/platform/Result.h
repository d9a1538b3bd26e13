// 32-bit result codes with the Windows values, and their names and descriptions for the log.
#pragma once

#include <cstdint>
#include <string>

using HRESULT = int32_t;

// Turns a code written as its unsigned Windows bit pattern into the signed type while keeping the
// bits: 0x80004005u becomes a negative value, so Failed is true for it.
constexpr HRESULT MakeResult(uint32_t v) { return static_cast<HRESULT>(v); }

inline constexpr HRESULT S_OK = 0;
// S_FALSE is non-negative, so Succeeded holds for it even though it answers no.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = MakeResult(0x80004005u);
inline constexpr HRESULT E_NOTIMPL = MakeResult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = MakeResult(0x80004002u);
inline constexpr HRESULT E_POINTER = MakeResult(0x80004003u);
inline constexpr HRESULT E_ABORT = MakeResult(0x80004004u);
inline constexpr HRESULT E_UNEXPECTED = MakeResult(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = MakeResult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeResult(0x80070057u);
inline constexpr HRESULT E_ACCESSDENIED = MakeResult(0x80070005u);
inline constexpr HRESULT E_HANDLE = MakeResult(0x80070006u);
inline constexpr HRESULT E_FILE_NOT_FOUND = MakeResult(0x80070002u);

// Graphics device results (facility 0x876).
inline constexpr HRESULT D3D_OK = 0;
inline constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = MakeResult(0x88760818u);
inline constexpr HRESULT D3DERR_UNSUPPORTEDCOLOROPERATION = MakeResult(0x88760819u);
inline constexpr HRESULT D3DERR_UNSUPPORTEDALPHAOPERATION = MakeResult(0x8876081Au);
inline constexpr HRESULT D3DERR_TOOMANYOPERATIONS = MakeResult(0x8876081Du);
inline constexpr HRESULT D3DERR_NOTFOUND = MakeResult(0x88760866u);
inline constexpr HRESULT D3DERR_MOREDATA = MakeResult(0x88760867u);
inline constexpr HRESULT D3DERR_DEVICELOST = MakeResult(0x88760868u);
inline constexpr HRESULT D3DERR_DEVICENOTRESET = MakeResult(0x88760869u);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = MakeResult(0x8876086Au);
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = MakeResult(0x8876017Cu);
inline constexpr HRESULT D3DERR_INVALIDDEVICE = MakeResult(0x8876086Bu);
inline constexpr HRESULT D3DERR_INVALIDCALL = MakeResult(0x8876086Cu);
inline constexpr HRESULT D3DERR_DRIVERINVALIDCALL = MakeResult(0x8876086Du);
inline constexpr HRESULT D3DERR_WASSTILLDRAWING = MakeResult(0x8876021Cu);
inline constexpr HRESULT D3DXERR_INVALIDDATA = MakeResult(0x88760B59u);

// Sound results (facility 0x878).
inline constexpr HRESULT DSERR_ALLOCATED = MakeResult(0x8878000Au);
inline constexpr HRESULT DSERR_CONTROLUNAVAIL = MakeResult(0x8878001Eu);
inline constexpr HRESULT DSERR_INVALIDCALL = MakeResult(0x88780032u);
inline constexpr HRESULT DSERR_BUFFERLOST = MakeResult(0x88780096u);
inline constexpr HRESULT DSERR_NODRIVER = MakeResult(0x88780078u);

// Input results.
inline constexpr HRESULT DIERR_INPUTLOST = MakeResult(0x8007001Eu);
// These input codes lie in the Win32 facility (0x8007xxxx), like E_OUTOFMEMORY and E_HANDLE, not
// in a facility of their own.
inline constexpr HRESULT DIERR_NOTACQUIRED = MakeResult(0x8007000Cu);
// Same value as E_NOTIMPL, so ResultName reports it as "E_NOTIMPL".
inline constexpr HRESULT DIERR_UNSUPPORTED = MakeResult(0x80004001u);
// Same value as S_FALSE: a success code that ResultName reports as "S_FALSE".
inline constexpr HRESULT DI_BUFFEROVERFLOW = 1;

// Only the sign bit decides, so every non-negative code, such as S_FALSE or DI_BUFFEROVERFLOW,
// counts as a success.
constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

namespace plat {
// Name of a result code ("E_FAIL"); codes not in the table give their value in hexadecimal.
std::wstring ResultName(HRESULT hr);
// A one-line description; codes not in the table give a generic text.
std::wstring ResultDescription(HRESULT hr);
} // namespace plat
