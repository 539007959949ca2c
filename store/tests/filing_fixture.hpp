#pragma once
// Companies, deals, mail with participants and filing tags for the filing tests.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "repo_test_support.hpp"

namespace parvix::store::repo_test {

class FilingFixture : public StoreFixture {
 protected:
  std::int64_t company(std::string_view name, std::optional<std::string> domains_json = std::nullopt,
                       std::optional<std::string> registrable = std::nullopt) {
    exec("INSERT INTO companies (name, domains, registrable_domain, type, created_at, updated_at) "
         "VALUES (?, ?, ?, 'customer', 1, 1)",
         name, domains_json, registrable);
    return *scalar<std::int64_t>("SELECT MAX(id) FROM companies");
  }
  void company_domain(std::int64_t company_id, std::string_view domain) {
    exec("INSERT INTO company_domains (company_id, domain, created_at) VALUES (?, ?, 1)", company_id, domain);
  }
  std::int64_t project(std::string_view name, std::optional<std::int64_t> company_id = std::nullopt) {
    exec("INSERT INTO projects (name, code, status, project_type, company_id, created_at, updated_at) "
         "VALUES (?, ?, 'active', 'Deal', ?, 1, 1)",
         name, name, company_id);
    return *scalar<std::int64_t>("SELECT MAX(id) FROM projects");
  }
  struct Mail {
    std::string from = "someone@example.com";
    std::initializer_list<std::string_view> to = {};
    std::string source_kind = "gmail";
    std::optional<std::string> thread_id;
    std::optional<std::string> internet_message_id;
    std::string direction = "incoming";
    std::optional<std::string> subject;
  };
  std::int64_t mail(const Mail& m) {
    auto n = ++mails_;
    exec("INSERT INTO emails (source_kind, source_message_id, direction, from_email, subject, thread_id, "
         "internet_message_id, received_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, 1)",
         m.source_kind, "msg-" + std::to_string(n), m.direction, m.from, m.subject, m.thread_id,
         m.internet_message_id, n);
    auto id = *scalar<std::int64_t>("SELECT MAX(id) FROM emails");
    for (auto to : m.to)
      exec("INSERT INTO email_recipients (email_id, recipient_type, email) VALUES (?, 'to', ?)", id, to);
    return id;
  }
  // Three outgoing mails make the sender's domain one of the user's own.
  void own_domain(std::string_view domain) {
    for (int i = 0; i < 3; ++i) mail({.from = "me@" + std::string(domain), .direction = "outgoing"});
  }
  std::int64_t tag(std::int64_t email_id, std::int64_t project_id, std::string_view reason, bool automatic = true) {
    exec("INSERT INTO email_project_tags (email_id, project_id, confidence, auto_tagged, reason_code, created_at) "
         "VALUES (?, ?, 0.8, ?, ?, 7)",
         email_id, project_id, automatic ? 1 : 0, reason);
    return *scalar<std::int64_t>("SELECT MAX(id) FROM email_project_tags");
  }
  bool tagged(std::int64_t tag_id) {
    return count("SELECT COUNT(*) FROM email_project_tags WHERE id = " + std::to_string(tag_id)) == 1;
  }

 private:
  int mails_ = 0;
};

}  // namespace parvix::store::repo_test
