// Scripted answers and raw target reading for the fake APIs.
#include "parvix/testing/fake_api.hpp"

namespace parvix::testing {

ScriptedAnswer ScriptedAnswer::throttled(std::optional<std::string> retry_after) {
  ScriptedAnswer a;
  a.status = 429;
  a.body = R"({"error":{"code":"TooManyRequests","message":"Too many requests"}})";
  if (retry_after) a.headers.emplace_back("Retry-After", *retry_after);
  return a;
}

ScriptedAnswer ScriptedAnswer::quota_exhausted() {
  ScriptedAnswer a;
  a.status = 429;
  a.body = R"({"error":{"message":"You exceeded your current quota, please check your plan and billing details.",)"
           R"("type":"insufficient_quota","code":"insufficient_quota"}})";
  return a;
}

ScriptedAnswer ScriptedAnswer::server_error(int status, std::string body) {
  ScriptedAnswer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

ScriptedAnswer ScriptedAnswer::malformed(std::string body) {
  ScriptedAnswer a;
  a.body = std::move(body);
  a.content_type = "text/html";
  return a;
}

void ScriptedAnswers::push(ScriptedAnswer answer) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(answer));
}

void ScriptedAnswers::push_times(int count, const ScriptedAnswer& answer) {
  for (int i = 0; i < count; ++i) push(answer);
}

bool ScriptedAnswers::answer(const httplib::Request& req, httplib::Response& res) {
  ScriptedAnswer a;
  {
    std::lock_guard lock(mu_);
    auto it = queue_.begin();
    while (it != queue_.end() && !it->path_contains.empty() && req.target.find(it->path_contains) == std::string::npos)
      ++it;
    if (it == queue_.end()) return false;
    a = std::move(*it);
    queue_.erase(it);
  }
  res.status = a.status;
  for (const auto& [name, value] : a.headers) res.set_header(name, value);
  res.set_content(a.body, a.content_type);
  return true;
}

std::size_t ScriptedAnswers::pending() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plus_is_space) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() + 0 && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> path_segments(const std::string& target) {
  std::string_view path(target);
  path = path.substr(0, path.find('?'));
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.push_back(percent_decode(path.substr(start, end - start), false));
    start = end + 1;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> query_pairs(const std::string& target) {
  std::vector<std::pair<std::string, std::string>> out;
  auto q = target.find('?');
  if (q == std::string::npos) return out;
  std::string_view rest = std::string_view(target).substr(q + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view piece = rest.substr(0, amp);
    auto eq = piece.find('=');
    out.emplace_back(percent_decode(piece.substr(0, eq), true),
                     eq == std::string_view::npos ? std::string() : percent_decode(piece.substr(eq + 1), true));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

std::string query_value(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name,
                        std::string fallback) {
  for (const auto& [k, v] : pairs)
    if (k == name) return v;
  return fallback;
}

bool has_query(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name) {
  for (const auto& [k, v] : pairs)
    if (k == name) return true;
  return false;
}

}  // namespace parvix::testing
