// One editor paint: the copy pulled and the window picture composed, as every
// editor window does twenty times a second.
#include <benchmark/benchmark.h>

#include "editor/composer.h"
#include "instruments/factory_bank.h"

namespace kv::editor {
namespace {

void BM_ComposeFrame(benchmark::State& run) {
  const Skin* skin = BuiltInSkin(static_cast<int>(run.range(0)));
  if (!skin) {
    run.SkipWithError("built without the skin");
    return;
  }
  EditorState state;
  const PresetRecord& record = FactoryBank::Record(40);
  for (int i = 0; i < kParamCount; ++i) state.values[i] = record.patch[PatchByteOf(static_cast<Param>(i))];
  Frame frame;
  int meter = 0;
  for (auto _ : run) {
    meter = (meter + 1) % 8;
    ComposeFrame(*skin, state, {meter, 7 - meter}, frame);
    benchmark::DoNotOptimize(frame.pixels.data());
  }
  run.SetItemsProcessed(run.iterations());
}
BENCHMARK(BM_ComposeFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kv::editor
