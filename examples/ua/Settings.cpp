/*
 * Turns the command line and the environment into one Settings object, or throws UsageError with a
 * message for the user. In readSettings, CLI11 first fills the fields through references and
 * callbacks, check then tests them against each other, and readSecrets adds the values from the
 * environment. Last, the listening address gets its defaults and its family is compared with that
 * of the next hop. hostPortOf is the URI reader that options, checks and next hop share.
 */
#include "examples/ua/Settings.h"

#include <CLI/CLI.hpp>
#include <cstdlib>

#include "base/Text.h"
#include "platform/KelConfig.h"
#include "platform/KelNet.h"
#include "sip/inc/syntax/SipAddress.h"

namespace ua {
namespace {

constexpr size_t kAkaKeyDigits = 32;

HostPort readHostPort(const char* option, const std::string& text) {
  const auto place = text.find_first_of("@;?") == std::string::npos ? hostPortOf("sip:" + text) : std::nullopt;
  if (!place) throw UsageError(std::string(option) + ": " + text + " is not HOST:PORT");
  return *place;
}

// Signs, spaces and trailing letters are refused before converting: "12a" has two leading digits
// but three characters. "0" passes that test, and fails on the range when `least` is 1.
unsigned readNumber(const char* option, const std::string& text, unsigned least) {
  if (text.empty() || vesk::leadingDigits(text).size() != text.size()) {
    throw UsageError(std::string(option) + ": " + text + " is not a number");
  }
  const auto number = vesk::readDecimal<unsigned>(text);
  if (!number || *number < least || *number > INT32_MAX) {
    throw UsageError(std::string(option) + ": " + text + " is out of range");
  }
  return *number;
}

// Null for a host name, which makes checkFamilies pass it over.
const char* familyOf(const std::string& ip) {
  const uint32_t type = rzKelInetPton(ip.c_str()).type;
  return type == kKelIpV4 ? "IPv4" : type == kKelIpV6 ? "IPv6" : nullptr;
}

void addCommands(CLI::App& app, Settings& settings) {
  const struct {
    Command command;
    const char* name;
    const char* purpose;
    bool takesUri = false;
    const char* argument = nullptr;
  } commands[] = {
      {Command::kDemo, "demo", "Run two phones on loopback, and draw what they exchange"},
      {Command::kAnswer, "answer", "Accept calls, messages and OPTIONS, until N calls have ended"},
      {Command::kCall, "call", "URI: place N calls, one after another", true},
      {Command::kMessage, "message", "URI TEXT: send a MESSAGE", true, "TEXT"},
      {Command::kOptions, "options", "URI: ask for capabilities", true},
      {Command::kPublish, "publish", "URI FILE: publish a presence document", true, "FILE"},
      {Command::kSubscribe, "subscribe", "URI EVENT: subscribe, print N notifications, unsubscribe", true, "EVENT"},
  };
  for (const auto& entry : commands) {
    // Fallthrough lets the general options stand after the command as well as before it.
    CLI::App* command = app.add_subcommand(entry.name, entry.purpose)->fallthrough();
    // The callback runs during parse, when the table above is gone, so the command is captured by
    // value. The settings belong to the caller and outlive the app.
    command->callback([&settings, chosen = entry.command] { settings.command = chosen; });
    if (entry.takesUri) command->add_option("URI", settings.uri)->required();
    if (entry.argument) command->add_option(entry.argument, settings.argument)->required();
  }
  // A missing command is accepted here, so that readSettings can report it in its own words. Two
  // commands are refused.
  app.require_subcommand(0, 1);
}

void addOptions(CLI::App& app, Settings& settings) {
  using Text = const std::string&;
  app.add_option_function<std::string>(
         "--listen", [&](Text text) { settings.listen = readHostPort("--listen", text); },
         "The own address; by default loopback, with port 5060 to answer and else a free one")
      ->type_name("HOST:PORT");
  app.add_option_function<std::string>(
         "--proxy", [&](Text text) { settings.proxy = readHostPort("--proxy", text); },
         "The outbound proxy and registrar; without it requests go straight to the peer")
      ->type_name("HOST:PORT");
  app.add_option("--id", settings.id, "The own identity")->type_name("SIP-URI");
  app.add_flag("--tcp", settings.tcp, "Send requests over TCP");
  app.add_flag("--sigcomp", settings.sigcomp, "Compress with SigComp");
  app.add_flag("--register", settings.registers, "Register first; needs --proxy and --id");
  app.add_option_function<std::string>(
         "--count", [&](Text text) { settings.count = readNumber("--count", text, 1); },
         "How many calls or notifications; by default 1, and no limit to answer")
      ->option_text("N");
  app.add_option_function<std::string>(
         "--hold", [&](Text text) { settings.hold = std::chrono::milliseconds(readNumber("--hold", text, 0)); },
         "How long each call is held")
      ->option_text("MS");
  app.add_flag("--trace", settings.trace, "Also print whole messages, with credentials masked");
  app.add_flag("--quiet", settings.quiet, "Print no events");
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void readSecrets(Settings& settings) {
  settings.password = environment("VESK_PASSWORD");
  if (settings.password.size() > decltype(RzStructAppConfigParams::password)::kMaxLength) {
    throw UsageError("VESK_PASSWORD is too long");
  }

  settings.akaKey = environment("VESK_AKA_K");
  settings.akaOpc = environment("VESK_AKA_OPC");
  const auto isKey = [](const std::string& text) {
    return text.size() == kAkaKeyDigits && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  };
  // Joining the two tells whether either is set, and then both must be valid: K alone fails, since
  // an empty OPC has 0 digits and not 32. With neither set this passes, and an AKA challenge fails
  // later in Registration::askSim.
  if (!(settings.akaKey + settings.akaOpc).empty() && !(isKey(settings.akaKey) && isKey(settings.akaOpc))) {
    throw UsageError("VESK_AKA_K and VESK_AKA_OPC must each be 32 hexadecimal digits");
  }
}

void check(const Settings& settings) {
  if (!settings.id.empty()) {
    if (!hostPortOf(settings.id) || SipAddress(settings.id).getUser().empty()) {
      throw UsageError("--id: " + settings.id + " is not a SIP URI with a user");
    }
    if (settings.id.size() > decltype(RzStructAppConfigParams::publicUserId)::kMaxLength) {
      throw UsageError("--id is too long");
    }
  }
  if (settings.registers && (!settings.proxy || settings.id.empty())) {
    throw UsageError("--register needs --proxy and --id");
  }

  const std::string& uri = settings.uri;
  // These two commands take no URI, and the last test below would refuse the empty string.
  if (settings.command == Command::kDemo || settings.command == Command::kAnswer) return;
  // Stands before the general test, because hostPortOf gives nothing for sips either, and the user
  // would get the less exact message.
  if (uri.starts_with("sips:")) throw UsageError("'" + uri + "' needs TLS, which vesk-ua does not have");
  if (uri.starts_with("tel:") && !settings.proxy) {
    throw UsageError("'" + uri + "' needs --proxy: a tel URI names no host to send to");
  }
  if (!hostPortOf(uri) && !uri.starts_with("tel:")) throw UsageError("'" + uri + "' is not a SIP URI");
}

// An IP address of another family than the listening one cannot be reached from it. A name is checked once resolved.
void checkFamilies(const Settings& settings) {
  const auto hop = nextHopOf(settings);
  const char* own = familyOf(settings.listen.host);
  const char* theirs = hop ? familyOf(hop->host) : nullptr;
  // The string_view makes this compare the texts and not the pointers.
  if (own && theirs && std::string_view(own) != theirs) {
    throw UsageError("--listen: " + settings.listen.host + " is " + own + ", and " + hop->host + " is " + theirs);
  }
}

}  // namespace

// Gives nothing for a scheme other than sip. The brackets of an IPv6 address are removed, so
// "sip:bob@[::1]:5070" gives "::1" and 5070.
std::optional<HostPort> hostPortOf(const std::string& uri) {
  const SipAddress address(uri);
  if (address.lastError() != kErrNone || address.getScheme().view() != "sip") return std::nullopt;
  const std::string host(address.getHost().view());
  return HostPort{host.starts_with('[') ? host.substr(1, host.size() - 2) : host, address.getPort()};
}

std::optional<Settings> readSettings(int argc, char** argv) {
  Settings settings;
  CLI::App app("A small SIP user agent on the Vesk library. It signals only, and carries no media.", "vesk-ua");
  app.footer("Secrets come from the environment: VESK_PASSWORD, or VESK_AKA_K and VESK_AKA_OPC.");
  addOptions(app, settings);
  addCommands(app, settings);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& help) {
    // CLI11 reports a request for help as a Success. That type derives from ParseError, so its
    // handler has to come first.
    app.exit(help);
    return std::nullopt;
  } catch (const CLI::ParseError& error) {
    throw UsageError(std::string(error.what()) + "; see --help");
  }
  if (app.get_subcommands().empty()) throw UsageError("a command is required; see --help");
  check(settings);
  readSecrets(settings);

  // Has to precede checkFamilies, which would otherwise compare the unadjusted default with the
  // next hop. The port is already split off, so a colon marks an IPv6 address: a peer at
  // "[::1]:5070" moves the listening host to "::1".
  if (app.count("--listen") == 0) {
    const auto nextHop = nextHopOf(settings);
    if (nextHop && nextHop->host.find(':') != std::string::npos) settings.listen.host = "::1";
    if (settings.command == Command::kAnswer) settings.listen.port = SipAddress::kSipPort;
  }
  checkFamilies(settings);
  return settings;
}

// The proxy wins over the host in the URI. A tel URI has a next hop only through the proxy, which
// is why check insists on one.
std::optional<HostPort> nextHopOf(const Settings& settings) {
  if (settings.command == Command::kDemo || settings.command == Command::kAnswer) return std::nullopt;
  return settings.proxy ? settings.proxy : hostPortOf(settings.uri);
}

}  // namespace ua
