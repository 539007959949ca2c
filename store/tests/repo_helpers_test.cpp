// The lease switch, note slugs and links, claim id lists and attachment rows.
#include <gtest/gtest.h>

#include "parvix/store/repo_helpers.hpp"
#include "parvix/store/schema_guard.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;

TEST(RepoHelpers, LeaseSwitchAndHost) {
  testing::ScopedEnv env;
  for (auto [value, on] : std::initializer_list<std::pair<const char*, bool>>{
           {"1", true}, {"true", true}, {"TRUE", true}, {"True", false}, {"on", false}, {" 1", false}}) {
    env.set("PARVIX_PIPELINE_LEASE", value);
    EXPECT_EQ(pipeline_lease::lease_enabled(), on) << value;
  }
  env.unset("PARVIX_PIPELINE_LEASE");
  EXPECT_FALSE(pipeline_lease::lease_enabled());

  env.unset("HOSTNAME").set("COMPUTERNAME", "desk-7");
  EXPECT_EQ(pipeline_lease::hostname_best_effort(), "desk-7");
  env.set("HOSTNAME", "");
  EXPECT_EQ(pipeline_lease::hostname_best_effort(), "");
  env.unset("HOSTNAME").unset("COMPUTERNAME");
  EXPECT_EQ(pipeline_lease::hostname_best_effort(), "unknown");
}

TEST(RepoHelpers, SlugsLinksAndClaimIds) {
  for (auto [title, slug] : std::initializer_list<std::pair<const char*, const char*>>{
           {"?!", "untitled-note"}, {"日本", "untitled-note"}, {"Café Plan", "caf-plan"},
           {" Q3 -- _ review ", "q3-review"}, {"a.b", "ab"}, {"a - . - b", "a-b"}}) {
    EXPECT_EQ(slugify_note_title(title), slug) << title;
  }
  EXPECT_EQ(extract_wikilink_targets("See [[Deal Plan]] and [[ deal plan | the plan]], [[]], [[Next]] [[open"),
            (std::vector<std::string>{"deal-plan", "next"}));
  std::vector<std::string> ids{"a"};
  EXPECT_EQ(append_source_claim_id(ids, std::string(" b ")), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(append_source_claim_id(ids, std::string(" a")), ids);
  EXPECT_EQ(append_source_claim_id(ids, std::string("  ")), ids);
  EXPECT_EQ(append_source_claim_id(ids, std::nullopt), ids);
}

class AttachmentRows : public repo_test::StoreFixture {};

TEST_F(AttachmentRows, LaterColumnsAreOptional) {
  repo_test::must_ok(ensure_prompt_attachments_table(store()));
  exec("INSERT INTO prompt_attachments (owner_type, owner_id, filename, file_type, extracted_text, char_count, "
       "created_at, sha256) VALUES ('project', '7', 'a.pdf', 'pdf', 'text', 4, 9, 'abc')");
  auto conn = must(store().acquire());
  for (auto [sql, digest] : std::initializer_list<std::pair<const char*, std::optional<std::string>>>{
           {"SELECT * FROM prompt_attachments", "abc"},
           {"SELECT id, owner_type, owner_id, filename, file_type, original_path, extracted_text, char_count, "
            "created_at FROM prompt_attachments",
            std::nullopt}}) {
    auto st = must(conn->prepare(sql));
    ASSERT_TRUE(must(st.step()));
    auto a = must(row_to_prompt_attachment(st.row()));
    EXPECT_EQ(a.filename, "a.pdf");
    EXPECT_EQ(a.char_count, 4);
    EXPECT_EQ(a.sha256, digest);
    EXPECT_EQ(a.deleted_at, std::nullopt);
  }
}

}  // namespace
}  // namespace parvix::store
