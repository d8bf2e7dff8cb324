// The factory programs as data: one entry per program, name and record. Only
// factory_bank.cpp reads this; everybody else goes through FactoryBank.
#pragma once

#include <array>

#include "instruments/factory_bank.h"

namespace kv::factory {

struct Program {
  const char* name;
  PresetRecord record;
};

// Constant-initialised at compile time.
extern const std::array<Program, FactoryBank::kCount> kPrograms;

}  // namespace kv::factory
