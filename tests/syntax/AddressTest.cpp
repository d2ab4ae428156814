/*
 * Feeds literal texts to the SIP and tel address classes and compares what they write back, what
 * their getters return and which error codes refused changes give. The table tests build one
 * address per row and compare the result of `written` with the expected text, or with kRefused
 * where the input must not parse. The tests of changes alter a single address step by step, so
 * each expectation rests on the calls before it. SipServerURI is checked through its mode and an
 * error argument instead, and TelAddress also by what it writes into a SipAddress.
 */
#include "sip/inc/syntax/SipAddress.h"
#include "sip/inc/syntax/SipServerURI.h"
#include "sip/inc/syntax/TelAddress.h"
#include "tests/syntax/Helpers.h"

namespace vesk::test {
namespace {

using Address = HostTest;

// The output is a normal form, not a copy. Brackets appear once there is a display name or a URI
// parameter, since a bare ";transport=tcp" could be taken for a parameter of the header. The part
// from "?" on is dropped, parameters come out newest first (x;y gives y;x), port 05060 becomes
// 5060 and port 0 is left out. A ";" before the "@" belongs to the user and so needs no brackets.
TEST_F(Address, ParsesAndWrites) {
  // A port may have five digits at most, whatever its value: 05060 passes, 005060 does not. After
  // a closing ">" the rest is left unread, which is why ";tag=1" is accepted there but refused
  // behind a bare URI.
  const TextCase cases[] = {
      // RFC 3261, 19.1.3
      {"sip:alice@atlanta.com", "sip:alice@atlanta.com"},
      {"sip:alice:secretword@atlanta.com;transport=tcp", "<sip:alice:secretword@atlanta.com;transport=tcp>"},
      {"sips:alice@atlanta.com?subject=project%20x&priority=urgent", "sips:alice@atlanta.com"},
      {"sip:+1-212-555-1212:1234@gateway.com;user=phone", "<sip:+1-212-555-1212:1234@gateway.com;user=phone>"},
      {"sip:alice@192.0.2.4", "sip:alice@192.0.2.4"},
      {"sip:atlanta.com;method=REGISTER?to=alice%40atlanta.com", "<sip:atlanta.com;method=REGISTER>"},
      {"sip:alice;day=tuesday@atlanta.com", "sip:alice;day=tuesday@atlanta.com"},

      {"Front  Desk<sip:a@[::1]:05060>", "Front  Desk <sip:a@[::1]:5060>"},
      {R"( "A \"B\"" <sip:a@b;x="1 2";y>)", R"("A \"B\"" <sip:a@b;y;x="1 2">)"},
      {"<sip:a@b>;tag=1", "sip:a@b"},
      {"sip:b:65535  ", "sip:b:65535"},
      {"sip:b:0", "sip:b"},
      {"* ", "*"},
      {" *", kRefused},
      {"", kRefused},
      {"Desk", kRefused},
      {"< sip:a@b>", kRefused},
      {"<sip:a@b >", kRefused},
      {"sip:a@b junk", kRefused},
      {"sip:a@b?x", kRefused},
      {"sip:a@b:", kRefused},
      {"sip:a@b:65536", kRefused},
      {"sip:a@b:005060", kRefused},
      {"sip:a@b;tag=1", kRefused},
      {"sip:a@b;lr;LR", kRefused},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(written(SipAddress(input)), expected) << input;

  EXPECT_EQ(written(SipAddress("Front Desk", "<sip:a@b>")), "Front Desk <sip:a@b>");
  // A comma is not a token character, so a display name without quotes cannot hold one.
  EXPECT_EQ(written(SipAddress("Front,Desk", "sip:a@b")), kRefused);
}

TEST_F(Address, GivesItsFields) {
  SipStrStream stream(" Desk <SIPS:a:pw@b;lr>;tag=1");
  SipAddress address(stream);
  // Reading from a stream takes the address alone and leaves the header's parameters for the
  // caller to read next.
  EXPECT_EQ(stream.rest(), ";tag=1");
  // The password counts as part of the user, and the URI comes without its parameters.
  EXPECT_EQ(address.getUser().view(), "a:pw");
  EXPECT_EQ(address.getURI().view(), "SIPS:a:pw@b");
  // The text names no port, so the scheme decides, whatever its case: SIPS gives 5061 and sip
  // gives 5060.
  EXPECT_EQ(address.getPort(), 5061);
  EXPECT_EQ(SipAddress("sip:b").getPort(), 5060);

  const SipAddress tel("tel:+123");
  EXPECT_EQ(tel.lastError(), kErrInvalidArgument);
  // The scheme is kept even though the address is refused, so a caller can still see that the text
  // was a tel URI.
  EXPECT_EQ(tel.getScheme().view(), "tel");
}

TEST_F(Address, ChangesShowInItsTexts) {
  SipAddress address("Desk <sip:a@b;lr>");
  EXPECT_EQ(address.setHost("a b"), kErrInvalidArgument);
  EXPECT_EQ(address.setScheme(""), kErrInvalidArgument);
  EXPECT_EQ(address.setUser(" "), kErrInvalidArgument);
  EXPECT_EQ(address.setURI("sip:c@d:99999"), kErrInvalidArgument);
  // One look at the whole text covers the four refusals above. The URI with port 99999 is the
  // telling one: its scheme, user and host are fine, and none of them may be taken over before the
  // port is refused.
  EXPECT_EQ(address.toString().view(), "Desk <sip:a@b;lr>");

  // A new URI replaces scheme, user, host and port, but the display name and the parameters stay:
  // lr survives and p=1 is not taken in.
  address.setURI("sips:u@x.org:5071;p=1");
  EXPECT_EQ(written(address), "Desk <sips:u@x.org:5071;lr>");
  // An empty user removes the user together with its "@", whereas the blank one above was refused.
  address.setUser("");
  EXPECT_EQ(written(address), "Desk <sips:x.org:5071;lr>");
  address.setPort(0);
  EXPECT_EQ(written(address), "Desk <sips:x.org;lr>");
  address.setDisplayName("");
  // Without a name the brackets still stay, because lr is a URI parameter. They go once the list
  // is cleared below.
  EXPECT_EQ(written(address), "<sips:x.org;lr>");
  EXPECT_EQ(listed(address.getParameterNames()), "lr ");
  address.clearParamList();
  EXPECT_EQ(written(address), "sips:x.org");
  EXPECT_EQ(address.getParameterNames(), nullptr);
}

// "*" has no scheme, host or parameters to change, so the setters refuse it and clearing its
// parameters has no effect. Its port reads as 0, not as the default of a scheme.
TEST_F(Address, WildcardCannotChange) {
  SipAddress wildcard("*");
  EXPECT_EQ(wildcard.setHost("b"), kErrInvalidArgument);
  EXPECT_EQ(wildcard.setPort(1), kErrInvalidArgument);
  EXPECT_EQ(wildcard.setURI("sip:b"), kErrInvalidArgument);
  EXPECT_EQ(wildcard.setParameter("a", ""), kErrInvalidArgument);
  wildcard.clearParamList();
  EXPECT_EQ(wildcard.toString().view(), "*");
  EXPECT_EQ(wildcard.getPort(), 0);
}

using ListeningUri = HostTest;

// The mode is needed beside the port because "sip:0" and "sips:" both give port 0, yet only the
// first names one. The application is given without its outer quotes, which may be written as %22,
// and without the spaces around its slash. Quotes nested inside the value are kept.
TEST_F(ListeningUri, GivesModePortAndApplication) {
  const struct {
    const char* text;
    SipServerURI::Mode mode;
    int port;
    const char* appId;
  } cases[] = {
      {"sip:5060;transport=tcp", SipServerURI::kWithPort, 5060, ""},
      {"sip:0", SipServerURI::kWithPort, 0, ""},
      {"sips:", SipServerURI::kWithoutPort, 0, ""},
      {R"(sip:*;type="application/x-game")", SipServerURI::kShared, 0, "application/x-game"},
      {"sip:*;TYPE=%22text / plain%22", SipServerURI::kShared, 0, "text/plain"},
      {R"(sip:;type="game";a="b")", SipServerURI::kWithoutPort, 0, "game"},
      {R"(sip:*;type="a/b;charset="utf-8"";lr)", SipServerURI::kShared, 0, R"(a/b;charset="utf-8")"},
  };
  for (const auto& [text, mode, port, appId] : cases) {
    SCOPED_TRACE(text);
    // It starts as an error so that the constructor has to write kErrNone itself. The test of
    // refused texts starts it the other way round.
    VESK_EXCEPTION_CODES error = kErrGeneral;
    const SipServerURI uri(text, &error);
    EXPECT_EQ(error, kErrNone);
    EXPECT_EQ(uri.mode(), mode);
    EXPECT_EQ(uri.getPort(), port);
    EXPECT_EQ(uri.getAppId().view(), appId);
  }
}

// "sip:*" is refused here although it is accepted with a type. White space at either end, a
// repeated parameter, a type without quotes and a transport with them are refused too.
TEST_F(ListeningUri, RefusesMalformedTexts) {
  for (const char* text :
       {"", "sip", "sip:*", " sip:5060", "sip:5060 ", "sip:abc", "sip:123456", "sip:1;lr;lr", "sip:1;type",
        "sip:1;type=game", "sip:1;type=\"text/\"", "sip:1;type=\"a b\"", "sip:1;transport=\"tcp\""}) {
    VESK_EXCEPTION_CODES error = kErrNone;
    EXPECT_EQ(SipServerURI(text, &error).mode(), SipServerURI::kInvalid) << text;
    EXPECT_EQ(error, kErrInvalidArgument) << text;
  }
}

using Tel = HostTest;

// Parameters with a meaning of their own (isub, ext, phone-context) are written first and the
// others by name, ignoring case: B=2;c;a=1 becomes a=1;B=2;c. Brackets that the input had are kept
// even without parameters, and a bare URI ends at the first space.
TEST_F(Tel, ParsesAndWrites) {
  const TextCase cases[] = {
      // RFC 3966, 6
      {"tel:+1-201-555-0123", "tel:+1-201-555-0123"},
      {"tel:7042;phone-context=example.com", "<tel:7042;phone-context=example.com>"},
      {"tel:863-1234;phone-context=+1-914-555", "<tel:863-1234;phone-context=+1-914-555>"},

      {"Desk<tel:+1234;ext=55>;tag=1", "Desk <tel:+1234;ext=55>"},
      {"<tel:*31#>", "<tel:*31#>"},
      {"tel:+1;isub=9;B=2;c;a=1", "<tel:+1;isub=9;a=1;B=2;c>"},
      {"tel:+1 ;a=b", "tel:+1"},
      {"tel:+1;phone-context=x;isub=1", kRefused},
      {"tel:+1;ext=1;isub=2", kRefused},
      {"tel:+1;ext=", kRefused},
      {"tel:1;phone-context=1", kRefused},
      {"tel:+-()", kRefused},
      {"tel:--", kRefused},
      {"TEL:+1", kRefused},
      {"Desk tel:+1", kRefused},
      {"<tel:+1", kRefused},
      {"<sip:a@b>", kRefused},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(written(TelAddress(input)), expected) << input;
}

TEST_F(Tel, KeepsItsRulesThroughChanges) {
  TelAddress tel("<tel:+1;isub=9;b;a>");
  // A number has either an extension or an ISDN subaddress, so ext is refused while isub is set.
  EXPECT_EQ(tel.setParameter("ext", "12"), kErrInvalidArgument);
  EXPECT_EQ(tel.setParameter("isub", ""), kErrInvalidArgument);
  // A number without "+" means something only within a context. The same 555 passes once
  // setContext has run, and from then on the context cannot be removed.
  EXPECT_EQ(tel.setPhoneNumber("555"), kErrInvalidArgument);
  EXPECT_EQ(tel.getParameter("ISUB")->view(), "9");
  EXPECT_EQ(tel.getParameter("ext"), nullptr);
  EXPECT_EQ(listed(tel.getParameterNames()), "isub a b ");
  EXPECT_EQ(written(tel), "<tel:+1;isub=9;a;b>");

  tel.setContext("home");
  EXPECT_EQ(listed(tel.getParameterNames()), "isub phone-context a b ");
  EXPECT_EQ(written(tel), "<tel:+1;isub=9;phone-context=home;a;b>");
  EXPECT_EQ(tel.setPhoneNumber("555"), kErrNone);
  EXPECT_EQ(tel.removeParameter("phone-context"), kErrInvalidArgument);

  // The blanks are trimmed, and with a global number in place the context may go, so the removals
  // below succeed. Before this line the first of them was refused.
  tel.setPhoneNumber(" +2 ");
  for (const char* name : {"phone-context", "isub", "A", "b"}) EXPECT_EQ(tel.removeParameter(name), kErrNone);
  EXPECT_EQ(tel.getParameterNames(), nullptr);
  EXPECT_EQ(written(tel), "<tel:+2>");
  // Setting the name, even to nothing, drops the brackets that were kept from the input.
  tel.setDisplayName("");
  EXPECT_EQ(written(tel), "tel:+2");
}

TEST_F(Tel, BecomesTheUserOfASipUri) {
  const TextCase cases[] = {
      {"tel:+358-555-1234567;postd=PP22", "<sip:+358-555-1234567;postd=pp22@foo.com;user=phone>"},  // RFC 3261, 19.1.6
      {"Desk <tel:*1#;isub=%2F:;phone-context=Home>",
       "Desk <sip:*1%23;isub=%2f%3a;phone-context=home@foo.com;user=phone>"},
  };
  for (const auto& [input, expected] : cases) {
    // Only the host of the target survives: its name, user and lr are replaced. The number and its
    // parameters become the user, in lower case and with characters that a user cannot hold
    // escaped, so "#" turns into %23 and ":" into %3a.
    SipAddress target("Old <sip:old@foo.com;lr>");
    EXPECT_EQ(TelAddress(input).toSipAddress(target), kErrNone);
    EXPECT_EQ(written(target), expected);
  }
}

}  // namespace
}  // namespace vesk::test
