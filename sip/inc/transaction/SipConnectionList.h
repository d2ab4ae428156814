#pragma once

#include "base/Memory.h"

class SipClientConnection;

// A node of a list that a component keeps by head and tail. The list owns its nodes, but not their connections.
struct SipConnectionList {
  VESK_TRACKED(kSip);

  SipClientConnection* m_pSipClientConn = nullptr;
  SipConnectionList* m_pNext = nullptr;
};
