#pragma once
// A migrated store seeded per case with the rows chat retrieval reads, and a
// statement log for the cases that must run no query (or a known number).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/store/vectors.hpp"
#include "parvix/testing/store_fixture.hpp"

namespace parvix::pipelines::test {

class ChatRetrievalStoreTest : public parvix::testing::StoreTestBase {
 protected:
  ChatRetrievalStoreTest() : StoreTestBase("parvix-chat-retrieval") {}

  // ---- statement log: every statement run on the store's connections after trace_statements()
  struct StatementLog {
    std::mutex mu;
    std::vector<std::string> statements;
    static int on_trace(unsigned type, void* ctx, void*, void* x) {
      if (type != SQLITE_TRACE_STMT) return 0;
      auto* self = static_cast<StatementLog*>(ctx);
      std::lock_guard lock(self->mu);
      self->statements.emplace_back(static_cast<const char*>(x));
      return 0;
    }
  };

  // Traces every idle connection; tests run one query at a time, so no new one opens.
  void trace_statements() {
    std::vector<store::PooledConnection> held;
    const std::size_t idle = store().pool()->idle_count();
    for (std::size_t i = 0; i < std::max<std::size_t>(idle, 1); ++i) {
      auto c = store().acquire();
      ASSERT_TRUE(c) << c.error().text();
      sqlite3_trace_v2((*c)->handle(), SQLITE_TRACE_STMT, &StatementLog::on_trace, &log_);
      held.push_back(std::move(*c));
    }
    std::lock_guard lock(log_.mu);
    log_.statements.clear();
  }
  std::vector<std::string> statements() {
    std::lock_guard lock(log_.mu);
    return log_.statements;
  }
  // Statements whose text contains `needle`.
  std::vector<std::string> statements_with(std::string_view needle) {
    std::vector<std::string> out;
    for (auto& s : statements())
      if (s.find(needle) != std::string::npos) out.push_back(s);
    return out;
  }

  // ---- seeding
  void add_mail(std::int64_t id, std::int64_t ts, std::optional<std::string> from_email = std::nullopt,
                std::optional<std::string> subject = std::nullopt, std::optional<std::string> body = std::nullopt) {
    if (!subject) subject = "Subject " + std::to_string(id);
    if (!body) body = "Body of mail " + std::to_string(id);
    exec(
        "INSERT INTO emails (id, source_kind, source_message_id, direction, received_at, subject, body_preview, "
        "from_email, created_at, updated_at) VALUES (?, 'gmail', ?, 'incoming', ?, ?, ?, ?, ?, ?)",
        id, msg_id(id), ts, subject, body, from_email, ts, ts);
  }
  static std::string msg_id(std::int64_t id) { return "msg-" + std::to_string(id); }

  void add_recipient(std::int64_t email_id, std::string address) {
    exec("INSERT INTO email_recipients (email_id, recipient_type, email) VALUES (?, 'to', ?)", email_id, address);
  }
  void tag(std::int64_t email_id, std::int64_t project_id) {
    exec("INSERT INTO email_project_tags (email_id, project_id, created_at) VALUES (?, ?, 0)", email_id, project_id);
  }
  void supersede(std::int64_t src, std::int64_t dst) {
    exec(
        "INSERT INTO email_supersedes (src_email_id, dst_email_id, link_type, created_at) "
        "VALUES (?, ?, 'supersedes', 0)",
        src, dst);
  }
  void add_company(std::int64_t id, std::string name, std::vector<std::string> domains = {},
                   std::string type = "\"Customer\"") {
    exec("INSERT INTO companies (id, name, type, created_at, updated_at) VALUES (?, ?, ?, 0, 0)", id, name, type);
    for (const auto& d : domains)
      exec("INSERT INTO company_domains (company_id, domain, created_at) VALUES (?, ?, 0)", id, d);
  }
  void add_project(std::int64_t id, std::string name, std::optional<std::int64_t> company_id = std::nullopt,
                   std::string status = "Active", std::string type = "Deal") {
    exec(
        "INSERT INTO projects (id, name, code, status, project_type, company_id, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, 0, 0)",
        id, name, "P" + std::to_string(id), status, type, company_id);
  }
  void add_person(std::int64_t id, std::string name, std::string email,
                  std::optional<std::int64_t> company_id = std::nullopt,
                  std::optional<std::string> primary_email = std::nullopt) {
    exec(
        "INSERT INTO people (id, name, email, primary_email, company_id, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, 0, 0)",
        id, name, email, primary_email, company_id);
  }
  void add_member(std::int64_t project_id, std::int64_t person_id) {
    exec("INSERT INTO project_members (project_id, person_id) VALUES (?, ?)", project_id, person_id);
  }
  void add_team_member(std::int64_t project_id, std::string name, std::string email) {
    exec("INSERT INTO project_team_members (project_id, name, email, created_at, updated_at) VALUES (?, ?, ?, 0, 0)",
         project_id, name, email);
  }
  // The "email" document of a mail.
  void add_mail_document(std::int64_t email_id, std::optional<std::int64_t> project_id,
                         std::optional<std::int64_t> company_id = std::nullopt) {
    exec(
        "INSERT INTO documents (doc_id, doc_type, source_system, external_id, occurred_at, content_ref_json, "
        "created_at, project_id, company_id) VALUES (?, 'email', 'gmail', ?, 0, '{}', 0, ?, ?)",
        "email-doc-" + std::to_string(email_id), msg_id(email_id), project_id, company_id);
  }
  void add_transcript(std::string doc_id, std::optional<std::string> text, std::int64_t start,
                      std::optional<std::string> participants_json = std::nullopt,
                      std::optional<std::int64_t> project_id = std::nullopt,
                      std::optional<std::string> title = std::nullopt) {
    exec(
        "INSERT INTO documents (doc_id, doc_type, source_system, external_id, occurred_at, content_ref_json, "
        "created_at, title, project_id) VALUES (?, 'transcript', 'gong', ?, 0, '{}', 0, ?, ?)",
        doc_id, "ext-" + doc_id, title, project_id);
    exec(
        "INSERT INTO transcripts (doc_id, provider, meeting_id, meeting_start_at, participants_json, "
        "transcript_text, created_at, updated_at) VALUES (?, 'gong', ?, ?, ?, ?, 0, 0)",
        doc_id, "meet-" + doc_id, start, participants_json, text);
  }
  void tag_transcript(std::string doc_id, std::int64_t project_id) {
    exec("INSERT INTO transcript_project_tags (doc_id, project_id, created_at) VALUES (?, ?, 0)", doc_id, project_id);
  }
  void add_attachment(std::int64_t id, std::int64_t email_id, std::string filename, std::optional<std::string> snippet,
                      std::int64_t created_at) {
    exec(
        "INSERT INTO attachments (id, email_id, filename, snippet_first_100_lines, created_at) "
        "VALUES (?, ?, ?, ?, ?)",
        id, email_id, filename, snippet, created_at);
  }
  void set_features(std::int64_t email_id, bool is_auto, std::int64_t new_content_chars) {
    exec(
        "INSERT INTO email_features (email_id, is_auto, thread_key, new_content_chars, computed_at) "
        "VALUES (?, ?, 't', ?, 0)",
        email_id, is_auto ? 1 : 0, new_content_chars);
  }

  StatementLog log_;
};

}  // namespace parvix::pipelines::test
