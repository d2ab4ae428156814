#include "sip/inc/syntax/HeaderNames.h"

#include "base/Text.h"

namespace vesk {
namespace {

struct CompactForm {
  std::string_view letter;
  std::string_view name;
};

constexpr CompactForm kCompactForms[] = {
    {"a", "Accept-Contact"},
    {"b", "Referred-By"},
    {"c", "Content-Type"},
    {"e", "Content-Encoding"},
    {"f", "From"},
    {"i", "Call-ID"},
    {"k", "Supported"},
    {"l", "Content-Length"},
    {"m", "Contact"},
    {"o", "Event"},
    {"r", "Refer-To"},
    {"s", "Subject"},
    {"t", "To"},
    {"u", "Allow-Events"},
    {"v", "Via"},
    {"x", "Session-Expires"},
};

}  // namespace

std::string_view longHeaderName(std::string_view name) {
  if (name.size() != 1) return name;
  for (const CompactForm& form : kCompactForms) {
    if (equalsIgnoreCase(name, form.letter)) return form.name;
  }
  return name;
}

std::string_view compactHeaderName(std::string_view name) {
  for (const CompactForm& form : kCompactForms) {
    if (equalsIgnoreCase(name, form.name)) return form.letter;
  }
  return name;
}

bool sameHeaderName(std::string_view a, std::string_view b) {
  return equalsIgnoreCase(longHeaderName(a), longHeaderName(b));
}

}  // namespace vesk
