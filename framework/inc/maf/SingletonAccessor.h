#pragma once

#include "framework/inc/maf/MafIds.h"
#include "framework/maf/Globals.h"
#include "framework/maf/RzSingletonBaseClass.h"

namespace vesk {

// The base of every `_SO` class: `class MirelConfig_SO : public SingletonAccessor<MirelConfig, kMirelConfigSlot> {};`
template <class Singleton, signed char kSlot>
class SingletonAccessor {
 public:
  // The calling task's singleton, created on first use and owned by the registry. Null when the library is not running
  // on the task, or when shut-down has already passed the singleton's slot.
  static Singleton* Instance() {
    static_assert(kSlot >= 0 && kSlot < kSingletonSlotCount);
    // Most calls find it made: they cost a look into the registry.
    if (const Globals* globals = Globals::Instance()) {
      if (RzSingletonBaseClass* made = globals->singletonIn(kSlot)) return static_cast<Singleton*>(made);
    }
    constexpr auto create = []() -> RzSingletonBaseClass* { return new Singleton; };
    return static_cast<Singleton*>(Globals::findOrCreateSingleton(kSlot, create));
  }
};

}  // namespace vesk
