/*
 * Hands the proxy library two static factories and runs the module's start-up and shut-down.
 * ModuleStartUp stores the instance handle and the services, registers both factories and then
 * prepares settings, editor resources and sound tables; only a complete run sets g_started, which
 * ModuleShutDown needs before it saves or destroys anything. The factories fetch their texts
 * through LoadModuleString into buffers of their own, and PropPageFactory reaches the editor only
 * through the stored services.
 */
#include "plugin/module.h"

#include "engine/tables.h"
#include "platform/live_objects.h"
#include "plugin/frame_platform.h"
#include "plugin/synth.h"
#include "plugin/synth_interfaces.h"

namespace kv {

namespace {

// Both factories are constant-initialised, so their tables exist before any
// code of the module runs.
constinit SynthFactory g_synthFactory;
constinit PropPageFactory g_pageFactory;

HINSTANCE g_instance = nullptr;
// All pointers are null until ModuleStartUp copies the caller's table in, which is why
// PropPageFactory::Create tests createPage first.
ModuleServices g_services = {};
bool g_started = false;

}  // namespace

int32_t LoadModuleString(uint32_t id, char* buffer, int32_t length) {
  if (buffer == nullptr || length < 1) return 0;
  // A string resource takes precedence; a negative result means there is none, and kStringTable
  // serves instead.
  if (const int32_t loaded = LoadStringResource(id, buffer, length); loaded >= 0) return loaded;
  for (const ModuleString& entry : kStringTable) {
    if (entry.id != id) continue;
    int32_t n = 0;
    // Leaves room for the terminator: with length 5, "Settings" becomes "Sett" and the result is
    // 4.
    while (n < length - 1 && entry.text[n] != '\0') {
      buffer[n] = entry.text[n];
      ++n;
    }
    buffer[n] = '\0';
    return n;
  }
  buffer[0] = '\0';
  return 0;
}

// --- Synthesizer factory ---------------------------------------------------------------

const CLSID* SynthFactory::ClassId() { return &CLSID_KorvaneSynth; }

const WCHAR* SynthFactory::DisplayName() {
  LoadModuleString(1, text_, kFactoryTextLength);
  AnsiToWide(text_, wideText_, kFactoryTextLength);
  // Guarantees a terminator however AnsiToWide treats a text that fills the buffer.
  wideText_[kFactoryTextLength - 1] = 0;
  return wideText_;
}

IUnknown* SynthFactory::Create() {
  Synth* synth = Synth::Create();
  return synth != nullptr ? synth->Identity() : nullptr;
}

const char* SynthFactory::Name() {
  LoadModuleString(2, text_, kFactoryTextLength);
  return text_;
}

const char* SynthFactory::HelpFile() {
  // Has its own buffer, so a pointer from Name stays intact here, whereas DisplayName rewrites the
  // text Name returned.
  LoadModuleString(4, helpText_, kFactoryTextLength);
  return helpText_;
}

int32_t SynthFactory::IsInstrument() { return 1; }

// --- Property page factory ------------------------------------------------------------

const CLSID* PropPageFactory::ClassId() { return &CLSID_KorvanePropertyPage; }

const WCHAR* PropPageFactory::DisplayName() {
  LoadModuleString(3, text_, kFactoryTextLength);
  AnsiToWide(text_, wideText_, kFactoryTextLength);
  wideText_[kFactoryTextLength - 1] = 0;
  return wideText_;
}

IHostPropertyPage* PropPageFactory::Create() {
  return g_services.createPage != nullptr ? g_services.createPage() : nullptr;
}

HINSTANCE PropPageFactory::ModuleInstance() { return g_instance; }

int32_t PropPageFactory::DialogTemplate() { return kPageDialogTemplate; }

SynthFactory& TheSynthFactory() { return g_synthFactory; }
PropPageFactory& ThePageFactory() { return g_pageFactory; }

// --- Start-up and shut-down -------------------------------------------------------------

bool ModuleStartUp(HINSTANCE instance, const ModuleServices& services) {
  g_instance = instance;
  g_services = services;
  g_started = false;
  // Comes before the registrations, so the hold is in place before the proxy knows a factory that
  // can create objects.
  SetModuleHold(services.holdModule);
  if (FAILED(services.addSynthFactory(&g_synthFactory))) return false;
  if (FAILED(services.addPageFactory(&g_pageFactory))) return false;
  services.loadSettings();
  services.createEditorResources();
  BuildFixedTables();
  // The 1 ms timer resolution request belongs to the Windows entry; the
  // steady clock that times live input elsewhere has millisecond resolution.
  g_started = true;
  return true;
}

void ModuleShutDown() {
  // A module whose start-up failed loaded no settings, so it writes none back.
  if (!g_started) return;
  // Cleared first, so a repeated call saves and destroys nothing.
  g_started = false;
  g_services.saveSettings();
  g_services.destroyEditorResources();
}

HINSTANCE ModuleInstance() { return g_instance; }

}  // namespace kv
