// Lists of feature tags (RFC 3840, 9): names separated by ";", each with an optional quoted list of values.

#include <algorithm>
#include <vector>

#include "base/Log.h"
#include "base/Text.h"
#include "sip/inc/syntax/HeaderText.h"
#include "sip/inc/syntax/SipUtils.h"
#include "sip/src/syntax/NewText.h"

namespace {

using Items = std::vector<std::string>;

Items split(std::string_view text, char separator, vesk::Shield shield) {
  Items items;
  for (const std::string_view item : vesk::splitRaw(text, separator, shield)) items.emplace_back(item);
  return items;
}

std::string join(const Items& items, char separator) {
  std::string text;
  for (const std::string& item : items) text.append(item).push_back(separator);
  if (!text.empty()) text.pop_back();
  return text;
}

std::string quotedTag(std::string_view name, const std::string& values) {
  return std::string(name) + "=\"" + values + '"';
}

std::string withoutRepeatedValues(std::string_view tag) {
  const vesk::TextHalves halves = vesk::splitOnce(tag, '=');
  if (!vesk::contains(halves.after, ',')) return std::string(tag);

  Items values;
  for (std::string& value : split(vesk::removeQuotes(halves.after), ',', vesk::Shield::kNothing)) {
    if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(std::move(value));
  }
  return quotedTag(halves.before, join(values, ','));
}

// False when the two must stay apart: their names differ, or only one has a value.
bool mergeInto(std::string& earlier, std::string_view later) {
  const vesk::TextHalves kept = vesk::splitOnce(earlier, '=');
  const vesk::TextHalves added = vesk::splitOnce(later, '=');
  if (kept.before != added.before || kept.found != added.found) return false;

  const std::string keptValues = vesk::removeQuotes(kept.after);
  const std::string addedValues = vesk::removeQuotes(added.after);
  if (keptValues != addedValues) earlier = quotedTag(kept.before, keptValues + ',' + addedValues);
  return true;
}

Items mergedTags(std::string_view text) {
  Items tags;
  for (const std::string_view tag : vesk::splitRaw(text, ';', vesk::Shield::kQuotes)) {
    const auto absorbs = [tag](std::string& earlier) { return mergeInto(earlier, tag); };
    if (std::none_of(tags.begin(), tags.end(), absorbs)) tags.emplace_back(tag);
  }
  return tags;
}

}  // namespace

void rzSortSinglefeatureTags(char** tag) {
  if (!tag || !*tag) return;
  const std::string shortened = withoutRepeatedValues(*tag);
  if (shortened == *tag) return;
  if (char* replacement = vesk::newText(shortened, "rzSortSinglefeatureTags | Malloc Failed")) {
    __free(std::exchange(*tag, replacement));
  }
}

char* rzSortfeatureTagStrings(char** tags) {
  if (!tags || !*tags) {
    SIP_ERROR("rzSortfeatureTagStrings | Invalid input parameter");
    return nullptr;
  }
  Items merged = mergedTags(*tags);
  for (std::string& tag : merged) {
    IMS_TRACE("rzSortfeatureTagStrings | calling rzSortSinglefeatureTags: %s", tag);
    tag = withoutRepeatedValues(tag);
  }
  return vesk::newText(join(merged, ';'), "rzSortfeatureTagStrings | Malloc Failed");
}

int rzSortCommaSepStrings(char** text) {
  if (!text || !*text) {
    SIP_ERROR("rzSortCommaSepStrings | Invalid input parameter");
    return 0;
  }
  Items items = split(*text, ';', vesk::Shield::kQuotes);
  std::sort(items.begin(), items.end());
  const std::string sorted = join(items, ';');
  sorted.copy(*text, sorted.size());
  return 1;
}
