#include "sip/inc/syntax/SipString.h"

#include <algorithm>

#include "base/Text.h"

namespace {

int lengthDifference(std::string_view a, std::string_view b) {
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

int compareBytes(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  const int order = a.substr(0, common).compare(b.substr(0, common));
  return order != 0 ? order : lengthDifference(a, b);
}

int compareFolded(std::string_view a, std::string_view b) {
  const auto folded = [](char c) { return static_cast<unsigned char>(vesk::toLowerAscii(c)); };
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (const int order = folded(a[i]) - folded(b[i])) return order;
  }
  return lengthDifference(a, b);
}

std::string_view countedText(const char* text, unsigned int count) {
  return text ? std::string_view(text, count) : std::string_view();
}

}  // namespace

SipString& SipString::operator=(const SipString& other) {
  if (this != &other) assign(other.view());
  return *this;
}

void SipString::assign(std::string_view text) {
  m_text = text;
  m_valid |= !text.empty();
}

VESK_EXCEPTION_CODES SipString::append(const char* text, unsigned int count) {
  if (count == 0) return kErrNone;
  if (!text) return kErrInvalidArgument;
  m_text.append(text, count);
  m_valid = true;
  return kErrNone;
}

VESK_EXCEPTION_CODES SipString::append(const char* text) { return append(text, vesk::viewOf(text).size()); }

VESK_EXCEPTION_CODES SipString::append(const SipString& other) { return append(other.c_str(), other.length()); }

VESK_EXCEPTION_CODES SipString::append(char c) { return append(&c, 1); }

VESK_EXCEPTION_CODES SipString::reserve(unsigned int capacity) {
  m_text.reserve(capacity);
  m_valid |= capacity > 0;
  return kErrNone;
}

unsigned int SipString::copy(char* destination, unsigned int count, unsigned int position) const {
  return destination && position < length() ? m_text.copy(destination, count, position) : 0;
}

VESK_EXCEPTION_CODES SipString::copy(SipString& destination, unsigned int count, unsigned int position) const {
  if (position > length()) return kErrInvalidArgument;
  destination.assign(view().substr(position, count));
  return kErrNone;
}

int SipString::compare(const SipString& other) const { return compareBytes(view(), other.view()); }

int SipString::compare(const char* text, unsigned int count) const {
  return compareBytes(view(), countedText(text, count));
}

int SipString::compare(const char* text) const { return compareBytes(view(), vesk::viewOf(text)); }

int SipString::caseCompare(const SipString& other) const { return compareFolded(view(), other.view()); }

int SipString::caseCompare(const char* text, unsigned int count) const {
  return compareFolded(view(), countedText(text, count));
}

int SipString::caseCompare(const char* text) const { return compareFolded(view(), vesk::viewOf(text)); }
