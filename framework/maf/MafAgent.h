#pragma once

#include "base/Export.h"
#include "base/Memory.h"
#include "framework/inc/maf/MafIds.h"

class MafActiveObject;

// Creates and deletes the active objects of the ports that it is registered for. Results: 0 on success, 1 on failure.
class VESK_API MafAgent {
 public:
  VESK_TRACKED(kFramework);

  // Registers nothing: the derived class calls Register and Deregister.
  MafAgent() = default;
  // Registers the agent for the port until it is destroyed.
  MafAgent(signed char port, signed char workerClass);
  virtual ~MafAgent();
  MafAgent(const MafAgent&) = delete;
  MafAgent& operator=(const MafAgent&) = delete;

  // Called when the first message for the port is delivered.
  virtual int CreateActObj(signed char port, MafActiveObject** object) = 0;
  virtual int DeleteActObj(signed char port, MafActiveObject* object) = 0;

  // Takes the port and binds it to the worker of the class.
  int Register(signed char port, signed char workerClass);
  int Deregister(signed char port);

 private:
  signed char m_port = vesk::kNoPort;
};
