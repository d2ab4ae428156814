// The XML library on pugixml, which parses without recursion and never expands or fetches an entity of a DOCTYPE.

#include "platform/XmlLibrary.h"

#include <algorithm>
#include <pugixml.hpp>
#include <span>

#include "base/Text.h"

namespace vesk::host {
namespace {

using pugi::xml_node;

// The document element is at depth 0, so nodes down to depth 31 pass and one at depth 32 makes the
// whole document unreadable. Text nodes count as well as elements.
constexpr int kDeepestNesting = 32;

// The position of a word is its enum value, as indexOf() returns it: "active" gives 1. Reordering
// a table changes what the readers report.
constexpr std::string_view kRegistrationStates[] = {"init", "active", "terminated"};
constexpr std::string_view kContactEvents[] = {"registered",  "created",   "refreshed",    "shortened", "expired",
                                               "deactivated", "probation", "unregistered", "rejected"};

struct DepthCheck : pugi::xml_tree_walker {
  // Returning false stops the walk, and traverse() then returns false too.
  bool for_each(xml_node& /*node*/) override { return depth() < kDeepestNesting; }
};

bool isNamed(xml_node node, std::string_view localName) {
  // Compares the name without its prefix: "gr:pub-gruu" has its colon at 2 and is cut from 3.
  // Without a colon, npos + 1 wraps to 0 and the whole name is kept. The namespace that a prefix
  // stands for is not looked at.
  const std::string_view name = node.name();
  return node.type() == pugi::node_element && name.substr(name.find(':') + 1) == localName;
}

// Gives an empty node when there is no such child. pugixml lets one query that like any other, so
// callers need no check before they read from it.
xml_node childNamed(xml_node parent, std::string_view localName) {
  return parent.find_child([&](xml_node child) { return isNamed(child, localName); });
}

// Keeps a missing element apart from an empty one: the first gives no value, the second an empty
// string.
std::optional<std::string> textOf(xml_node node) {
  if (!node) return std::nullopt;
  return std::string(trim(node.text().get(), kWhiteSpace));
}

std::optional<std::string> attributeOf(xml_node node, const char* name) {
  const pugi::xml_attribute attribute = node.attribute(name);
  return attribute ? std::optional<std::string>(attribute.value()) : std::nullopt;
}

template <typename Number>
Number numberOf(xml_node node, const char* name) {
  // A missing attribute reads as empty text. Where no number can be read the result is 0, so
  // callers cannot tell that from a written 0.
  return readDecimalSaturating<Number>(trim(node.attribute(name).value())).value_or(0);
}

int32_t indexOf(std::span<const std::string_view> values, std::string_view value) {
  const auto found = std::find(values.begin(), values.end(), value);
  return found == values.end() ? kXmlUnknownValue : static_cast<int32_t>(found - values.begin());
}

// The uri, event and numbers are taken directly, and the loop then gathers the children that may
// occur repeatedly. Children with other names are passed over, so an unfamiliar extension does not
// spoil the contact.
XmlContact readContact(xml_node element) {
  XmlContact contact{.uri = textOf(childNamed(element, "uri")),
                     .event = rz_contact_event_type_enum{indexOf(kContactEvents, element.attribute("event").value())},
                     .durationRegistered = numberOf<uint64_t>(element, "duration-registered"),
                     .expires = numberOf<uint64_t>(element, "expires"),
                     .callId = attributeOf(element, "callid")};
  for (const xml_node child : element.children()) {
    if (isNamed(child, "unknown-param")) {
      contact.unknownParameters.add({kXmlUnknownParameterClass, child.attribute("name").value(), textOf(child)});
    } else if (isNamed(child, "pub-gruu")) {
      contact.extensions.add({kXmlPublicGruuClass, "", attributeOf(child, "uri")});
    } else if (isNamed(child, "temp-gruu")) {
      contact.extensions.add({kXmlTemporaryGruuClass, "", attributeOf(child, "uri")});
    }
  }
  return contact;
}

XmlRegistration readRegistration(xml_node element) {
  XmlRegistration registration{
      .aor = attributeOf(element, "aor"),
      .state = rz_registration_state_type_enum{indexOf(kRegistrationStates, element.attribute("state").value())}};
  for (const xml_node child : element.children()) {
    if (isNamed(child, "contact")) registration.contacts.add(readContact(child));
  }
  return registration;
}

std::unique_ptr<XmlDocument> readRegInfo(xml_node root) {
  // Another document element gives null, which unmarshal() hands on as its failure.
  if (!isNamed(root, "reginfo")) return nullptr;
  auto document = std::make_unique<XmlRegInfo>();
  document->version = numberOf<uint32_t>(root, "version");
  // Any other state, or none at all, counts as not full.
  document->isFull = attributeOf(root, "state") == "full";
  for (const xml_node child : root.children()) {
    if (isNamed(child, "registration")) document->registrations.add(readRegistration(child));
  }
  return document;
}

// Unlike readRegInfo() this returns a document whatever the root is called, and isPresent tells
// whether it was the expected element with a version attribute. The attribute has to exist; its
// value is not examined.
std::unique_ptr<XmlDocument> readIms3gpp(xml_node root) {
  auto document = std::make_unique<XmlIms3gpp>();
  document->isPresent = isNamed(root, "ims-3gpp") && root.attribute("version");
  if (const xml_node service = childNamed(root, "alternative-service")) {
    document->alternativeService = {textOf(childNamed(service, "type")), textOf(childNamed(service, "action"))};
  }
  return document;
}

// Context and unmarshaller in one object, which differ between schemas only in the reader function
// they are given. It keeps nothing from one text to the next.
class Context final : public XmlContext, private XmlUnMarshaller {
 public:
  using Reader = std::unique_ptr<XmlDocument> (*)(xml_node root);

  explicit Context(Reader reader) : m_reader(reader) {}

  // The pointer refers to the context itself, so it is valid as long as the context lives and must
  // not be deleted by the caller.
  XmlUnMarshaller* createUnMarshaller() override { return this; }

 private:
  std::unique_ptr<XmlDocument> unmarshal(const char* text) override {
    pugi::xml_document tree;
    DepthCheck depthCheck;
    // The order matters: a null text must not reach the parser, and the depth can be checked only
    // on a parsed tree. The reader runs once all three have passed.
    if (!text || !tree.load_string(text) || !tree.traverse(depthCheck)) return nullptr;
    return m_reader(tree.document_element());
  }

  Reader m_reader;
};

}  // namespace
}  // namespace vesk::host

// Null for a schema that has no reader here.
std::unique_ptr<XmlContext> XMLFactory::newInstance(eXMLSchemaID schema) {
  using namespace vesk::host;
  if (schema == kXmlSchemaRegInfo) return std::make_unique<Context>(readRegInfo);
  if (schema == kXmlSchemaIms3gpp) return std::make_unique<Context>(readIms3gpp);
  return nullptr;
}
