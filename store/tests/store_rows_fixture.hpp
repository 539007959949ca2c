#pragma once
// Small row writers for tests that need projects, mail and tags in place.
#include <string>
#include <string_view>

#include "repo_test_support.hpp"

namespace parvix::store::repo_test {

class RowsFixture : public StoreFixture {
 protected:
  std::int64_t project(std::string_view name, std::string_view status = "active") {
    exec("INSERT INTO projects (name, code, status, project_type, aliases, created_at, updated_at) "
         "VALUES (?, ?, ?, 'Deal', '[]', 1, 1)",
         name, name, status);
    return *scalar<std::int64_t>("SELECT id FROM projects WHERE name = ?", name);
  }
  // A mail; `ts` sets its received time.
  std::int64_t email(std::string_view message_id, std::int64_t ts = 1'767'225'000,
                     std::string_view direction = "incoming", std::string_view from = "someone@example.com") {
    exec("INSERT INTO emails (source_kind, source_message_id, direction, from_email, subject, received_at, "
         "created_at, updated_at) VALUES ('gmail', ?, ?, ?, ?, ?, ?, ?)",
         message_id, direction, from, "Subject " + std::string(message_id), ts, ts, ts);
    return *scalar<std::int64_t>("SELECT id FROM emails WHERE source_message_id = ?", message_id);
  }
  void tag(std::int64_t email_id, std::int64_t project_id, bool automatic = true) {
    exec("INSERT INTO email_project_tags (email_id, project_id, auto_tagged, reason_code, created_at) "
         "VALUES (?, ?, ?, 'test', 1)",
         email_id, project_id, automatic ? 1 : 0);
  }
};

}  // namespace parvix::store::repo_test
