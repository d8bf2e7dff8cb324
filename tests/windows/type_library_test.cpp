// The dispatch slots of ISynthParameters once a type library describing it is
// registered: the module finds it with LoadRegTypeLib and the component
// runtime's ITypeInfo::Invoke calls the parameter slots by their names.
//
// The module keeps the type information it found for its whole life, so this
// runs in a test process of its own (see tests/CMakeLists.txt), apart from the
// tests that expect no type library.
#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "platform/module.h"
#include "plugin/synth_interfaces.h"

namespace kv {
namespace {

// The getter and setter names of the 60 pairs, in slot order from slot 7 on.
std::vector<std::wstring> ParameterSlotNames() {
  std::vector<std::wstring> names;
#define KV_PAIR_NAMES(Name, pair) \
  names.push_back(L"Get" #Name);   \
  names.push_back(L"Set" #Name);
  KV_PARAMETER_PAIRS(KV_PAIR_NAMES)
#undef KV_PAIR_NAMES
  return names;
}

// Writes a type library like the one a host installation may register:
// ISynthParameters, derived from IDispatch, with its 120 parameter slots.
HRESULT WriteTypeLibrary(const std::wstring& path) {
  ICreateTypeLib2* library = nullptr;
  HRESULT hr = CreateTypeLib2(SYS_WIN64, path.c_str(), &library);
  if (FAILED(hr)) return hr;
  library->SetGuid(LIBID_KorvaneParameters);
  library->SetVersion(1, 0);
  library->SetLcid(LANG_NEUTRAL);
  library->SetName(const_cast<LPOLESTR>(L"KorvaneParameters"));

  ICreateTypeInfo* type = nullptr;
  hr = library->CreateTypeInfo(const_cast<LPOLESTR>(L"ISynthParameters"), TKIND_INTERFACE, &type);
  ITypeLib* standard = nullptr;
  ITypeInfo* dispatch = nullptr;
  HREFTYPE base = 0;
  if (SUCCEEDED(hr)) hr = type->SetGuid(IID_ISynthParameters);
  if (SUCCEEDED(hr)) hr = type->SetTypeFlags(TYPEFLAG_FOLEAUTOMATION);
  if (SUCCEEDED(hr)) hr = LoadTypeLib(L"stdole2.tlb", &standard);
  if (SUCCEEDED(hr)) hr = standard->GetTypeInfoOfGuid(IID_IDispatch, &dispatch);
  if (SUCCEEDED(hr)) hr = type->AddRefTypeInfo(dispatch, &base);
  if (SUCCEEDED(hr)) hr = type->AddImplType(0, base);

  const std::vector<std::wstring> names = ParameterSlotNames();
  TYPEDESC byteType{};
  byteType.vt = VT_UI1;
  for (UINT i = 0; SUCCEEDED(hr) && i < names.size(); ++i) {
    const bool getter = i % 2 == 0;
    ELEMDESC parameter{};
    if (getter) {
      parameter.tdesc.vt = VT_PTR;
      parameter.tdesc.lptdesc = &byteType;
      parameter.paramdesc.wParamFlags = PARAMFLAG_FOUT;
    } else {
      parameter.tdesc.vt = VT_I4;
      parameter.paramdesc.wParamFlags = PARAMFLAG_FIN;
    }
    FUNCDESC function{};
    function.memid = static_cast<MEMBERID>(kFirstPairSlot + i);  // the slot number
    function.funckind = FUNC_PUREVIRTUAL;
    function.invkind = INVOKE_FUNC;
    function.callconv = CC_STDCALL;
    function.cParams = 1;
    function.lprgelemdescParam = &parameter;
    function.elemdescFunc.tdesc.vt = VT_HRESULT;
    function.oVft = static_cast<SHORT>((kFirstPairSlot + i) * sizeof(void*));
    hr = type->AddFuncDesc(i, &function);
    LPOLESTR functionNames[] = {const_cast<LPOLESTR>(names[i].c_str()),
                                const_cast<LPOLESTR>(L"value")};
    if (SUCCEEDED(hr)) hr = type->SetFuncAndParamNames(i, functionNames, 2);
  }
  if (SUCCEEDED(hr)) hr = type->LayOut();
  if (SUCCEEDED(hr)) hr = library->SaveAllChanges();
  if (dispatch != nullptr) dispatch->Release();
  if (standard != nullptr) standard->Release();
  if (type != nullptr) type->Release();
  library->Release();
  return hr;
}

class TypeLibrary : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    wchar_t folder[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    path = std::wstring(folder) + L"kvdxi-parameters-test.tlb";
    ASSERT_EQ(WriteTypeLibrary(path), S_OK);
    ITypeLib* library = nullptr;
    ASSERT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_REGISTER, &library), S_OK);
    library->Release();
    // The module registered for the component runtime, as regsvr32 does it.
    std::string error;
    module = Module::Load(KV_MODULE_FILE, error);
    ASSERT_TRUE(module) << error;
    const auto registerServer = module.Symbol<ServerFunction>("DllRegisterServer");
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
  }
  void TearDown() override {
    UnRegisterTypeLib(LIBID_KorvaneParameters, 1, 0, LANG_NEUTRAL, SYS_WIN64);
    DeleteFileW(path.c_str());
    if (const auto unregisterServer = module.Symbol<ServerFunction>("DllUnregisterServer"))
      unregisterServer();
    CoUninitialize();
  }

  using ServerFunction = HRESULT(STDAPICALLTYPE*)();
  std::wstring path;
  Module module;
};

TEST_F(TypeLibrary, DispatchSlotsAnswerFromTheRegisteredLibrary) {
  ISynthParameters* parameters = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_KorvaneSynth, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&parameters)),
            S_OK);
  UINT count = 0;
  EXPECT_EQ(parameters->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);

  ITypeInfo* info = nullptr;
  ASSERT_EQ(parameters->GetTypeInfo(0, 0, &info), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, IID_ISynthParameters));
  info->ReleaseTypeAttr(attributes);
  info->Release();

  // By name to the setter of FilterCutoff (pair 27: slot 7 + 2 * 27 + 1).
  wchar_t name[] = L"SetFilterCutoff";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  ASSERT_EQ(parameters->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, kFirstPairSlot + 2 * 27 + 1);
  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_I4;
  argument.lVal = 77;
  DISPPARAMS call{&argument, nullptr, 1, 0};
  EXCEPINFO exception{};
  UINT argumentError = 0;
  ASSERT_EQ(parameters->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &call, nullptr, &exception,
                               &argumentError),
            S_OK);
  uint8_t cutoff = 0;
  EXPECT_EQ(parameters->GetFilterCutoff(&cutoff), S_OK);
  EXPECT_EQ(cutoff, 77);
  EXPECT_EQ(parameters->Release(), 0u);
}

}  // namespace
}  // namespace kv
