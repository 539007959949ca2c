// Listing prompt attachments: owner, order, soft deletes and the table guard.
#include <gtest/gtest.h>

#include "parvix/store/prompt_attachments.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

class PromptAttachmentListing : public repo_test::StoreFixture {
 protected:
  void attach(const std::string& owner, const std::string& filename, std::int64_t at) {
    exec("INSERT INTO prompt_attachments (owner_type, owner_id, filename, file_type, extracted_text, char_count,"
         " created_at) VALUES ('reference_source', ?, ?, 'txt', 'text', 4, ?)",
         owner, filename, at);
  }
  static std::vector<std::string> names(const std::vector<core::PromptAttachment>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a.filename);
    return out;
  }
};

TEST_F(PromptAttachmentListing, OwnersLiveAttachmentsOldestFirstDeletedOnRequest) {
  // The first listing adds the later columns the migrated table lacks.
  ASSERT_TRUE(repo_test::must(list_prompt_attachments(store(), "reference_source", "a")).empty());
  attach("a", "new", 30);
  attach("a", "old", 10);
  attach("a", "gone", 20);
  attach("b", "other", 5);
  exec("UPDATE prompt_attachments SET deleted_at = 40 WHERE filename = 'gone'");

  EXPECT_EQ(names(repo_test::must(list_prompt_attachments(store(), "reference_source", "a"))),
            (std::vector<std::string>{"old", "new"}));
  const auto all = repo_test::must(list_prompt_attachments_inner(store(), "reference_source", "a", true));
  EXPECT_EQ(names(all), (std::vector<std::string>{"old", "gone", "new"}));
  EXPECT_EQ(all[1].deleted_at, 40);
  EXPECT_TRUE(repo_test::must(list_prompt_attachments(store(), "project_prompt", "a")).empty());
}

TEST_F(PromptAttachmentListing, WritableStoreCreatesAMissingTable) {
  exec("DROP TABLE prompt_attachments");
  EXPECT_TRUE(repo_test::must(list_prompt_attachments(store(), "reference_source", "a")).empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'prompt_attachments'"), 1);
}

}  // namespace
}  // namespace parvix::store
