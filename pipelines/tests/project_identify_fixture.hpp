#pragma once
// A migrated store in a temporary folder with a fake clock, and small writers
// of mail, projects, companies and tags for the project identification tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/store/validated_store.hpp"
#include "parvix/testing/store_fixture.hpp"

namespace parvix::pipelines::project_identify::test {

template <class T, class E>
T must(std::expected<T, E> r) {
  if (!r) throw std::runtime_error(r.error().text());
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

struct MailSpec {
  std::string from = "ann@acme.com";
  std::vector<std::string> to = {};
  std::optional<std::string> subject = "Hello";
  std::optional<std::string> thread_id = std::nullopt;
  std::string direction = "incoming";
  std::string source_kind = "gmail";
  std::optional<std::int64_t> received_at = std::nullopt;
  std::optional<std::string> processing_status = "processed";
  bool calendar_invite = false;
};

class StoreTest : public parvix::testing::StoreTestBase {
 protected:
  static constexpr std::int64_t kNow = 1'767'225'600;  // 2026-01-01T00:00:00Z

  StoreTest() : StoreTestBase("parvix-project-identify") {}

  std::int64_t add_mail(const MailSpec& m = {}) {
    auto id = ++mail_seq_;
    exec("INSERT INTO emails (id, source_kind, source_message_id, thread_id, direction, received_at, subject, "
         "from_email, processing_status, is_calendar_invite, created_at, updated_at) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         id, m.source_kind, "msg-" + std::to_string(id), m.thread_id, m.direction, m.received_at.value_or(kNow - 60),
         m.subject, m.from, m.processing_status, m.calendar_invite ? 1 : 0, kNow, kNow);
    for (const auto& r : m.to)
      exec("INSERT INTO email_recipients (email_id, recipient_type, email) VALUES (?, 'to', ?)", id, r);
    return id;
  }

  std::int64_t add_project(std::string_view name, std::string_view status = "Active", std::int64_t updated_at = kNow,
                           std::string_view code = "") {
    // Codes are unique; a project without one gets a distinct filler.
    std::string stored = code.empty() ? "code-" + std::to_string(++project_seq_) : std::string(code);
    exec("INSERT INTO projects (name, code, status, project_type, created_at, updated_at) "
         "VALUES (?, ?, ?, 'Project', ?, ?)",
         name, stored, status, kNow, updated_at);
    return scalar<std::int64_t>("SELECT MAX(id) FROM projects").value();
  }

  std::int64_t add_company(std::string_view name, std::optional<std::string> domains,
                           std::string_view status = "active") {
    exec("INSERT INTO companies (name, domains, type, status, created_at, updated_at) "
         "VALUES (?, ?, 'Customer', ?, ?, ?)",
         name, domains, status, kNow, kNow);
    return scalar<std::int64_t>("SELECT MAX(id) FROM companies").value();
  }

  void add_tag(std::int64_t email_id, std::optional<std::int64_t> project_id, bool automatic,
               std::string_view reason = "user_assigned") {
    exec("INSERT INTO email_project_tags (email_id, project_id, confidence, auto_tagged, reason_code, created_at) "
         "VALUES (?, ?, 1.0, ?, ?, ?)",
         email_id, project_id, automatic ? 1 : 0, reason, kNow - 1000);
  }

  void set_project(std::int64_t id, std::optional<std::int64_t> company_id,
                   std::optional<std::string> external_source, std::int64_t created_at = kNow - 90 * 86400) {
    exec("UPDATE projects SET company_id = ?, external_source = ?, created_at = ? WHERE id = ?", company_id,
         external_source, created_at, id);
  }

  void add_member(std::int64_t project_id, std::string_view email) {
    exec("INSERT INTO project_team_members (project_id, name, email, role_type, created_at, updated_at) "
         "VALUES (?, ?, ?, 'external', ?, ?)",
         project_id, email, email, kNow, kNow);
  }

  // A CRM deal record behind "<system>:deal:<id>".
  void add_deal_record(std::string_view system, std::string_view id, std::string_view status,
                       std::optional<std::int64_t> close_date = std::nullopt) {
    exec("INSERT INTO external_records (source_system, source_object, source_id, status, close_date, last_seen_at, "
         "created_at, updated_at) VALUES (?, 'deal', ?, ?, ?, ?, ?, ?)",
         system, id, status, close_date, kNow, kNow, kNow);
  }

  // The stored mail copy that carries the body and the To and Cc fields.
  void add_artifact(std::int64_t email_id, std::string_view content, std::optional<std::string> to = std::nullopt,
                    std::optional<std::string> cc = std::nullopt) {
    exec("INSERT INTO artifacts (external_id, source, artifact_type, content, to_field, cc_field, created_at) "
         "VALUES (?, 'gmail', 'email', ?, ?, ?, ?)",
         "msg-" + std::to_string(email_id), content, to, cc, kNow);
  }

  std::int64_t mail_seq_ = 0;
  std::int64_t project_seq_ = 0;
};

}  // namespace parvix::pipelines::project_identify::test
