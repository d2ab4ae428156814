#pragma once

#include "base/Export.h"
#include "base/Memory.h"

class MafMessage;

// Receives the messages of one port. The port's agent creates and deletes it.
class VESK_API MafActiveObject {
 public:
  VESK_TRACKED(kFramework);

  MafActiveObject() = default;
  virtual ~MafActiveObject() = default;
  MafActiveObject(const MafActiveObject&) = delete;
  MafActiveObject& operator=(const MafActiveObject&) = delete;

  // 0 on success. The message stays the framework's.
  virtual int ProcessMessage(MafMessage& message) = 0;
  // Non-zero when the clean-up sweep may delete the object.
  virtual int CanBeDeleted() = 0;

  void SetPortId(signed char port) { m_port = port; }
  signed char portId() const { return m_port; }

 private:
  signed char m_port = 0;
};
