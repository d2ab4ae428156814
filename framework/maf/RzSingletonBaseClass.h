#pragma once

#include "base/Export.h"

// The base of every per-task singleton. Shut-down deletes the singletons through it.
class VESK_API RzSingletonBaseClass {
 public:
  RzSingletonBaseClass() = default;
  virtual ~RzSingletonBaseClass() = default;
  RzSingletonBaseClass(const RzSingletonBaseClass&) = delete;
  RzSingletonBaseClass& operator=(const RzSingletonBaseClass&) = delete;
};
