#pragma once
// PDF text through poppler in a separate helper process ("parvix-pdf-text")
// with resource limits and a time-out, so that a malformed PDF that crashes or
// hangs the extractor cannot take the calling program down.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace parvix::docs::pdf {

inline constexpr std::string_view kHelperName = "parvix-pdf-text";

struct Text {
  std::string text;  // page texts in order, one line feed between pages
};
struct Failed {
  std::string message;  // the extractor's own message
};
// The helper stopped abnormally (signal, limit, time-out, unexpected exit).
struct Crashed {
  std::string detail;
};
using Outcome = std::variant<Text, Failed, Crashed>;

struct Options {
  std::chrono::seconds timeout{60};
  // Default: PARVIX_PDF_TEXT_HELPER, else the helper beside this program.
  std::optional<std::filesystem::path> helper;
};

std::filesystem::path helper_path();
Outcome extract_text(std::string_view pdf_bytes, const Options& options = {});

// The helper's exit status for an extractor error (its message on stderr).
inline constexpr int kHelperFailedExit = 2;

}  // namespace parvix::docs::pdf
