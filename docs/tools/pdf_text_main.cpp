// The PDF text helper: PDF bytes on standard input, the pages' text on
// standard output; a failure's message on standard error with exit status 2.
// It limits its own memory, CPU time and files before reading anything.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <climits>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "parvix/docs/pdf_text.hpp"

namespace {

using parvix::docs::pdf::kHelperFailedExit;
constexpr rlim_t kMemoryLimit = 1ull << 30;
constexpr rlim_t kCpuSeconds = 60;

void limit(int resource, rlim_t value) {
  rlimit r{value, value};
  setrlimit(resource, &r);
}

void quiet_poppler(const std::string&, void*) {}

int run() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  limit(RLIMIT_AS, kMemoryLimit);
  limit(RLIMIT_CPU, kCpuSeconds);
  limit(RLIMIT_CORE, 0);
  poppler::set_debug_error_function(quiet_poppler, nullptr);
  std::string bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto fail = [](std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    return kHelperFailedExit;
  };
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return fail("file too large");
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!doc) return fail("not a readable PDF document");
  if (doc->is_locked()) return fail("the document is encrypted");
  std::string text;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    const poppler::byte_array utf8 = page->text().to_utf8();
    if (!text.empty()) text += '\n';
    text.append(utf8.data(), utf8.size());
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : kHelperFailedExit;
}


}  // namespace

int main() { return run(); }
