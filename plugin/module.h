// The plug-in module: its string table, the two factories it hands to the proxy
// library, and its start-up and shut-down.
//
// The module itself implements no class objects and no registration: it
// registers the synthesizer factory and the property page factory with the
// proxy at start-up, and its four exports forward to the proxy (exports.cpp).
// What start-up calls is passed in as ModuleServices, so the order can be
// checked without a proxy or an editor.
#pragma once

#include <cstdint>

#include "plugin/com_basics.h"
#include "plugin/host_interfaces.h"
#include "platform/live_objects.h"  // the objects that hold the module

namespace kv {

// --- String table ------------------------------------------------------------------

struct ModuleString {
  uint32_t id;
  const char* text;
};

// The module's texts by number.
inline constexpr ModuleString kStringTable[] = {
    {1, "Korvane DXi"},  // synthesizer display name
    {2, "Korvane DXi"},  // synthesizer name
    {3, "Settings"},     // property page title
    {4, "KVDXi.hlp"},    // help file
};

// Copies string `id` into `buffer` of `length` characters: at most length - 1
// characters and a terminator. Returns the number of characters copied; 0 and
// an empty text when the table has no such string.
int32_t LoadModuleString(uint32_t id, char* buffer, int32_t length);

// --- Factories ------------------------------------------------------------------------

inline constexpr int32_t kFactoryTextLength = 128;  // characters of each text buffer
inline constexpr int32_t kPageDialogTemplate = 200;

// The synthesizer factory, one static instance. The returned texts live in the
// factory's buffers, which every call of the same slot overwrites.
class SynthFactory final : public ISynthFactory {
 public:
  constexpr SynthFactory() = default;

  const CLSID* STDMETHODCALLTYPE ClassId() override;
  const WCHAR* STDMETHODCALLTYPE DisplayName() override;  // string 1, widened
  IUnknown* STDMETHODCALLTYPE Create() override;          // a new Synth, count 0

  const char* STDMETHODCALLTYPE Name() override;      // string 2
  const char* STDMETHODCALLTYPE HelpFile() override;  // string 4
  int32_t STDMETHODCALLTYPE IsInstrument() override;  // 1

 private:
  char text_[kFactoryTextLength] = {};
  char helpText_[kFactoryTextLength] = {};
  WCHAR wideText_[kFactoryTextLength] = {};
};

// The property page factory, one static instance.
class PropPageFactory final : public IPropPageFactory {
 public:
  constexpr PropPageFactory() = default;

  const CLSID* STDMETHODCALLTYPE ClassId() override;
  const WCHAR* STDMETHODCALLTYPE DisplayName() override;  // string 3, widened
  // A new page with count 0 from the module's page maker, or null.
  IHostPropertyPage* STDMETHODCALLTYPE Create() override;
  HINSTANCE STDMETHODCALLTYPE ModuleInstance() override;
  int32_t STDMETHODCALLTYPE DialogTemplate() override;  // 200

 private:
  char text_[kFactoryTextLength] = {};
  WCHAR wideText_[kFactoryTextLength] = {};
};

SynthFactory& TheSynthFactory();
PropPageFactory& ThePageFactory();

// --- Start-up and shut-down --------------------------------------------------------------

// What the module's start-up and shut-down call besides its own steps.
struct ModuleServices {
  HRESULT (*addSynthFactory)(ISynthFactory* factory);    // the proxy's AddFactory
  HRESULT (*addPageFactory)(IPropPageFactory* factory);  // the proxy's AddFactory
  void (*loadSettings)();
  void (*createEditorResources)();
  void (*saveSettings)();
  void (*destroyEditorResources)();
  IHostPropertyPage* (*createPage)();  // a new editor page with count 0, or null
  // Keeps the module loaded (true) while any of its objects lives, and lets it
  // go again (false) when the last one is gone: the proxy then answers its
  // unload question exactly. May be null where nothing loads the module.
  void (*holdModule)(bool hold) = nullptr;
};

// Start-up, on the thread that loads the module: registers the synthesizer
// factory, then the page factory (stopping at the first negative result), loads
// the settings, creates the editor resources and builds the rate-independent
// sound tables. Returns false when a registration failed; the module is then
// not usable and its shut-down does nothing.
bool ModuleStartUp(HINSTANCE instance, const ModuleServices& services);

// Shut-down, on the thread that unloads the module, after a successful
// start-up: saves the settings, then destroys the editor resources.
void ModuleShutDown();

// The module's own instance handle, as passed to start-up.
HINSTANCE ModuleInstance();

// The services of the shipped module: the proxy's operations and the editor's
// functions (exports.cpp, part of the module only).
const ModuleServices& ShippedModuleServices();

}  // namespace kv
