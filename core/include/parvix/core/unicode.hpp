#pragma once
// Unicode text helpers on ICU. Identities computed by both programs go through
// these, so they must stay byte-identical for the same input.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvix::core::unicode {

bool is_valid_utf8(std::string_view text);

// `text` fit for one line of human-readable output: control characters other
// than tab are shown escaped (\n, \r, \x1b, \u009b for C1 controls), as are
// bytes that are not UTF-8 (\xff), so stored or typed text can neither start
// a new line nor drive the terminal. Everything else passes unchanged.
std::string escape_controls(std::string_view text);

// Unicode White_Space property.
bool is_white_space(char32_t c);
// Alphabetic property or a number (general categories Nd, Nl, No).
bool is_alphanumeric(char32_t c);

std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Pieces between runs of Unicode white space; no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text);

// A to Z only.
std::string ascii_lower(std::string_view text);

// Equal when A to Z are folded to a to z; nothing else is folded.
bool ascii_iequals(std::string_view a, std::string_view b);

// Full Unicode lower-case mapping, with the final-sigma rule (a capital sigma at
// the end of a word becomes the final form).
std::string to_lower(std::string_view text);
// Full lower-case mapping code point by code point: capital sigma always becomes
// the medial form.
std::string to_lower_no_final_sigma(std::string_view text);
// Full Unicode upper-case mapping of the root locale ("ß" becomes "SS").
std::string to_upper(std::string_view text);

// Normalisation form NFKC.
std::string nfkc(std::string_view text);

// Decodes the code point at byte offset `pos` and advances `pos`; invalid bytes
// decode as U+FFFD one byte at a time.
char32_t decode_next(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);
std::vector<char32_t> code_points(std::string_view text);

std::size_t char_count(std::string_view text);
// The longest prefix of at most `max_chars` code points.
std::string_view prefix_chars(std::string_view text, std::size_t max_chars);
// The largest byte index <= `index` that starts a code point (or is the end).
std::size_t floor_char_boundary(std::string_view text, std::size_t index);

}  // namespace parvix::core::unicode
