#include "sip/inc/connection/MultipartReader.h"

#include <algorithm>
#include <climits>

#include "base/Log.h"
#include "base/Text.h"
#include "sip/inc/connection/CredentialMask.h"
#include "sip/inc/syntax/SipHeader.h"
#include "sip/inc/syntax/SipMultipartMessageBody.h"

namespace vesk {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kDashes = "--";

bool skip(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

std::vector<std::string_view> linesOf(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < limit) {
    const TextHalves halves = splitOnce(text, kLineEnd);
    lines.push_back(halves.before);
    text = halves.after;
  }
  return lines;
}

}  // namespace

MultipartReader::MultipartReader(std::string_view body, std::string_view boundary)
    : m_rest(body), m_dashBoundary(std::string(kDashes) + removeQuotes(boundary)) {}

MultipartReader::~MultipartReader() = default;

MultipartReader::Parts MultipartReader::rzSipProcessMultipartMsgBody() {
  const std::string_view preamble = takePreamble();
  for (TextHalves line = splitOnce(m_rest, kLineEnd); line.found; line = splitOnce(m_rest, kLineEnd)) {
    m_rest = line.after;
    if (!readPart(line.before)) return {};
    if (m_rest.empty()) break;
    if (ValidateCloseDelimiter()) {
      m_parts.back()->SetEpilogue(std::string(m_rest).c_str());
      break;
    }
    SIP_TRACE("SipConnection::rzSipProcessMultipartMsgBody | not a Close delimiter");
  }
  if (!m_parts.empty() && !preamble.empty()) m_parts.front()->SetPreamble(std::string(preamble).c_str());
  return std::move(m_parts);
}

std::string_view MultipartReader::takePreamble() {
  if (m_rest.starts_with(m_dashBoundary)) return {};
  const std::size_t end = m_rest.find(std::string(kLineEnd) + m_dashBoundary);
  if (end == m_rest.npos) return {};

  if (end > 0) SIP_TRACE("SipConnection::rzSipProcessMultipartMsgBody |Preamble of lenght %d found", end);
  const std::string_view preamble = m_rest.substr(0, end);
  m_rest.remove_prefix(end + kLineEnd.size());
  return preamble;
}

bool MultipartReader::readPart(std::string_view delimiterLine) {
  if (!Validateboundary(delimiterLine)) {
    SIP_ERROR("SipConnection::rzSipProcessMultipartMsgBody | open boundary failed");
    return false;
  }
  const auto headers = takeHeaderBlock();
  if (!headers) {
    SIP_ERROR("SipConnection::rzSipProcessMultipartMsgBody | no body delimiter");
    return false;
  }
  const auto bytes = rzSipProcessMessageBody();
  if (!bytes) {
    SIP_ERROR("SipConnection::rzSipProcessMultipartMsgBody | message headers failed");
    return false;
  }
  SipMultipartMessageBody* part = rzSipConstructMultipartMessageStructure();
  if (!part) return false;

  part->SetMessageBody(reinterpret_cast<const unsigned char*>(bytes->data()), static_cast<unsigned int>(bytes->size()));
  ParseAndStoreMsgHeaders(*part, *headers);
  return true;
}

bool MultipartReader::Validateboundary(std::string_view line) const {
  if (!line.starts_with(kDashes)) {
    SIP_ERROR("SipConnection::Validateboundary | invalid dash boundary");
  } else if (!skip(line, m_dashBoundary)) {
    SIP_ERROR("SipConnection::Validateboundary | boundary dosent match");
  } else if (!trim(line).empty()) {
    SIP_ERROR("SipConnection::Validateboundary | wrong dash boundary");
  } else {
    return true;
  }
  return false;
}

std::optional<std::string_view> MultipartReader::takeHeaderBlock() {
  if (skip(m_rest, kLineEnd)) return std::string_view();
  const TextHalves halves = splitOnce(m_rest, "\r\n\r\n");
  if (!halves.found) return std::nullopt;
  m_rest = halves.after;
  return halves.before;
}

// Takes the bytes up to the next delimiter, or to the end when there is none.
std::optional<std::string_view> MultipartReader::rzSipProcessMessageBody() {
  if (m_rest.starts_with(m_dashBoundary)) {
    SIP_ERROR("SipConnection::rzSipProcessMessageBody |found dash boundary in the message body");
    return std::nullopt;
  }
  SIP_TRACE("SipConnection::rzSipProcessMessageBody iContentLen:%d iLength:%d", 0, m_rest.size());
  const std::string_view bytes = m_rest.substr(0, m_rest.find(m_dashBoundary));
  m_rest.remove_prefix(bytes.size());
  return bytes;
}

SipMultipartMessageBody* MultipartReader::rzSipConstructMultipartMessageStructure() {
  auto part = m_parts.size() < kMaxParts ? make<SipMultipartMessageBody>() : nullptr;
  if (!part) {
    SIP_ERROR("SipConnection::rzSipConstructMultipartMessageStructure | no room for another part");
    return nullptr;
  }
  if (!m_parts.empty()) m_parts.back()->setNext(part.get());
  return m_parts.emplace_back(std::move(part)).get();
}

// A header that does not parse is left out, and a line without a colon ends the headers.
void MultipartReader::ParseAndStoreMsgHeaders(SipMultipartMessageBody& part, std::string_view headers) {
  SIP_TRACE("SipConnection::ParseAndStoreMsgHeaders");
  const std::vector<std::string_view> lines = linesOf(headers, UCHAR_MAX);
  if (lines.empty()) {
    SIP_ERROR("SipConnection::ParseAndStoreMsgHeaders | no Headers");
    return;
  }
  part.AllocSipHeaders(static_cast<unsigned char>(lines.size()));

  for (const std::string_view line : lines) {
    const TextHalves halves = splitOnce(line, ':');
    if (!halves.found) {
      SIP_ERROR("SipConnection::ParseAndStoreMsgHeaders | illegal header");
      return;
    }
    std::string_view value = trim(halves.after);
    if (skip(value, "<")) value = splitOnce(value, '>').before;
    SIP_TRACE("ParseAndStoreMsgHeaders | header-name: %s", halves.before);
    SIP_TRACE("ParseAndStoreMsgHeaders | header-value: %s", loggableValue(trim(halves.before), value));

    auto header = make<SipHeader>(halves.before, value);
    if (header && header->lastError() == kErrNone) {
      part.AddSipHeaders(header.release());
    } else {
      SIP_TRACE("SipConnection::ParseAndStoreMsgHeaders | sip header returns exception");
    }
  }
}

// At a delimiter. Moves behind its line when it is the closing one.
bool MultipartReader::ValidateCloseDelimiter() {
  std::string_view rest = m_rest.substr(m_dashBoundary.size());
  if (!skip(rest, kDashes)) {
    SIP_ERROR("SipConnection::ValidateCloseDelimiter | not a close delimiter");
    return false;
  }
  m_rest = trimLeft(rest);
  if (!skip(m_rest, kLineEnd)) SIP_TRACE("SipConnection::ValidateCloseDelimiter | end of the message body");
  return true;
}

}  // namespace vesk
