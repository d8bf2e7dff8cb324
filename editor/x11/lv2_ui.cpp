// The LV2 UI of korvane.lv2 (ui:X11UI, in a binary of its own): the editor's
// panel embedded in the host's window. Parameter changes go to the plug-in as
// control port writes; the host's port events and the plug-in's Patch
// announcements move the panel; the host's idle calls drive the window and its
// 50 ms tick. No access to the plug-in instance is needed.
//
// Thread: the host's UI thread, for every entry point.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "editor/settings.h"
#include "editor/x11/port_parameters.h"
#include "editor/x11/x11_editor.h"

namespace kv::x11 {
namespace {

// The host hands out these numbers at run time, so they cannot be constants. Mapping a URI again
// gives the same number, so the second Uris made in Instantiate agrees with the one inside Ui.
struct Uris {
  LV2_URID atomEventTransfer, atomObject, atomUrid, atomPath, atomChunk, atomFloat;
  LV2_URID patchSet, patchGet, patchProperty, patchValue;
  LV2_URID instrument, patch, scaleFactor;
  explicit Uris(LV2_URID_Map* map) {
    const auto m = [map](const char* uri) { return map->map(map->handle, uri); };
    atomEventTransfer = m(LV2_ATOM__eventTransfer);
    atomObject = m(LV2_ATOM__Object);
    atomUrid = m(LV2_ATOM__URID);
    atomPath = m(LV2_ATOM__Path);
    atomChunk = m(LV2_ATOM__Chunk);
    atomFloat = m(LV2_ATOM__Float);
    patchSet = m(LV2_PATCH__Set);
    patchGet = m(LV2_PATCH__Get);
    patchProperty = m(LV2_PATCH__property);
    patchValue = m(LV2_PATCH__value);
    instrument = m(lv2::kInstrumentPropertyUri);
    patch = m(lv2::kPatchPropertyUri);
    scaleFactor = m(LV2_UI__scaleFactor);
  }
};

// One open UI, held by the host as an opaque handle from Instantiate to Cleanup. The port writer
// and the load request capture `this`, so the object must stay at its heap address.
class Ui {
 public:
  Ui(LV2UI_Write_Function write, LV2UI_Controller controller, LV2_URID_Map* map)
      : write_(write),
        controller_(controller),
        uris_(map),
        parameters_([this](uint32_t port, float value) {
          // Protocol 0 is LV2's plain control write: one float, size 4.
          write_(controller_, port, sizeof value, 0, &value);
        }) {
    lv2_atom_forge_init(&forge_, map);
  }

  // The editor holds a raw pointer to parameters_, so it goes first. This also runs when Open
  // fails; Open loads the settings before anything else, so the save still follows a load.
  ~Ui() {
    editor_.reset();
    editor::SaveSettings();
  }

  bool Open(unsigned long parent, double hostScale, LV2UI_Request_Value* request, std::string& error) {
    request_ = request;
    editor::LoadSettings();
    X11Editor::Options options;
    options.parent = parent;
    const char* forced = std::getenv("KVDXI_SCALE");
    // atoi gives 0 for text that is not a number, the same as for an unset variable; a setting of
    // 2 arrives as ChooseScale(2, hostScale).
    options.scale = ChooseScale(forced != nullptr ? std::atoi(forced) : 0, hostScale);
    // Without the host feature the option stays empty, and X11Editor::RunFileDialog goes straight
    // to its own chooser.
    if (request_ != nullptr) options.hostLoadRequest = [this] { return RequestInstrument(); };
    editor_ = X11Editor::Open(options, &parameters_, error);
    if (!editor_) return false;
    AskForPatch();
    return true;
  }

  X11Editor& editor() { return *editor_; }

  // Takes a protocol 0 float for a control port, or an atom on the notify port, and drops the
  // rest. The size check keeps a buffer of another length from being read as a float.
  void PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    if (format == 0 && size == sizeof(float)) {
      parameters_.PortEvent(port, *static_cast<const float*>(buffer));
    } else if (format == uris_.atomEventTransfer && port == lv2::kPortNotify) {
      Notification(static_cast<const LV2_Atom*>(buffer));
    }
  }

  // The wait of 0 ms keeps the host's UI thread from being held up. A nonzero result is LV2's way
  // to tell the host that the window was closed.
  int Idle() {
    editor_->Pump(0);
    return editor_->closed() ? 1 : 0;
  }

 private:
  LV2UI_Write_Function write_;
  LV2UI_Controller controller_;
  Uris uris_;
  LV2_Atom_Forge forge_{};
  PortParameters parameters_;
  LV2UI_Request_Value* request_ = nullptr;
  std::unique_ptr<X11Editor> editor_;

  // The host's file chooser for the plug-in's instrument path.
  bool RequestInstrument() {
    // Success means only that the host took the request; a file follows later, or never if the
    // user cancels. Any other status makes the editor fall back to its own chooser. Open installs
    // this callback only when request_ is not null.
    return request_->request(request_->handle, uris_.instrument, uris_.atomPath, nullptr) ==
           LV2UI_REQUEST_VALUE_SUCCESS;
  }

  // patch:Get of the Patch: the plug-in answers with its bytes on the notify
  // port, which may differ from the ports after a restored state.
  void AskForPatch() {
    // The message takes 40 bytes: 16 for the object header, 8 for the property's key and context,
    // 8 for the URID atom's header and 4 for its body, padded to 8.
    uint8_t buffer[128];
    lv2_atom_forge_set_buffer(&forge_, buffer, sizeof buffer);
    LV2_Atom_Forge_Frame frame;
    auto* message = reinterpret_cast<LV2_Atom*>(lv2_atom_forge_object(&forge_, &frame, 0, uris_.patchGet));
    lv2_atom_forge_key(&forge_, uris_.patchProperty);
    lv2_atom_forge_urid(&forge_, uris_.patch);
    lv2_atom_forge_pop(&forge_, &frame);
    write_(controller_, lv2::kPortControl, lv2_atom_total_size(message), uris_.atomEventTransfer, message);
  }

  // Accepts one shape, a patch:Set whose property is the Patch and whose value is a chunk; each
  // test guards the cast or read after it. Keys the object lacks leave their pointers null.
  void Notification(const LV2_Atom* atom) {
    if (atom->type != uris_.atomObject) return;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(atom);
    if (object->body.otype != uris_.patchSet) return;
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(object, uris_.patchProperty, &property, uris_.patchValue, &value, 0);
    if (property == nullptr || property->type != uris_.atomUrid || value == nullptr) return;
    if (reinterpret_cast<const LV2_Atom_URID*>(property)->body == uris_.patch && value->type == uris_.atomChunk) {
      parameters_.PatchAnnounced(static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(value)), value->size);
    }
  }
};

const void* Feature(const LV2_Feature* const* features, const char* uri) {
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
    if (std::strcmp(features[i]->URI, uri) == 0) return features[i]->data;
  return nullptr;
}

LV2UI_Handle Instantiate(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
  auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(Feature(features, LV2_URID__map)));
  if (map == nullptr) {
    std::fprintf(stderr, "Korvane DXi UI: the host does not map URIs (urid:map)\n");
    return nullptr;
  }
  const auto parent = reinterpret_cast<uintptr_t>(Feature(features, LV2_UI__parent));
  auto* resize = static_cast<const LV2UI_Resize*>(Feature(features, LV2_UI__resize));
  auto* request = static_cast<LV2UI_Request_Value*>(const_cast<void*>(Feature(features, LV2_UI__requestValue)));
  auto ui = std::make_unique<Ui>(write, controller, map);
  double hostScale = 0;
  Uris uris(map);
  if (const auto* options = static_cast<const LV2_Options_Option*>(Feature(features, LV2_OPTIONS__options))) {
    // The option array ends with a zero key. hostScale stays 0 when the host states no scale or
    // gives it in a type other than float.
    for (; options->key != 0; ++options)
      if (options->key == uris.scaleFactor && options->type == uris.atomFloat && options->value != nullptr)
        hostScale = *static_cast<const float*>(options->value);
  }
  std::string error;
  if (!ui->Open(static_cast<unsigned long>(parent), hostScale, request, error)) {
    std::fprintf(stderr, "Korvane DXi UI: %s\n", error.c_str());
    return nullptr;
  }
  Surface& surface = ui->editor().surface();
  *widget = reinterpret_cast<LV2UI_Widget>(static_cast<uintptr_t>(surface.window()));
  if (resize != nullptr) resize->ui_resize(resize->handle, surface.pixelWidth(), surface.pixelHeight());
  // Ownership passes to the host here, until Cleanup deletes the Ui; on the failure path above,
  // the unique_ptr deletes it instead.
  return ui.release();
}

void Cleanup(LV2UI_Handle handle) { delete static_cast<Ui*>(handle); }

void PortEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
  static_cast<Ui*>(handle)->PortEvent(port, size, format, buffer);
}

int Idle(LV2UI_Handle handle) { return static_cast<Ui*>(handle)->Idle(); }

const void* ExtensionData(const char* uri) {
  static const LV2UI_Idle_Interface idle = {Idle};
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idle;
  return nullptr;
}

const LV2UI_Descriptor kDescriptor = {lv2::kUiUri, Instantiate, Cleanup, PortEvent, ExtensionData};

}  // namespace
}  // namespace kv::x11

// Hosts count the index up from 0 until they get null, so this binary offers one UI.
extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  return index == 0 ? &kv::x11::kDescriptor : nullptr;
}
