/*
 * Keeps one state for each SIP dialog and decides from a fixed table whether a message or user
 * action may happen in it. A trigger and a dialog id come in through CheckAndMoveSessionState or
 * moveWithoutAdding, the record is found by a hashed key, and move asks the table for the next
 * state and stores it. An unknown dialog is judged as if it were in init, and is recorded only
 * when adding is wanted and the move is allowed. Refusals leave the records unchanged and are told
 * by the result and the last error code.
 */
#include "imscore/inc/SessionStateMachine.h"

#include <algorithm>
#include <iterator>

#include "base/Log.h"

namespace vesk {
namespace {

// The first two names are verdicts, not states: `no` means the trigger does not fit the state,
// `over` that the session has ended or is ending. move turns both away before it writes a record.
constexpr auto no = kSessionNotAllowed;
constexpr auto over = kSessionOver;
constexpr auto init = RZE_SESS_INITIATED;
constexpr auto early = RZE_SESS_EARLY;
constexpr auto ack = RZE_SESS_ACK_PENDING;
constexpr auto conf = RZE_SESS_CONFIRMED;
constexpr auto rej = RZE_SESS_REJECTED;
constexpr auto canc = RZE_SESS_CANCELLING;
constexpr auto term = RZE_SESS_TERMINATED;
constexpr auto reInit = RZE_SESS_REINV_INITIATED;
constexpr auto reEarly = RZE_SESS_REINV_EARLY;
constexpr auto reAck = RZE_SESS_REINV_ACK_PENDING;
constexpr auto reRej = RZE_SESS_REINV_REJECTED;
constexpr auto reCanc = RZE_SESS_REINV_CANCELLING;
constexpr auto upd = RZE_SESS_UPDATE_INITIATED;
constexpr auto pend = RZE_SESS_TERM_PENDING;

// The columns follow the order of the triggers and the rows that of the states, as both serve as
// indexes: conf with a re-INVITE gives reInit. A new last trigger must be named here and given a
// column, since a row with too few entries still compiles and is filled with zeros. Hanging up in
// ack gives pend, as the callee must await the ACK before its BYE (RFC 3261, 15); the ACK then
// leads to conf, where BYE is allowed.
constexpr size_t kTriggerCount = RZE_SESS_TRIG_491_SENT + 1;

// The stack answers a cancelled re-INVITE with 487 by itself, so the next that reCanc sees may be the ACK.
// clang-format off
constexpr RzSipSessionStates kTransitions[][kTriggerCount] = {
  //             1xx      2xx    failure re-INVITE ACK     UPDATE  CANCEL  BYE   491 in  hang up 491 out
  /* init    */ {early,   ack,   rej,    init,     init,   no,     canc,   no,   term,   no,     init},
  /* early   */ {early,   ack,   rej,    no,       no,     early,  canc,   term, no,     no,     no},
  /* ack     */ {no,      no,    no,     no,       conf,   no,     no,     term, no,     pend,   no},
  /* conf    */ {no,      conf,  no,     reInit,   conf,   upd,    no,     term, no,     no,     no},
  /* rej     */ {early,   ack,   rej,    no,       term,   no,     no,     term, no,     no,     no},
  /* canc    */ {no,      ack,   rej,    no,       term,   no,     no,     no,   no,     no,     no},
  /* term    */ {over,    over,  over,   over,     over,   over,   over,   term, over,   over,   over},
  /* reInit  */ {reEarly, reAck, reRej,  reInit,   reInit, reInit, reCanc, term, reRej,  no,     reInit},
  /* reEarly */ {reEarly, reAck, reRej,  reInit,   reInit, reInit, reCanc, term, reRej,  no,     reInit},
  /* reAck   */ {no,      no,    no,     reInit,   conf,   no,     no,     term, no,     pend,   no},
  /* reRej   */ {no,      no,    no,     reInit,   conf,   no,     no,     term, no,     no,     no},
  /* reCanc  */ {no,      reAck, reRej,  no,       conf,   no,     no,     term, no,     no,     no},
  /* upd     */ {upd,     conf,  conf,   no,       no,     no,     no,     term, no,     no,     no},
  /* pend    */ {over,    over,  over,   over,     conf,   over,   over,   term, over,   over,   over},
};
// clang-format on
static_assert(std::size(kTransitions) == RZE_SESS_TERM_PENDING + 1);

RzSipSessionStates lookUp(RzSipSessionStates current, RzSipSessionStateTriggerMsgs trigger) {
  // The state is about to index the table, so a value outside its rows must stop here.
  if (current < init || current > pend) {
    IMS_ERROR("RequestProcessor::GetNextSessionState | Invalid current state");
    return no;
  }

  // A trigger without a column gets the verdict that suits the state: `over` in term and pend,
  // `no` elsewhere. A negative trigger ends here too, as the comparison with a size_t turns it
  // into a huge number.
  const RzSipSessionStates unknownTrigger = current == term || current == pend ? over : no;
  const RzSipSessionStates next = trigger < kTriggerCount ? kTransitions[current][trigger] : unknownTrigger;
  if (next == no) IMS_ERROR("RequestProcessor::GetNextSessionState | Msg NOT allowed in current state");
  if (next == over) IMS_ERROR("RequestProcessor::GetNextSessionState | Msg Illegal in current state");
  return next;
}

}  // namespace

// Only answers what would come next and touches no record. It clears the error code even when the
// answer is a refusal; move sets the proper one afterwards.
RzSipSessionStates SessionStateMachine::GetNextSessionState(RzSipSessionStates current,
                                                            RzSipSessionStateTriggerMsgs trigger) {
  SetLastErrorCode(kErrNone);
  const RzSipSessionStates next = lookUp(current, trigger);
  IMS_TRACE("RequestProcessor::GetNextSessionState | PrevState=%d  TriggerMsg=%d  NextState=%d", current, trigger,
            next);
  return next;
}

signed char SessionStateMachine::CheckAndMoveSessionState(RzSipSessionStateTriggerMsgs trigger, const char* dialogId) {
  return moveFinding(trigger, dialogId, NewDialog::kAdd);
}

// For a dialog without a record the trigger is judged from init and the outcome is then dropped,
// so the result tells whether it was allowed but nothing is stored.
signed char SessionStateMachine::moveWithoutAdding(RzSipSessionStateTriggerMsgs trigger, const char* dialogId) {
  return moveFinding(trigger, dialogId, NewDialog::kForget);
}

signed char SessionStateMachine::moveFinding(RzSipSessionStateTriggerMsgs trigger, const char* dialogId,
                                             NewDialog newDialog) {
  // A null id is passed on as a null key, so that move reports it like its other refusals.
  if (!dialogId) return move(trigger, nullptr, nullptr, newDialog);
  // The id is hashed once, and the same key serves both the search and a later insertion.
  const DialogKey dialog = keyOf(dialogId);
  return move(trigger, &dialog, find(dialog), newDialog);
}

// The key only views the text of dialogId and must not outlive it.
SessionStateMachine::DialogKey SessionStateMachine::keyOf(std::string_view dialogId) {
  return FlatMap<std::string_view, Entry>::hashed(dialogId);
}

signed char SessionStateMachine::move(RzSipSessionStateTriggerMsgs trigger, const DialogKey* dialog,
                                      SessionStateRecord* record, NewDialog newDialog, const SharedText* kept) {
  const auto refuse = [this](const char* reason, VESK_EXCEPTION_CODES error, signed char result) {
    IMS_ERROR("RequestProcessor::CheckAndMoveSessionState | %s", reason);
    SetLastErrorCode(error);
    return result;
  };
  if (!dialog) return refuse("DialogId passed NULL", kErrInvalidArgument, kSessionMoveRefused);

  const bool adds = !record && newDialog == NewDialog::kAdd;
  // Room matters just for a new record; a known dialog can still move when the machine is full.
  if (adds && !hasRoomForSession()) return refuse("Cannot proceed", kErrGeneral, kSessionMoveRefused);

  // For an unknown dialog a 1xx gives early, which becomes its first stored state, while a BYE
  // gives `no`, so no record is made for it.
  const RzSipSessionStates next = GetNextSessionState(record ? record->state : init, trigger);
  if (next == no) return refuse("Illegal State. Cannot proceed", kErrGeneral, kSessionMoveRefused);
  // Told apart from the refusal above, so that a caller can see that the session is over rather
  // than the message wrong.
  if (next == over) return refuse("State Terminated Already", kErrGeneral, kSessionAlreadyOver);

  if (record) record->state = next;
  if (adds) {
    // The key views the record's own text, which hashes as the id does.
    const SharedText id = kept ? *kept : SharedText(dialog->key);
    // The serial number grows with each record added, which lets getSessionStateStructByDialogID
    // tell older records from newer ones.
    m_records.insert(DialogKey{id.view(), dialog->hash}, Entry{id, SessionStateRecord{next, m_nextSerialNumber++}});
  }
  return kSessionMoved;
}

// The two failures differ: a null id gives kSessionNotAllowed, an id without a record
// kSessionUnknown. The error code is kErrNone only when a record was found.
RzSipSessionStates SessionStateMachine::GetCurrentSessionState(const char* dialogId) {
  if (!dialogId) {
    IMS_ERROR("RequestProcessor::GetCurrentSessionState | DialogId passed NULL");
    SetLastErrorCode(kErrInvalidArgument);
    return kSessionNotAllowed;
  }

  const SessionStateRecord* record = find(dialogId);
  SetLastErrorCode(record ? kErrNone : kErrGeneral);
  if (record) return record->state;
  IMS_ERROR("RequestProcessor::GetCurrentSessionState | No Entry present");
  return kSessionUnknown;
}

// The pointer returned leads into the stored entry, so writing through it changes the dialog's
// state without asking the table. An unknown id gives null but leaves the error code at kErrNone.
SessionStateRecord* SessionStateMachine::getSessionStateStructByDialogID(const char* dialogId, signed char* position) {
  SetLastErrorCode(dialogId ? kErrNone : kErrInvalidArgument);
  if (!dialogId) {
    IMS_ERROR("RequestProcessor::getSessionStateStructByDialogID | Illegal input parameter");
    return nullptr;
  }

  SessionStateRecord* record = find(dialogId);
  if (position) {
    signed char older = 0;
    m_records.forEach([record, &older](std::string_view, const Entry& other) {
      // The position is the number of records made earlier. With serial numbers 3, 5 and 9, the
      // dialog numbered 5 is at 1; an unknown dialog counts them all and gets 3.
      if (!record || other.record.serialNumber < record->serialNumber) ++older;
    });
    *position = older;
  }
  return record;
}

void SessionStateMachine::RemoveSessionStateMachineByDialogID(const char* dialogId) {
  if (!dialogId) {
    IMS_ERROR("RequestProcessor::RemoveSessionStateMachineByDialogID | DialogId passed NULL");
    SetLastErrorCode(kErrInvalidArgument);
    return;
  }

  // Removing a dialog that has no record is only logged; the error code is set for a null id
  // alone.
  if (m_records.contains(dialogId)) {
    m_records.erase(dialogId);
  } else {
    IMS_ERROR("RequestProcessor::RemoveSessionStateMachineByDialogID | State Machine Not Existing");
  }
}

SessionStateRecord* SessionStateMachine::find(const DialogKey& dialog) {
  Entry* entry = m_records.find(dialog);
  return entry ? &entry->record : nullptr;
}

}  // namespace vesk
