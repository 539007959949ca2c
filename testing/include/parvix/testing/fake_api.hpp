#pragma once
// Pieces shared by the fake remote APIs: scripted answers that take the place
// of the normal ones (faults, throttling, malformed bodies) and the reading of
// raw request targets segment by segment.
#include <httplib.h>

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace parvix::testing {

struct ScriptedAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. {"Retry-After", "3"}
  std::string path_contains;                                 // empty: the next request, whatever its path

  // 429, with a Retry-After header when given.
  static ScriptedAnswer throttled(std::optional<std::string> retry_after = std::nullopt);
  // 429 whose body says the account's quota ran out, as OpenAI words it.
  static ScriptedAnswer quota_exhausted();
  static ScriptedAnswer server_error(int status = 503, std::string body = R"({"error":{"code":"ServiceUnavailable"}})");
  // A 200 whose body is not JSON.
  static ScriptedAnswer malformed(std::string body = "<html>upstream error</html>");
};

// Answers queued by a test, used up in order by the requests they match.
class ScriptedAnswers {
 public:
  void push(ScriptedAnswer answer);
  void push_times(int count, const ScriptedAnswer& answer);
  // Answers the request from the queue when an answer matches; true if it did.
  bool answer(const httplib::Request& req, httplib::Response& res);
  std::size_t pending() const;

 private:
  mutable std::mutex mu_;
  std::deque<ScriptedAnswer> queue_;
};

std::string percent_decode(std::string_view text, bool plus_is_space);
// The path of a raw target split at "/", each segment decoded on its own.
std::vector<std::string> path_segments(const std::string& target);
// The query of a raw target as decoded name/value pairs in the order sent.
std::vector<std::pair<std::string, std::string>> query_pairs(const std::string& target);
std::string query_value(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name,
                        std::string fallback = {});
bool has_query(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name);

}  // namespace parvix::testing
