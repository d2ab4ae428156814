#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SipMultipartMessageBody;

namespace vesk {

// Takes one multipart body (RFC 2046) apart. The bytes of a part run up to the next delimiter, so they include the
// line end in front of it. A part that is itself multipart is not opened: its bytes are the whole inner body.
class MultipartReader {
 public:
  using Parts = std::vector<std::unique_ptr<SipMultipartMessageBody>>;

  static constexpr std::size_t kMaxParts = 255;

  // `boundary` is the Content-Type's parameter, with or without quotes.
  MultipartReader(std::string_view body, std::string_view boundary);
  ~MultipartReader();

  // The parts, each linked to the next; none when the body is malformed. To be called once.
  Parts rzSipProcessMultipartMsgBody();

 private:
  std::string_view takePreamble();
  bool readPart(std::string_view delimiterLine);
  bool Validateboundary(std::string_view line) const;
  std::optional<std::string_view> takeHeaderBlock();
  std::optional<std::string_view> rzSipProcessMessageBody();
  SipMultipartMessageBody* rzSipConstructMultipartMessageStructure();
  static void ParseAndStoreMsgHeaders(SipMultipartMessageBody& part, std::string_view headers);
  bool ValidateCloseDelimiter();

  std::string_view m_rest;
  std::string m_dashBoundary;
  Parts m_parts;
};

}  // namespace vesk
