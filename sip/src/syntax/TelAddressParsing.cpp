#include <algorithm>

#include "base/Log.h"
#include "framework/maf/MafErrorHandler.h"
#include "sip/inc/syntax/TelAddress.h"

namespace grammar = vesk::grammar;

namespace {

// A tel address up to its generic parameters. After a failure it holds the parts read before.
struct TelHead {
  std::string_view displayName;
  bool bracketed = false;
  RZ_SIP_TELURI_TYPE numberType = kTelUriUnset;
  std::string_view number;
  std::string_view isub;
  std::string_view extension;
  std::string_view context;
};

bool refuse(const char* reason) {
  SIP_ERROR("TelAddress::parseTelNameAddr %s", reason);
  return false;
}

// Up to and including "tel:".
bool readOpening(SipStrStream& stream, TelHead& head) {
  if (!stream.rest().starts_with("tel:") && stream.peek(0) != '<') {
    head.displayName = stream.takeMatch(grammar::displayName);
    if (head.displayName.empty()) return refuse("uri doesn't begin with display name or tel: or '<' ");
    stream.takeMatch(grammar::lws);
  }
  head.bracketed = stream.skip("<");
  if (!head.bracketed && !head.displayName.empty()) return refuse("missing < after display name");
  return stream.skip("tel:") || refuse("missing 'tel:' scheme");
}

// The number and the parameters that have a fixed place after it.
bool readSubscriber(SipStrStream& stream, TelHead& head) {
  head.numberType = stream.peek(0) == '+' ? kTelUriGlobal : kTelUriLocal;
  head.number = stream.take(TelAddressMatchPhoneNumber(head.numberType).match(stream, 0));
  if (head.number.empty()) return refuse("parseTelephoneURI no valid phonenumber");

  if (stream.skip(";isub=")) {
    head.isub = stream.takeMatch(grammar::uriParam);
    if (head.isub.empty()) return refuse("could not match isub param value");
  } else if (stream.skip(";ext=")) {
    head.extension = stream.takeMatch(grammar::phoneDigits);
    if (head.extension.empty()) return refuse("could not match ext param value");
  }
  if (stream.skip(";phone-context=")) {
    head.context = stream.takeMatch(grammar::phoneContext);
    if (head.context.empty()) return refuse("could not match context param value");
  }
  return true;
}

bool readTelHead(SipStrStream& stream, TelHead& head) {
  return readOpening(stream, head) && readSubscriber(stream, head);
}

bool readClosingBracket(SipStrStream& stream) {
  if (stream.skip(">")) return true;
  SIP_ERROR("TelAddress::parseTelephoneURI uri with '<' does not terminate with '>'");
  return false;
}

}  // namespace

unsigned int TelAddrParamList::matchName(const SipStrStream& stream, unsigned int offset) const {
  return vesk::chars::kTelParamName.span(stream.rest(offset));
}

bool TelAddrParamList::admits(std::string_view name) const {
  if (name != "isub" && name != "ext" && name != "phone-context") return true;
  SIP_ERROR("SipParamList::parseParamList - duplicate param %s", name);
  return false;
}

SipParam* TelAddrParamList::nextParam(const SipParam* param) const {
  SipParam* smallest = nullptr;
  for (SipParam* candidate = head(); candidate; candidate = candidate->next()) {
    const SipString& name = candidate->getName();
    if (param && name.caseCompare(param->getName()) <= 0) continue;
    if (!smallest || name.caseCompare(smallest->getName()) < 0) smallest = candidate;
  }
  return smallest;
}

VESK_EXCEPTION_CODES TelAddrParamList::appendToString(SipString& out) const {
  std::vector<const SipParam*> sorted;
  for (const SipParam* param = head(); param; param = param->next()) sorted.push_back(param);
  std::sort(sorted.begin(), sorted.end(),
            [](const SipParam* a, const SipParam* b) { return a->getName().caseCompare(b->getName()) < 0; });
  for (const SipParam* param : sorted) appendParam(*param, param == sorted.front(), out);
  return kErrNone;
}

VESK_EXCEPTION_CODES TelAddress::parseTelNameAddr(SipStrStream& stream, SipString* displayName, SipString* number,
                                                  SipString* isub, SipString* ext, SipString* context,
                                                  TelAddrParamList* parameters) {
  if (!displayName || !number || !isub || !ext || !context || !parameters) {
    MAF_ASSERT_FAILURE();
    SIP_ERROR("TelAddress::parseTelNameAddr | Input Parameter NULL");
    return kErrInvalidArgument;
  }
  TelHead head;
  const bool headRead = readTelHead(stream, head);
  displayName->assign(head.displayName);
  number->assign(head.number);
  isub->assign(head.isub);
  ext->assign(head.extension);
  context->assign(head.context);
  m_bracketed = head.bracketed;
  m_numberType = head.numberType;
  dropCaches();
  if (!headRead) return kErrInvalidArgument;

  if (const auto error = parameters->parseParamList(stream)) return error;
  return !head.bracketed || readClosingBracket(stream) ? kErrNone : kErrInvalidArgument;
}

std::size_t TelAddress::bracketedLength(std::string_view text) {
  SipStrStream stream(vesk::Borrowed{text});
  TelHead head;
  const bool matches = text.starts_with('<') && readTelHead(stream, head) &&
                       TelAddrParamList().skipParamList(stream) == kErrNone && readClosingBracket(stream);
  return matches ? stream.position() : 0;
}
