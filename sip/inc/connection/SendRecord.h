#pragma once

#include <string_view>

#include "sip/inc/connection/DispatcherLink.h"

class RzSipTransaction;

namespace vesk {

// The record that carries one message of a connection to the dispatcher, along the path of its transaction. The
// connection has a notifier and a configuration. Each post answers false when the platform refuses the record.
class SendRecord {
 public:
  SendRecord(VeskSipLib& stack, SipConnection& connection, RzSipTransaction& transaction, std::string_view text);

  // Under a new message id, which the transaction keeps.
  bool postNew() const;
  // In place of the text that the dispatcher has under the transaction's message id.
  bool postReplacement() const;
  // Once more: the text, or without one the dispatcher's copy.
  bool postRepeat(unsigned int messageId) const;

 private:
  bool postText(bool isNew) const;
  DispatcherPost begin(RecordType type, unsigned int messageId) const;
  bool finish(DispatcherPost& post, bool isNew) const;
  // Fills the cleared descriptor of the record.
  void describe(SipMsgToDispatcher& path) const;
  void logSent(unsigned int messageId, bool isNew) const;

  VeskSipLib& m_stack;
  SipConnection& m_connection;
  RzSipTransaction& m_transaction;
  std::string_view m_text;
  bool m_compresses;
};

}  // namespace vesk
