// The frame's system services on Windows: the ANSI code page conversion of
// the system, the module's string table resource, and the type library
// registered for ISynthParameters (LoadRegTypeLib), looked up when a dispatch
// slot first needs it and then kept for the life of the module.
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <string>

#include "plugin/frame_platform.h"
#include "plugin/synth_interfaces.h"

namespace kv {

namespace {

// The described interface once found; never released, as it lives as long as
// the module (releasing it at process detach would call into the component
// runtime under the loader lock).
std::atomic<ITypeInfo*> g_parameterInfo{nullptr};

// The type information of ISynthParameters from the registered type library,
// version 1.0, language neutral; null while none is registered. A lookup that
// fails is tried again at the next call.
ITypeInfo* ParameterInfo() {
  if (ITypeInfo* info = g_parameterInfo.load(std::memory_order_acquire)) return info;
  ITypeLib* library = nullptr;
  if (FAILED(LoadRegTypeLib(LIBID_KorvaneParameters, 1, 0, LANG_NEUTRAL, &library)) ||
      library == nullptr) {
    return nullptr;
  }
  ITypeInfo* info = nullptr;
  const HRESULT hr = library->GetTypeInfoOfGuid(IID_ISynthParameters, &info);
  library->Release();
  if (FAILED(hr) || info == nullptr) return nullptr;
  ITypeInfo* expected = nullptr;
  if (!g_parameterInfo.compare_exchange_strong(expected, info, std::memory_order_acq_rel)) {
    info->Release();  // another thread kept its lookup first
    return expected;
  }
  return info;
}

// The module that holds this code: KVDXi.dll, or a program linked with the frame.
HMODULE CodeModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&g_parameterInfo), &module);
  return module;
}

}  // namespace

int32_t AnsiToWide(const char* text, WCHAR* buffer, int32_t length) {
  if (length < 1) return 0;
  const int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);  // with terminator
  if (needed <= 0) return 0;
  if (needed <= length) return MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, length);
  // Too long: as much as fits, without a terminator.
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), needed);
  for (int32_t i = 0; i < length; ++i) buffer[i] = wide[static_cast<size_t>(i)];
  return length;
}

int32_t LoadStringResource(uint32_t id, char* buffer, int32_t length) {
  const HMODULE module = CodeModule();
  // Strings live in blocks of 16; without the block the module has no such table.
  if (module == nullptr ||
      FindResourceW(module, MAKEINTRESOURCEW(id / 16 + 1), MAKEINTRESOURCEW(6) /* RT_STRING */) ==
          nullptr) {
    return -1;
  }
  const int copied = LoadStringA(module, id, buffer, length);
  if (copied <= 0) buffer[0] = '\0';
  return copied > 0 ? copied : 0;
}

HRESULT ParameterTypeInfoCount(UINT* count) {
  *count = ParameterInfo() != nullptr ? 1 : 0;
  return S_OK;
}

HRESULT ParameterTypeInfo(LCID, ITypeInfo** info) {
  ITypeInfo* found = ParameterInfo();
  if (found == nullptr) {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  if (info == nullptr) return E_POINTER;
  found->AddRef();
  *info = found;
  return S_OK;
}

HRESULT ParameterIdsOfNames(LPOLESTR* names, UINT count, DISPID* ids) {
  ITypeInfo* info = ParameterInfo();
  if (info == nullptr) return E_NOTIMPL;
  return info->GetIDsOfNames(names, count, ids);
}

HRESULT ParameterInvoke(ISynthParameters* self, DISPID member, WORD flags,
                        DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                        UINT* argumentError) {
  ITypeInfo* info = ParameterInfo();
  if (info == nullptr) return E_NOTIMPL;
  return info->Invoke(self, member, flags, parameters, result, exception, argumentError);
}

}  // namespace kv
