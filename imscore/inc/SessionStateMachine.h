#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Export.h"
#include "base/FlatMap.h"
#include "base/SharedText.h"
#include "sip/inc/syntax/VeskExceptionCodes.h"

// Where one dialog of an INVITE session stands, on either side.
enum RzSipSessionStates : std::int32_t {
  kSessionOver = -3,        // from GetNextSessionState: the session has ended, or is about to
  kSessionNotAllowed = -2,  // from GetNextSessionState; from GetCurrentSessionState for a null id
  kSessionUnknown = -1,     // from GetCurrentSessionState: no record

  RZE_SESS_INITIATED = 0,
  RZE_SESS_EARLY,
  RZE_SESS_ACK_PENDING,
  RZE_SESS_CONFIRMED,
  RZE_SESS_REJECTED,
  RZE_SESS_CANCELLING,
  RZE_SESS_TERMINATED,
  RZE_SESS_REINV_INITIATED,
  RZE_SESS_REINV_EARLY,
  RZE_SESS_REINV_ACK_PENDING,
  RZE_SESS_REINV_REJECTED,
  RZE_SESS_REINV_CANCELLING,
  RZE_SESS_UPDATE_INITIATED,
  RZE_SESS_TERM_PENDING,  // the BYE waits for the ACK (RFC 3261, 15)
};

// A message, sent or received.
enum RzSipSessionStateTriggerMsgs : std::uint32_t {
  RZE_SESS_TRIG_1XX,
  RZE_SESS_TRIG_2XX,
  RZE_SESS_TRIG_FAILURE,  // 300 to 699
  RZE_SESS_TRIG_REINVITE,
  RZE_SESS_TRIG_ACK,
  RZE_SESS_TRIG_UPDATE,
  RZE_SESS_TRIG_CANCEL,
  RZE_SESS_TRIG_BYE,
  RZE_SESS_TRIG_491_RECEIVED,
  RZE_SESS_TRIG_TERMINATE_BEFORE_ACK,  // the application hangs up, or the ACK never comes
  RZE_SESS_TRIG_491_SENT,
};

namespace vesk {

// Results of CheckAndMoveSessionState. A refusal changes nothing.
inline constexpr signed char kSessionMoved = 0;
inline constexpr signed char kSessionMoveRefused = -1;
inline constexpr signed char kSessionAlreadyOver = -2;

struct SessionStateRecord {
  RzSipSessionStates state;
  std::uint64_t serialNumber;  // in order of creation
};

// The part of a RequestProcessor that keeps the state of each dialog of its INVITE sessions, by exact dialog id. It
// only decides which message is allowed when: it sends nothing and raises no event.
//
// Whoever owns a dialog removes its record at the end. No more than kMaxDialogs have one at a time.
class VESK_API SessionStateMachine {
 public:
  static constexpr size_t kMaxDialogs = 128;

  // The transition table: a state, kSessionNotAllowed or kSessionOver.
  RzSipSessionStates GetNextSessionState(RzSipSessionStates current, RzSipSessionStateTriggerMsgs trigger);

  // A dialog without a record moves from RZE_SESS_INITIATED, and gets one if the move is allowed.
  signed char CheckAndMoveSessionState(RzSipSessionStateTriggerMsgs trigger, const char* dialogId);
  // The same, but it never makes a record: for a dialog that may have no owner, who would remove it again.
  signed char moveWithoutAdding(RzSipSessionStateTriggerMsgs trigger, const char* dialogId);

  RzSipSessionStates GetCurrentSessionState(const char* dialogId);
  // Null when there is none. `position`, unless null, takes the record's place in order of creation, or else the
  // number of records, which is negative when there is no room for another.
  SessionStateRecord* getSessionStateStructByDialogID(const char* dialogId, signed char* position);
  void RemoveSessionStateMachineByDialogID(const char* dialogId);
  // The same for a dialog that may have no record, which is no fault: in one search, without a log line.
  void forgetSessionState(std::string_view dialogId) { m_records.erase(dialogId); }

  // A dialog id with its hash, for the tables of dialogs that look up one id more than once.
  using DialogKey = HashedKey<std::string_view>;
  static DialogKey keyOf(std::string_view dialogId);
  void forgetSessionState(const DialogKey& dialog) { m_records.erase(dialog); }

  size_t sessionStateCount() const { return m_records.size(); }
  bool hasRoomForSession() const { return m_records.size() < kMaxDialogs; }

  // Every refusal leaves its reason here.
  virtual void SetLastErrorCode(VESK_EXCEPTION_CODES code) = 0;

 protected:
  SessionStateMachine() = default;
  ~SessionStateMachine() = default;

  // As CheckAndMoveSessionState for a dialog that has a record or for whose id `keptId` gives a kept text, else as
  // moveWithoutAdding. `keptId` is asked only of a dialog without a record, so that a move takes one search; a new
  // record shares the text that it gives.
  template <class KeptId>
  signed char moveAddingIf(RzSipSessionStateTriggerMsgs trigger, const char* dialogId, KeptId keptId) {
    if (!dialogId) return move(trigger, nullptr, nullptr, NewDialog::kForget);
    const DialogKey dialog = keyOf(dialogId);
    return moveFoundAddingIf(trigger, dialog, find(dialog), keptId);
  }
  // The same for a dialog whose record, or its absence, `record` shows already.
  template <class KeptId>
  signed char moveFoundAddingIf(RzSipSessionStateTriggerMsgs trigger, const DialogKey& dialog,
                                SessionStateRecord* record, KeptId keptId) {
    const SharedText* kept = record ? nullptr : keptId(dialog);
    return move(trigger, &dialog, record, kept ? NewDialog::kAdd : NewDialog::kForget, kept);
  }
  SessionStateRecord* find(const DialogKey& dialog);

 private:
  enum class NewDialog { kAdd, kForget };
  // A record's key views the id that it keeps.
  struct Entry {
    SharedText dialogId;
    SessionStateRecord record{};
  };

  // `record` is that of the dialog, found already, or null; `dialog` is null for a null id. A new record keeps `kept`,
  // or else a copy of the id.
  signed char moveFinding(RzSipSessionStateTriggerMsgs trigger, const char* dialogId, NewDialog newDialog);
  signed char move(RzSipSessionStateTriggerMsgs trigger, const DialogKey* dialog, SessionStateRecord* record,
                   NewDialog newDialog, const SharedText* kept = nullptr);
  SessionStateRecord* find(std::string_view dialogId) { return find(keyOf(dialogId)); }

  FlatMap<std::string_view, Entry> m_records;
  std::uint64_t m_nextSerialNumber = 0;
};

}  // namespace vesk
