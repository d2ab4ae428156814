/*
 * Decodes the XML bodies of registration event notifications and answers queries about them.
 * Parsing appends one node per address of record to m_addresses, fills it from its contacts and
 * gathers their events in a bit mask. Queries put pointers to matching nodes into m_results and
 * return that array, so results last until the next query, a removal or a clean. Nodes must keep
 * their addresses while the list grows, as the next links, m_pCurrent and m_results point at them.
 * A second parser handles the 3GPP body that may carry an alternative service.
 */
#include "imscore/inc/RegEventNotifyProcessor.h"

#include <algorithm>

#include "base/Log.h"
#include "base/Text.h"

namespace {

// In the order of eRegEvent.
constexpr const char* kEventNames[] = {"REGISTERED",  "CREATED",   "REFRESHED",    "SHORTENED", "EXPIRED",
                                       "DEACTIVATED", "PROBATION", "UNREGISTERED", "REJECTED"};

// The cast below is unchecked, so the schema and the Document type must belong together, as
// kXmlSchemaRegInfo does with XmlRegInfo. Null means missing input, failed setup or failed
// parsing.
template <typename Document>
std::unique_ptr<Document> parse(eXMLSchemaID schema, const char* body) {
  if (!body) {
    IMS_ERROR("RegEventNotifyProcessor | Input parameter NULL");
    return nullptr;
  }
  const auto context = XMLFactory::newInstance(schema);
  XmlUnMarshaller* unmarshaller = context ? context->createUnMarshaller() : nullptr;
  if (!unmarshaller) {
    IMS_SERIOUS("XML Init failed!!!");
    return nullptr;
  }
  std::unique_ptr<Document> document(static_cast<Document*>(unmarshaller->unmarshal(body).release()));
  if (!document) IMS_SERIOUS("XML Parsing failed!!!");
  return document;
}

// Clamps instead of wrapping: 5000000000 becomes 4294967295, where a plain cast would give
// 705032704.
uint32_t asSeconds(uint64_t value) { return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX)); }

}  // namespace

// Returns the event mask, in which bit n stands for the name at index n of kEventNames. 0 means
// failure or no known event. A registration without an address ends the parse, but the nodes added
// before it stay in the list.
uint32_t RegEventNotifyProcessor::ParseNotifyXmlBody(const char* body) {
  const auto document = parse<XmlRegInfo>(kXmlSchemaRegInfo, body);
  if (!document) return 0;
  m_iVersion = document->version;
  m_bFullDocument = document->isFull;
  IMS_TRACE("RegEventNotifyProcessor::ParseNotifyXmlBody | m_iVersion = %d, m_bFullDocument = %d", m_iVersion,
            m_bFullDocument);

  for (uint16_t i = 0; i < document->registrations.count(); ++i) {
    const XmlRegistration& registration = document->registrations.GetKeyAtIndex(i);
    if (!registration.aor) {
      IMS_ERROR("RegEventNotifyProcessor::ParseNotifyXmlBody | Failed to add new AoR");
      return 0;
    }
    AddNewAorToList(*registration.aor);
    SetAorState(registration.state);
    // The contacts share one node. With two of them the node ends up describing the second, while
    // the mask has the events of both.
    for (uint16_t j = 0; j < registration.contacts.count(); ++j) storeContact(registration.contacts.GetKeyAtIndex(j));
  }
  return m_eventMask;
}

void RegEventNotifyProcessor::AddNewAorToList(const std::string& aor) {
  // Taken before the new node is appended; afterwards back() would be the new node itself.
  rzRegInfoContactList* last = m_addresses.empty() ? nullptr : &m_addresses.back();
  m_pCurrent = &m_addresses.emplace_back(rzRegInfoContactList{aor});
  if (last) last->next = m_pCurrent;
}

void RegEventNotifyProcessor::SetAorState(rz_registration_state_type_enum state) {
  const auto value = static_cast<uint32_t>(state);
  // The comparison is unsigned, so a negative value is refused as well. Accepted values move up by
  // one: 0 is stored as 1. A refused one leaves the node's state as it was.
  if (value >= kAorTerminated) return IMS_ERROR("RegEventNotifyProcessor::SetAorState | Unknown state %d", state);
  m_pCurrent->aorState = static_cast<eAorState>(value + 1);
}

// Nothing of an earlier contact stays.
void RegEventNotifyProcessor::storeContact(const XmlContact& contact) {
  *m_pCurrent = {.aor = std::move(m_pCurrent->aor),
                 .aorState = m_pCurrent->aorState,
                 .expires = asSeconds(contact.expires),
                 .durationRegistered = asSeconds(contact.durationRegistered),
                 .contactUri = contact.uri,
                 .callId = contact.callId};
  // These steps must follow the assignment, which resets the event, the GRUUs and the instance. It
  // also resets next, which is harmless as the current node is the last in the list.
  SetContactEvent(contact.event);
  GetPubGruuandTempGruuFromList(contact.extensions);
  GetSIPInstanceFromList(contact.unknownParameters);
}

void RegEventNotifyProcessor::SetContactEvent(rz_contact_event_type_enum event) {
  const auto value = static_cast<uint32_t>(event);
  if (value >= kContactRejected) return IMS_ERROR("RegEventNotifyProcessor::SetContactEvent | Unknown event %d", event);
  // The stored event is one above the schema value, while the mask bit is the value itself: 4 is
  // stored as 5, sets bit 4 (mask 16) and matches "EXPIRED" in kEventNames.
  m_pCurrent->contactEvent = static_cast<eRegEvent>(value + 1);
  m_eventMask |= 1U << value;
}

void RegEventNotifyProcessor::GetPubGruuandTempGruuFromList(const RzSingleElementList<XmlSimpleElement>& extensions) {
  for (uint16_t i = 0; i < extensions.count(); ++i) {
    const XmlSimpleElement& element = extensions.GetKeyAtIndex(i);
    // Elements are told apart by a class name prefix; if one kind occurs twice, the later value
    // stays.
    if (element.className.starts_with(kXmlPublicGruuClass)) m_pCurrent->publicGruu = element.value;
    if (element.className.starts_with(kXmlTemporaryGruuClass)) m_pCurrent->temporaryGruu = element.value;
  }
}

void RegEventNotifyProcessor::GetSIPInstanceFromList(const RzSingleElementList<XmlSimpleElement>& parameters) {
  for (uint16_t i = 0; i < parameters.count(); ++i) {
    const XmlSimpleElement& element = parameters.GetKeyAtIndex(i);
    if (!element.className.starts_with(kXmlUnknownParameterClass) || !element.name.starts_with("+sip.instance"))
      continue;
    // A matching parameter without a value ends the search, and an instance found earlier is kept.
    if (!element.getStringValue()) {
      return IMS_ERROR(
          "RegEventNotifyProcessor::GetSIPInstanceFromList, m_pCurrent/pUnknownParamObj->getStringValue() invalid");
    }
    m_pCurrent->sipInstance = vesk::removeQuotes(element.getStringValue());
  }
}

// Returns -1 if the body cannot be parsed and 0 otherwise, so 0 does not mean that a service was
// found.
int RegEventNotifyProcessor::ParseRegRestoreNotifyXmlBody(const char* body) {
  const auto document = parse<XmlIms3gpp>(kXmlSchemaIms3gpp, body);
  if (!document) return -1;
  if (!document->isPresent) return 0;
  if (document->alternativeService) {
    IMS_TRACE(
        "RegEventNotifyProcessor::ParseRegRestoreNotifyXmlBody | <ims-3gpp> element is present, including a version "
        "attribute with the <alternative-service> child element");
  }
  // An element without an alternative service resets m_service to its default, whereas a missing
  // element, handled above, leaves the old value.
  m_service = document->alternativeService.value_or(XmlAlternativeService());
  return 0;
}

// Fills the slots from `firstSlot` on, and gives the first one that it has left.
template <typename Predicate>
size_t RegEventNotifyProcessor::collect(size_t firstSlot, Predicate wanted) {
  size_t slot = firstSlot;
  for (rzRegInfoContactList& node : m_addresses) {
    if (!wanted(node)) continue;
    if (slot < kResultSlots) m_results[slot++] = &node;
    // Tested after the store, so the limit is reported as soon as the last slot is filled, even if
    // no further node matches. If the array was full from the start, nothing is written.
    if (slot == kResultSlots) {
      IMS_SERIOUS("RegEventNotifyProcessor::GetContactLists | Max limit reached");
      break;
    }
  }
  return slot;
}

// The first null marks the end, which works because the slots are filled without gaps and removal
// closes them up.
size_t RegEventNotifyProcessor::filledSlots() const {
  return static_cast<size_t>(std::find(m_results.begin(), m_results.end(), nullptr) - m_results.begin());
}

// The array belongs to this object and is reused by the next query. The count is optional.
rzRegInfoContactList** RegEventNotifyProcessor::results(size_t filled, uint8_t* count) {
  if (count) *count = static_cast<uint8_t>(filled);
  return m_results.data();
}

// Results are grouped by event, not in document order: mask 17 has bits 0 and 4, so the registered
// nodes come first and the expired ones follow. A node has one event and so appears at most once.
rzRegInfoContactList** RegEventNotifyProcessor::GetRegInfoContactList(int eventMask, uint8_t* count) {
  m_results = {};
  for (uint32_t bit = 0; bit < std::size(kEventNames); ++bit) {
    if (!(eventMask & (1 << bit))) continue;
    IMS_TRACE("RegEventNotifyProcessor::GetRegInfoContactList | %s list", kEventNames[bit]);
    GetContactLists(static_cast<eRegEvent>(bit + 1));
  }
  return results(filledSlots(), count);
}

void RegEventNotifyProcessor::GetContactLists(eRegEvent event) {
  collect(filledSlots(), [event](const auto& node) { return node.contactEvent == event; });
}

// Appends to what the array already holds, and the count covers both: two earlier entries and
// three matches give 5, if there is room.
rzRegInfoContactList** RegEventNotifyProcessor::GetRegInfoContactListWithSubState(eAorState state, uint8_t* count) {
  return results(collect(filledSlots(), [state](const auto& node) { return node.aorState == state; }), count);
}

// Starts at slot 0 and overwrites, in contrast to the query by state.
rzRegInfoContactList** RegEventNotifyProcessor::GetContactLists(uint8_t* count) {
  return results(collect(0, [](const auto&) { return true; }), count);
}

// Finds the node by address, not by content, so the pointer must come from this object's list. The
// caller must not use it afterwards.
void RegEventNotifyProcessor::RemoveRegContactListNode(const rzRegInfoContactList* node) {
  const auto found =
      std::find_if(m_addresses.begin(), m_addresses.end(), [node](auto& other) { return &other == node; });
  if (found == m_addresses.end()) {
    return IMS_ERROR("RegEventDecoderSchema::RemoveRegContactListNode | Node to delete NOT found");
  }
  // The predecessor is linked past the node while the node still exists, since its next is read
  // here.
  if (found != m_addresses.begin()) std::prev(found)->next = found->next;
  // Moves the remaining results up and clears the tail, so that filledSlots does not stop at a
  // gap.
  std::fill(std::remove(m_results.begin(), m_results.end(), node), m_results.end(), nullptr);
  m_addresses.erase(found);
  // The current node may be the erased one; AddNewAorToList sets a new one before the setters need
  // it.
  m_pCurrent = nullptr;
}

// Drops the nodes together with the pointers to them kept here. Pointers that callers still hold
// from earlier queries become invalid.
void RegEventNotifyProcessor::CleanRegContactList() {
  m_addresses.clear();
  m_pCurrent = nullptr;
  m_results = {};
}
