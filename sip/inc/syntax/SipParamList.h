#pragma once

#include <string_view>
#include <vector>

#include "base/Export.h"
#include "base/Memory.h"
#include "sip/inc/syntax/SipStrStream.h"

// One name[=value] parameter, and a node of its list. Deleting it unlinks it.
class VESK_API SipParam {
 public:
  VESK_TRACKED(kSip);

  // Links the new node in front of `*head`.
  explicit SipParam(SipParam** head) { insert(head); }
  SipParam(const SipParam&) = delete;
  SipParam& operator=(const SipParam&) = delete;
  virtual ~SipParam() { remove(); }

  void insert(SipParam** head);
  void remove();

  // Both give kErrGeneral for an empty text.
  VESK_EXCEPTION_CODES setName(const SipString& name);
  VESK_EXCEPTION_CODES setValue(const SipString& value);
  // Takes the value from the stream; a count of 0 leaves the parameter without one.
  VESK_EXCEPTION_CODES setValue(unsigned int count, SipStrStream& stream);
  void assign(std::string_view name, std::string_view value);
  void setNext(SipParam* next) { m_next = next; }

  const SipString& getName() const { return m_name; }
  // As written, with its quotes; empty for a parameter without value.
  const SipString& getValue() const { return m_value; }
  SipParam* next() const { return m_next; }

 private:
  SipParam* m_next = nullptr;
  SipParam** m_link = nullptr;  // the pointer that points at this node
  SipString m_name;
  SipString m_value;
};

// The parameters of a header or URI; a subclass supplies their grammar. The list owns its nodes. Names are unique,
// ignoring case, and parameters are written newest first: ";a;b" comes back as ";b;a".
class VESK_API SipParamList {
 public:
  SipParamList() = default;
  SipParamList(const SipParamList&) = delete;
  SipParamList& operator=(const SipParamList&) = delete;
  virtual ~SipParamList() { clearParamList(); }

  // Reads parameters for as long as a separator follows. On kErrInvalidArgument (a malformed or repeated parameter)
  // those read before stay in the list.
  virtual VESK_EXCEPTION_CODES parseParamList(SipStrStream& stream);
  // Moves the stream and answers as parseParamList would, but stores nothing.
  VESK_EXCEPTION_CODES skipParamList(SipStrStream& stream) const;
  VESK_EXCEPTION_CODES parseSep(SipStrStream& stream, int first) const;
  VESK_EXCEPTION_CODES parseParam(SipParam* param, SipStrStream& stream);

  SipParam* find(const SipString& name) const { return findByName(name.view()); }
  // Null when absent, empty for a parameter without value.
  const SipString* getParameter(const SipString& name) const;
  // Replaces any parameter of that name. An empty value gives a parameter without value; a failure changes nothing.
  VESK_EXCEPTION_CODES setParameter(const SipString& name, const SipString& value);
  VESK_EXCEPTION_CODES removeParameter(const SipString& name);
  void clearParamList();
  bool empty() const { return m_head == nullptr; }

  // The names, newest first, in a null-terminated array that is valid until the list changes; null for no names.
  const SipString** getParameterNames(VESK_EXCEPTION_CODES* error);
  void clearParamNames() { m_names.clear(); }

  // The length of what appendToString writes.
  unsigned int getStringLength() const;
  virtual VESK_EXCEPTION_CODES appendToString(SipString& out) const;

  // The order of writing.
  virtual SipParam* firstParam() const { return m_head; }
  virtual SipParam* nextParam(const SipParam* param) const { return param ? param->next() : nullptr; }

 protected:
  // The grammar. Each answers the length matched `offset` after the stream's position, 0 for none.
  virtual unsigned int matchSep(const SipStrStream& stream, unsigned int offset, int first) const = 0;
  virtual unsigned int matchName(const SipStrStream& stream, unsigned int offset) const = 0;
  virtual unsigned int matchEqual(const SipStrStream& stream, unsigned int offset) const = 0;
  virtual unsigned int matchValue(const SipStrStream& stream, unsigned int offset) const = 0;
  // The value of "tag" and "branch".
  virtual unsigned int matchTagParamValue(const SipStrStream& stream, unsigned int offset) const = 0;
  // Tried when matchValue finds nothing at a double quote.
  virtual unsigned int MatchQuotedTagValue(const SipStrStream& stream, unsigned int offset) const = 0;
  virtual const char* getSep(int first) const = 0;
  // Lets a subclass refuse a well-formed parameter while parsing.
  virtual bool admits(std::string_view /*name*/) const { return true; }

  SipParam* head() const { return m_head; }
  void appendParam(const SipParam& param, bool first, SipString& out) const;

 private:
  struct Text;
  template <typename IsTaken>
  bool readParam(SipStrStream& stream, IsTaken isTaken, Text& param) const;
  template <typename Store>
  VESK_EXCEPTION_CODES readParams(SipStrStream& stream, Store store) const;
  VESK_EXCEPTION_CODES add(const Text& param);
  unsigned int valueLength(const SipStrStream& stream, std::string_view name) const;
  SipParam* findByName(std::string_view name) const;

  SipParam* m_head = nullptr;
  std::vector<const SipString*> m_names;  // empty until asked for, and after every change
};
