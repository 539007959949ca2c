#pragma once
// Standard reason phrases of HTTP status codes, for status lines in messages.
#include <string_view>

namespace parvix::core::http {

// "Not Found" for 404; "<unknown status code>" for codes without a standard phrase.
std::string_view reason_phrase(int status);

}  // namespace parvix::core::http
