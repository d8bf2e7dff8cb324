/*
 * Looks programs up by number in the constant table factory::kPrograms; outside 0..94 Name returns
 * null, while Record throws through at().
 */
#include "instruments/factory_bank.h"

#include "instruments/factory_programs.h"

namespace kv {

const char* FactoryBank::Name(int program) {
  if (program < 0 || program >= kCount) return nullptr;
  return factory::kPrograms[program].name;
}

const PresetRecord& FactoryBank::Record(int program) {
  return factory::kPrograms.at(program).record;
}

ProgramGroup FactoryBank::Group(int program) {
  // Each test relies on the earlier ones: 30 fails `< 30`, passes `< 60` and is Synth.
  if (program < 6) return ProgramGroup::Plain;
  if (program < 30) return ProgramGroup::Bass;
  if (program < 60) return ProgramGroup::Synth;
  if (program < 65) return ProgramGroup::Organ;
  if (program < 75) return ProgramGroup::Pad;
  if (program < 85) return ProgramGroup::Percussion;
  return ProgramGroup::Effect;
}

}  // namespace kv
