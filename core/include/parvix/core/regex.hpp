#pragma once
// Regular expressions on PCRE2 with UTF and UCP, so \b, \w, \d and \s are
// Unicode-aware. Fixed patterns are compiled once (JIT); patterns that come from
// users or outside text run without JIT under a match and a depth limit.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/error.hpp"

namespace parvix::core {

struct RegexMatch {
  std::string_view subject;
  // Byte offsets of the whole match (group 0) and of each capture group;
  // a group that did not take part is nullopt.
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groups;

  std::size_t start() const { return groups[0]->first; }
  std::size_t end() const { return groups[0]->second; }
  std::string_view text() const { return group(0); }
  // Empty when the group did not take part.
  std::string_view group(std::size_t i) const;
  bool has_group(std::size_t i) const { return i < groups.size() && groups[i].has_value(); }
};

struct RegexOptions {
  bool caseless = false;
  bool multiline = false;
  bool dotall = false;
  // Pattern from a user or outside text: no JIT, bounded matching.
  bool untrusted = false;
};

class Regex {
 public:
  using Options = RegexOptions;

  static CoreResult<Regex> compile(std::string_view pattern, Options options);
  static CoreResult<Regex> compile(std::string_view pattern) { return compile(pattern, Options{}); }
  // For patterns written in the code: a bad pattern is a programming error and throws.
  static Regex fixed(std::string_view pattern, Options options = {});

  // Search from byte offset `start`. Fails when a limit is hit.
  CoreResult<std::optional<RegexMatch>> search(std::string_view subject, std::size_t start = 0) const;
  // Convenience forms: a failed search counts as no match.
  std::optional<RegexMatch> find(std::string_view subject, std::size_t start = 0) const;
  bool is_match(std::string_view subject) const { return find(subject).has_value(); }
  std::vector<RegexMatch> find_all(std::string_view subject) const;

  std::string replace_all(std::string_view subject, const std::function<std::string(const RegexMatch&)>& with) const;
  // Replaces every match with the literal text `with`.
  std::string replace_all_literal(std::string_view subject, std::string_view with) const;
  std::vector<std::string_view> split(std::string_view subject) const;

  const std::string& pattern() const { return pattern_; }
  std::size_t group_count() const { return groups_; }

 private:
  // `subject_checked`: the subject was already found valid UTF-8 by an earlier
  // search, so PCRE2 need not check it again (the check reads the whole subject).
  CoreResult<std::optional<RegexMatch>> search_impl(std::string_view subject, std::size_t start,
                                                    bool subject_checked) const;

  struct Compiled;
  std::shared_ptr<const Compiled> code_;
  std::string pattern_;
  std::size_t groups_ = 0;
  bool untrusted_ = false;
};

}  // namespace parvix::core
