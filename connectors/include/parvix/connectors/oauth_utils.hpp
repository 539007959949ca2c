#pragma once
// One OAuth token request (code exchange or refresh grant) as a form POST that
// follows redirects itself, posting the same form again on every hop.
#include <expected>
#include <string>
#include <string_view>

#include "parvix/core/http_client.hpp"
#include "parvix/core/url.hpp"

namespace parvix::connectors::oauth_utils {

inline constexpr int kMaxHops = 5;

// The first answer that is not a redirect (any status), or an error text. A
// form that carries a secret, code or token is never posted to an origin other
// than the one it was first sent to (so never from https to http), and never
// to a plain-http host that is not loopback.
std::expected<core::http::Response, std::string> post_form_follow_redirects(std::string_view url,
                                                                            const core::url::FormPairs& pairs);

}  // namespace parvix::connectors::oauth_utils
