#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "base/Retire.h"
#include "sip/inc/connection/SipTypes.h"
#include "sip/inc/transaction/RzSipTransaction.h"

namespace vesk {

// The ten transactions of one connection, and which of them is current. A transaction's id is its slot.
class TransactionTable {
 public:
  TransactionTable() : m_pArrTransactions() {}
  // A connection ends its transactions before it goes, so its table is mostly empty by then: the slots are only
  // destroyed one by one when one holds a transaction.
  ~TransactionTable() {
    if (m_count != 0) std::destroy_at(&m_pArrTransactions);
  }
  TransactionTable(const TransactionTable&) = delete;
  TransactionTable& operator=(const TransactionTable&) = delete;

  // Null for an empty slot, and for any number that is not a slot.
  RzSipTransaction* at(int slot) const {
    return isTransactionSlot(slot) ? m_pArrTransactions[static_cast<std::size_t>(slot)].get() : nullptr;
  }

  // The current id outlives its transaction; it is -1 before the first.
  int currentId() const { return m_iTransID; }
  void setCurrentId(int slot) { m_iTransID = slot; }
  RzSipTransaction* current() const { return at(m_iTransID); }

  // The transaction in the lowest slot for which `test` holds, or null.
  template <class Test>
  RzSipTransaction* find(Test test) const {
    for (const auto& transaction : m_pArrTransactions) {
      if (transaction && test(*transaction)) return transaction.get();
    }
    return nullptr;
  }
  RzSipTransaction* first() const {
    return empty() ? nullptr : find([](const RzSipTransaction&) { return true; });
  }
  // Asked on every close, so it looks at no slot.
  bool empty() const { return m_count == 0; }

  // -1 when all are taken.
  int firstFreeSlot() const {
    for (int slot = 0; slot < kMaxTransactions; ++slot) {
      if (!at(slot)) return slot;
    }
    return -1;
  }

  // Puts the transaction into the slot that its id names and makes it current.
  void add(Owned<RzSipTransaction> transaction) {
    m_iTransID = transaction->id();
    auto& slot = m_pArrTransactions[static_cast<std::size_t>(m_iTransID)];
    if (!slot) ++m_count;
    slot = std::move(transaction);
  }

  // Stops its timers and retires it.
  void remove(const RzSipTransaction& transaction) {
    auto& slot = m_pArrTransactions[static_cast<std::size_t>(transaction.id())];
    if (slot) --m_count;
    slot.reset();
  }

 private:
  // In a union, so that the destructor decides whether the slots are destroyed.
  union {
    std::array<Owned<RzSipTransaction>, kMaxTransactions> m_pArrTransactions;
  };
  int m_iTransID = -1;
  int m_count = 0;  // occupied slots
};

}  // namespace vesk
