#pragma once
// A migrated store in a temporary folder with a fake clock, and small writers
// of the rows that source texts and vectors are made from.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "parvix/store/validated_store.hpp"
#include "parvix/testing/store_fixture.hpp"

namespace parvix::pipelines::test {

class EmbeddingStoreTest : public parvix::testing::StoreTestBase {
 protected:
  static constexpr std::int64_t kNow = 1'767'225'600;  // 2026-01-01T00:00:00Z

  void add_mail(std::int64_t id, std::optional<std::string> subject, std::optional<std::string> from_name,
                std::optional<std::string> from_email, std::optional<std::string> body_preview,
                std::optional<std::int64_t> received_at = kNow - 60) {
    exec("INSERT INTO emails (id, source_kind, source_message_id, direction, received_at, subject, body_preview, "
         "from_name, from_email, is_calendar_invite, created_at, updated_at) "
         "VALUES (?, 'gmail', ?, 'incoming', ?, ?, ?, ?, ?, 0, 0, 0)",
         id, "msg-" + std::to_string(id), received_at, subject, body_preview, from_name, from_email);
  }
  void add_artifact(std::int64_t email_id, std::optional<std::string> content, std::optional<std::string> from_field,
                    std::optional<std::string> to_field, std::optional<std::string> cc_field) {
    exec("INSERT INTO artifacts (external_id, source, artifact_type, content, from_field, to_field, cc_field, "
         "created_at) VALUES (?, 'gmail', 'email', ?, ?, ?, ?, 0)",
         "msg-" + std::to_string(email_id), content, from_field, to_field, cc_field);
  }
  void add_company(std::int64_t id, std::string name, std::string status, std::optional<std::string> description,
                   std::vector<std::string> domains = {}) {
    exec("INSERT INTO companies (id, name, description, type, status, created_at, updated_at) "
         "VALUES (?, ?, ?, 'Customer', ?, 0, 0)",
         id, name, description, status);
    for (const auto& d : domains)
      exec("INSERT INTO company_domains (company_id, domain, created_at) VALUES (?, ?, 0)", id, d);
  }
  void add_project(std::int64_t id, std::string name, std::optional<std::int64_t> company_id = std::nullopt) {
    exec("INSERT INTO projects (id, name, status, project_type, code, company_id, created_at, updated_at) "
         "VALUES (?, ?, 'Active', 'Deal', ?, ?, 0, 0)",
         id, name, "C" + std::to_string(id), company_id);
  }
  void add_document(std::string doc_id, std::optional<std::string> title, std::optional<std::int64_t> company_id,
                    std::optional<std::string> person_ids_json, std::optional<std::int64_t> project_id = std::nullopt) {
    exec("INSERT INTO documents (doc_id, doc_type, source_system, external_id, occurred_at, content_ref_json, "
         "created_at, title, project_id, company_id, person_ids_json) "
         "VALUES (?, 'transcript', 'gong', ?, 0, '{}', 0, ?, ?, ?, ?)",
         doc_id, doc_id, title, project_id, company_id, person_ids_json);
  }
  void add_transcript(std::string doc_id, std::optional<std::string> text) {
    exec("INSERT INTO transcripts (doc_id, provider, meeting_id, meeting_start_at, duration_seconds, "
         "participants_json, transcript_text, created_at, updated_at) "
         "VALUES (?, 'gong', 'm-1', 1767200000, 1800, '[\"ann@acme.com\"]', ?, 0, 0)",
         doc_id, text);
  }

};

}  // namespace parvix::pipelines::test
