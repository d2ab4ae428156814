#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <optional>
#include <string>

#include "base/Export.h"
#include "base/Memory.h"
#include "platform/XmlLibrary.h"

enum eAorState : uint32_t { kAorUnknown, kAorInit, kAorActive, kAorTerminated };

// What last happened to a contact (RFC 3680, 5.1). In a mask, event n is bit n - 1.
enum eRegEvent : uint32_t {
  kContactUnknown,
  kContactRegistered,
  kContactCreated,
  kContactRefreshed,
  kContactShortened,
  kContactExpired,
  kContactDeactivated,
  kContactProbation,
  kContactUnregistered,
  kContactRejected,
};

// One address of record, with the last of its contacts.
struct rzRegInfoContactList {
  std::string aor;
  eAorState aorState = kAorUnknown;

  eRegEvent contactEvent = kContactUnknown;
  uint32_t expires = 0;  // in seconds, like the next
  uint32_t durationRegistered = 0;
  std::optional<std::string> contactUri;
  std::optional<std::string> callId;
  std::optional<std::string> publicGruu;
  std::optional<std::string> temporaryGruu;
  std::optional<std::string> sipInstance;

  rzRegInfoContactList* next = nullptr;  // in document order
};

// Decodes the bodies that the network sends about registrations: the reginfo of a NOTIFY (RFC 3680), and the
// alternative service of a 504 (3GPP TS 24.229, 7.6).
//
// Parse first, then query. The addresses and the event mask add up over all bodies parsed, so use a fresh processor for
// the state of one. It owns what it returns, which lasts until CleanRegContactList.
class VESK_API RegEventNotifyProcessor {
 public:
  VESK_TRACKED(kIms);

  static constexpr size_t kResultSlots = 10;

  RegEventNotifyProcessor() = default;
  virtual ~RegEventNotifyProcessor() = default;
  RegEventNotifyProcessor(const RegEventNotifyProcessor&) = delete;
  RegEventNotifyProcessor& operator=(const RegEventNotifyProcessor&) = delete;

  // The mask of the contact events seen so far; 0 for a body that cannot be read.
  uint32_t ParseNotifyXmlBody(const char* body);
  uint32_t version() const { return m_iVersion; }
  bool isFullDocument() const { return m_bFullDocument; }

  // 0, also when the body names no alternative service; -1 when it cannot be read.
  int ParseRegRestoreNotifyXmlBody(const char* body);

  // Null until an <ims-3gpp> body has been parsed.
  const XmlAlternativeService* alternativeService() const { return m_service ? &*m_service : nullptr; }

  // The queries fill the same ten slots, which they return; `count` takes the number that are filled.

  // The addresses whose contact event is in `eventMask`, ordered by event.
  rzRegInfoContactList** GetRegInfoContactList(int eventMask, uint8_t* count);
  // These two add to what the slots hold.
  void GetContactLists(eRegEvent event);
  rzRegInfoContactList** GetRegInfoContactListWithSubState(eAorState state, uint8_t* count);
  // The first ten addresses.
  rzRegInfoContactList** GetContactLists(uint8_t* count);

  void RemoveRegContactListNode(const rzRegInfoContactList* node);

  // Forgets the addresses, but not the mask.
  void CleanRegContactList();

 private:
  void AddNewAorToList(const std::string& aor);
  void SetAorState(rz_registration_state_type_enum state);
  void storeContact(const XmlContact& contact);
  void SetContactEvent(rz_contact_event_type_enum event);
  void GetPubGruuandTempGruuFromList(const RzSingleElementList<XmlSimpleElement>& extensions);
  void GetSIPInstanceFromList(const RzSingleElementList<XmlSimpleElement>& parameters);

  template <typename Predicate>
  size_t collect(size_t firstSlot, Predicate wanted);
  size_t filledSlots() const;
  rzRegInfoContactList** results(size_t filled, uint8_t* count);

  uint32_t m_iVersion = 0;
  bool m_bFullDocument = false;
  uint32_t m_eventMask = 0;
  std::list<rzRegInfoContactList> m_addresses;
  rzRegInfoContactList* m_pCurrent = nullptr;
  std::array<rzRegInfoContactList*, kResultSlots> m_results{};
  std::optional<XmlAlternativeService> m_service;
};
