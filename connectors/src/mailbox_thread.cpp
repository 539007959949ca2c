// Message-ID helpers of the mailbox thread lookup.
#include "parvix/connectors/mailbox_thread.hpp"

#include <fmt/format.h>

#include "parvix/core/unicode.hpp"

namespace parvix::connectors {

std::string MailboxThreadError::text() const {
  if (kind == Kind::RateLimited) return fmt::format("{}: rate limited, retry after {}s", provider, retry_after_secs);
  return fmt::format("{}: {}", provider, message);
}

bool looks_like_message_id(std::string_view value) {
  const std::string_view v = core::unicode::trim(value);
  if (v.size() < 4 || v.find('@') == std::string_view::npos) return false;
  if (v.starts_with('<')) return true;
  std::size_t pos = 0;
  while (pos < v.size())
    if (core::unicode::is_white_space(core::unicode::decode_next(v, pos))) return false;
  return true;
}

std::string bare_message_id(std::string_view value) {
  std::string_view v = core::unicode::trim(value);
  if (v.starts_with('<')) v.remove_prefix(1);
  if (v.ends_with('>')) v.remove_suffix(1);
  return std::string(v);
}

std::string message_id_with_brackets(std::string_view value) { return "<" + bare_message_id(value) + ">"; }

}  // namespace parvix::connectors
