// Runs one text through every header, URI and text parser. Beyond memory errors it looks for disagreement: between
// checking and building, between a promised length and the text, and between a text written and read again.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/OvBase64.h"
#include "sip/inc/syntax/SipHeader.h"
#include "sip/inc/syntax/SipServerURI.h"
#include "sip/inc/syntax/SipUtils.h"
#include "sip/inc/syntax/TelAddress.h"

namespace {

// The entry point hands the same bytes to four groups of checks, which share nothing but the text.
// Most parsers run for their memory behaviour alone, while the header and address checks compare
// two answers through require. On a mismatch it prints the line of its caller, because the default
// argument is evaluated at the call, and aborts so that the fuzzer keeps the input. A text that a
// parser refuses is no failure.
void require(bool holds, int line = __builtin_LINE()) {
  if (holds) return;
  std::fprintf(stderr, "the check in line %d failed\n", line);
  std::abort();
}

void fuzzHeader(const char* name, std::string_view text) {
  SipHeader header(name, text);
  // The two must agree on the error code itself, not merely on whether there is one.
  require(SipHeader::validate(name, text) == header.lastError());
  if (header.lastError() != kErrNone) return;
  require(header.getHeaderValue().length() == header.getHeaderValueLength());
  SipHeader again(name, header.getHeaderValue());
  require(again.lastError() == kErrNone && again.getHeaderValueLength() == header.getHeaderValueLength());
}

template <typename Address>
void fuzzAddress(std::string_view text) {
  Address address(text);
  const bool parsed = address.lastError() == kErrNone;
  // For a text that opens with a bracket, a length of zero must mean that the whole address is
  // refused too.
  if (text.starts_with('<')) require(parsed == (Address::bracketedLength(text) != 0));
  require(address.toString().length() == address.getStringLength());
  if (parsed) require(Address(address.toString()).lastError() == kErrNone);
}

void fuzzReaders(std::string_view text) {
  for (const std::string_view item : vesk::splitList(text)) {
    vesk::uriOf(item);
    vesk::parameterValue(item, "tag");
  }
  vesk::findAuthParameter(text, "nonce");
  vesk::readVia(text);
  vesk::readCSeq(text);
  vesk::escapeUserInfos(text);
  vesk::escapeFeatureTag(text, "+icsi");
}

// Taken by value, since these functions get a writable pointer; they read up to the first null
// byte.
void fuzzUtilities(std::string text) {
  char* terminated = text.data();
  delete ParseViaHeaderToAdress(terminated);
  delete ParseViaHeaderToHeader(terminated);
  CompareSIPURI(terminated, "sip:a@[::1]");
  GetHostType(terminated);
  ValidateAndGetMaxQValue(&terminated, 1);
  unsigned short length = 0;
  __free(strToH8(terminated, &length));
  // Whole groups of four characters give three bytes each: 10 characters make room for 6.
  std::vector<char> decoded(text.size() / 4 * 3);
  OvBase64::DecodeBase64(terminated, decoded.data());
  __free(rzSortfeatureTagStrings(&terminated));
  rzSortCommaSepStrings(&terminated);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzzHeader("Contact", text);
  fuzzHeader("Authorization", text);
  fuzzAddress<SipAddress>(text);
  fuzzAddress<TelAddress>(text);
  SipAddress gateway("sip:gateway");
  TelAddress(text).toSipAddress(gateway);
  SipServerURI(text, nullptr).getParameterNames();
  fuzzReaders(text);
  fuzzUtilities(std::string(text));
  return 0;
}
