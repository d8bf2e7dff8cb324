// The frame's system services where there is no component system: the 8-bit
// code page is Windows-1252 (the Western default of the system the plug-in
// format comes from), and no type library is ever registered.
#include "plugin/frame_platform.h"

namespace kv {

namespace {

// Windows-1252 bytes 0x80..0x9F; the rest of the code page equals Latin-1.
// Unassigned bytes map to themselves, as the system's conversion does.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

WCHAR Widen(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x80 && byte < 0xA0) return static_cast<WCHAR>(kHighControls[byte - 0x80]);
  return static_cast<WCHAR>(byte);
}

}  // namespace

int32_t AnsiToWide(const char* text, WCHAR* buffer, int32_t length) {
  int32_t written = 0;
  while (written < length) {
    const char c = text[written];
    buffer[written++] = Widen(c);
    if (c == '\0') break;
  }
  return written;
}

int32_t LoadStringResource(uint32_t, char*, int32_t) { return -1; }

HRESULT ParameterTypeInfoCount(UINT* count) {
  *count = 0;
  return S_OK;
}

HRESULT ParameterTypeInfo(LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT ParameterIdsOfNames(LPOLESTR*, UINT, DISPID*) { return E_NOTIMPL; }

HRESULT ParameterInvoke(ISynthParameters*, DISPID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                        UINT*) {
  return E_NOTIMPL;
}

}  // namespace kv
