#pragma once

// The device's XML library, which turns the documents of two schemas into records. Their text comes from the network:
// the library takes any namespace prefix, resolves no entities but the predefined ones, and bounds the nesting.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/KelApi.h"

enum eXMLSchemaID : uint32_t { kXmlSchemaIms3gpp = 22, kXmlSchemaRegInfo = 26 };

template <typename Element>
class RzSingleElementList {
 public:
  uint16_t count() const { return static_cast<uint16_t>(m_elements.size()); }

  // `index` is below count().
  const Element& GetKeyAtIndex(uint16_t index) const { return m_elements[index]; }

  void add(Element element) {
    if (m_elements.size() < UINT16_MAX) m_elements.push_back(std::move(element));
  }

 private:
  std::vector<Element> m_elements;
};

class KEL_API XmlDocument {
 public:
  virtual ~XmlDocument() = default;
};

// --- kXmlSchemaRegInfo: RFC 3680, with the GRUU elements of RFC 5628 ---

// The values count from 0 in the order of the schema; kXmlUnknownValue is any other.
inline constexpr int32_t kXmlUnknownValue = -1;
enum rz_registration_state_type_enum : int32_t {};
enum rz_contact_event_type_enum : int32_t {};

inline constexpr char kXmlPublicGruuClass[] = "rz_pub_gruu";
inline constexpr char kXmlTemporaryGruuClass[] = "rz_temp_gruu";
inline constexpr char kXmlUnknownParameterClass[] = "rz_unknown_param";

// An extension element or an unknown-param of a contact.
struct XmlSimpleElement {
  const char* getStringValue() const { return value ? value->c_str() : nullptr; }

  std::string className;
  std::string name;  // of an unknown-param
  std::optional<std::string> value;
};

struct XmlContact {
  std::optional<std::string> uri;
  rz_contact_event_type_enum event{kXmlUnknownValue};
  uint64_t durationRegistered = 0;
  uint64_t expires = 0;
  std::optional<std::string> callId;
  RzSingleElementList<XmlSimpleElement> unknownParameters;
  RzSingleElementList<XmlSimpleElement> extensions;
};

struct XmlRegistration {
  std::optional<std::string> aor;
  rz_registration_state_type_enum state{kXmlUnknownValue};
  RzSingleElementList<XmlContact> contacts;
};

struct XmlRegInfo : XmlDocument {
  uint32_t version = 0;
  bool isFull = false;
  RzSingleElementList<XmlRegistration> registrations;
};

// --- kXmlSchemaIms3gpp: 3GPP TS 24.229, 7.6 ---

struct XmlAlternativeService {
  std::optional<std::string> type;
  std::optional<std::string> action;
};

struct XmlIms3gpp : XmlDocument {
  bool isPresent = false;  // the root is <ims-3gpp>, with a version
  std::optional<XmlAlternativeService> alternativeService;
};

// --- Parsing ---

class KEL_API XmlUnMarshaller {
 public:
  virtual ~XmlUnMarshaller() = default;

  // The record of the context's schema, or null.
  virtual std::unique_ptr<XmlDocument> unmarshal(const char* text) = 0;
};

class KEL_API XmlContext {
 public:
  virtual ~XmlContext() = default;

  // It belongs to the context. May be null.
  virtual XmlUnMarshaller* createUnMarshaller() = 0;
};

class KEL_API XMLFactory {
 public:
  // Null for a schema that the library does not know.
  static std::unique_ptr<XmlContext> newInstance(eXMLSchemaID schema);
};
