// Component object basics: 16-byte identifiers, 32-bit result codes, the three
// IUnknown slots, class objects, the task allocator and the few system types
// that the interface tables name.
//
// On Windows every name comes from the system headers. Elsewhere this header
// defines the same names with the same layouts, so portable code (the interface
// tables, the Synth, the proxy, the hosts) is written once against them. This
// is the only place that tells the two apart.
#pragma once

#include <cstdint>

#if defined(_WIN32)

#include <windows.h>
#include <objbase.h>
#include <oaidl.h>
#include <ocidl.h>
#include <olectl.h>  // SELFREG_E_CLASS

// Symbol visibility of the shared libraries (entry points, proxy operations).
#define KV_API_EXPORT __declspec(dllexport)
#define KV_API_IMPORT __declspec(dllimport)

// A wide text literal of type const WCHAR[].
#define KV_WTEXT(text) L##text

#else  // Component model defined here, with the layouts of the system's.

#include <cstdlib>
#include <cstring>

#define KV_API_EXPORT __attribute__((visibility("default")))
#define KV_API_IMPORT __attribute__((visibility("default")))

// A wide text literal of type const WCHAR[].
#define KV_WTEXT(text) u##text

// The component calling convention: the platform default on x86-64.
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE

using HRESULT = int32_t;
using ULONG = uint32_t;  // 32 bits, as on Windows (not the LP64 unsigned long)
using LONG = int32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using UINT = uint32_t;
using BOOL = int32_t;
using LCID = uint32_t;
using DISPID = int32_t;
using WCHAR = char16_t;  // UTF-16 code unit, 2 bytes as on Windows
using LPOLESTR = WCHAR*;

// Window and module handles are opaque pointers.
using HWND = struct HWND__*;
using HINSTANCE = struct HINSTANCE__*;
using HMODULE = HINSTANCE;

// Types the dispatch slots name; only pointers to them cross the tables.
struct ITypeInfo;
struct DISPPARAMS;
struct VARIANT;
struct EXCEPINFO;

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

// Result codes.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
inline constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// System interface identifiers.
inline constexpr IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ISpecifyPropertyPages = {
    0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;  // slot 0
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;                                     // slot 1
  virtual ULONG STDMETHODCALLTYPE Release() = 0;                                    // slot 2
};

struct IClassFactory : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                                   void** object) = 0;  // slot 3
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;          // slot 4
};

// Counted array of class identifiers (the property-page list); the receiver
// frees the elements with CoTaskMemFree.
struct CAUUID {
  ULONG cElems;
  GUID* pElems;
};

// The component task allocator: memory handed between caller and callee.
inline void* CoTaskMemAlloc(size_t size) { return std::malloc(size); }
inline void CoTaskMemFree(void* block) { std::free(block); }

#endif  // _WIN32
