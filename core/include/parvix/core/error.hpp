#pragma once
// Failures are values: every layer returns std::expected<T, ItsError>. A layer's
// error carries a kind (for callers that branch), the display text as users see
// it, and optionally the text of the cause it wraps.
#include <expected>
#include <string>
#include <utility>

namespace parvix::core {

template <class Kind>
struct LayerError {
  Kind kind{};
  std::string message;  // full display text
  std::string cause;    // text of the underlying failure, empty when none

  LayerError() = default;
  LayerError(Kind k, std::string msg, std::string why = {})
      : kind(k), message(std::move(msg)), cause(std::move(why)) {}

  const std::string& text() const { return message; }
};

enum class CoreErrorKind {
  InvalidInput,
  Json,
  Io,
  Regex,
  Crypto,
  Unicode,
};

using CoreError = LayerError<CoreErrorKind>;

template <class T>
using CoreResult = std::expected<T, CoreError>;

inline std::unexpected<CoreError> core_error(CoreErrorKind kind, std::string message,
                                             std::string cause = {}) {
  return std::unexpected(CoreError(kind, std::move(message), std::move(cause)));
}

}  // namespace parvix::core

// Passes a failure up and yields the value otherwise:
//   auto id = PARVIX_TRY(row.get<std::int64_t>(0));
// The error converts to the caller's error type where that type can be built from it.
// Works on std::expected<void, E> too (the expression then has no value).
#define PARVIX_TRY(...)                                                              \
  ({                                                                                 \
    auto parvix_try_result_ = (__VA_ARGS__);                                         \
    if (!parvix_try_result_) [[unlikely]]                                            \
      return ::std::unexpected(::std::move(parvix_try_result_).error());             \
    ::std::move(parvix_try_result_).value();                                         \
  })
