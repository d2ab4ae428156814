#pragma once

// Pieces that several of a connection's header builders need.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <new>
#include <string>
#include <string_view>

class MirelConfig;
class SipConnectionNotifier;

namespace vesk {

// Memory from operator new, like that of any other text. The standard's default resource asks for aligned memory,
// which takes another way through the C library; a character text needs no more than the usual alignment.
class PlainHeap final : public std::pmr::memory_resource {
 private:
  void* do_allocate(std::size_t bytes, std::size_t /*alignment*/) override { return ::operator new(bytes); }
  void do_deallocate(void* block, std::size_t /*bytes*/, std::size_t /*alignment*/) override {
    ::operator delete(block);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

// Room for a value that this side builds before the header store copies it. Most fit, so that building one takes
// nothing from the heap; a longer one goes on there.
class ValueBuffer {
 public:
  static constexpr std::size_t kRoom = 256;

  // The text takes the whole room at once, so that it grows only out of it.
  ValueBuffer() { m_text.reserve(kRoom - 1); }
  ValueBuffer(const ValueBuffer&) = delete;
  ValueBuffer& operator=(const ValueBuffer&) = delete;

  std::pmr::string& text() { return m_text; }
  const std::pmr::string& text() const { return m_text; }

 private:
  // Hands out the room once, to the text's first block, and anything larger from the heap. A text holds one block at
  // a time, so the room is free again once the text has grown out of it; nothing needs undoing at the end.
  class Room final : public std::pmr::memory_resource {
   private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
      if (m_isTaken || bytes > kRoom) return m_heap.allocate(bytes, alignment);
      m_isTaken = true;
      return m_bytes.data();
    }
    void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override {
      if (block == m_bytes.data()) {
        m_isTaken = false;
      } else {
        m_heap.deallocate(block, bytes, alignment);
      }
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    // The text writes each byte before it reads it.
    std::array<char, kRoom> m_bytes;
    bool m_isTaken = false;
    PlainHeap m_heap;
  };

  Room m_room;
  std::pmr::string m_text{&m_room};
};

// A number that a peer cannot predict, for a branch or a Call-ID.
std::uint32_t unpredictableNumber();

// "host:port", with an IPv6 host in brackets.
void appendHostPort(std::pmr::string& text, std::string_view host, bool isIpV6, unsigned short port);

// Where peers reach the notifier, for a Via or a Contact. Behind a NAT the host is the public address, but the port is
// still the local one: the notifier's, or the configured one when that is 0.
std::string ownHostPort(const SipConnectionNotifier& notifier, MirelConfig& config, std::string_view localAddress,
                        bool isIpV6);
void appendOwnHostPort(std::pmr::string& text, const SipConnectionNotifier& notifier, MirelConfig& config,
                       std::string_view localAddress, bool isIpV6);

// The tel URI as a SIP name-addr in `domain` (RFC 3261, 19.1.6); just the domain's URI when it cannot be converted.
std::string telToSip(std::string_view telUri, std::string_view domain);

}  // namespace vesk
