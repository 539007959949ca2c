// The raw mail record's JSON form, address splitting and recipient rows.
#include <gtest/gtest.h>

#include "parvix/pipelines/pipeline_types.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/temp_dir.hpp"

namespace parvix::pipelines {
namespace {

namespace json = core::json;

EmailRaw sample() {
  EmailRaw raw;
  raw.source_kind = MailSourceKind::Gmail;
  raw.source = "work";
  raw.source_message_id = "m1";
  raw.direction = MailDirection::Outgoing;
  raw.received_at = 1'700'000'000;
  raw.from = Recipient{"Ann", "ann@acme.com"};
  raw.to = {{std::nullopt, "bob@acme.com"}};
  raw.attachments = {{"att-1", "a.pdf", "application/pdf", 10}};
  raw.has_attachments = true;
  return raw;
}

TEST(EmailRaw, JsonRoundTripWithKeysInOrderAndNulls) {
  const auto text = json::to_compact(sample());
  EXPECT_EQ(text,
            R"({"source_kind":"gmail","source":"work","source_message_id":"m1","thread_id":null,)"
            R"("internet_message_id":null,"direction":"outgoing","received_at":1700000000,"sent_at":null,)"
            R"("subject":null,"body_text":null,"body_html":null,"from":{"name":"Ann","email":"ann@acme.com"},)"
            R"("to":[{"name":null,"email":"bob@acme.com"}],"cc":[],"bcc":[],"has_attachments":true,"is_read":false,)"
            R"("is_calendar_invite":false,"attachments":[{"source_attachment_id":"att-1","filename":"a.pdf",)"
            R"("mime_type":"application/pdf","size_bytes":10}]})");
  auto back = json::from_text<EmailRaw>(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, sample());
}

TEST(EmailRaw, ReadingRequiresItsListsButNotTheCalendarFlag) {
  auto o = json::Ordered::parse(json::to_compact(sample()));
  o.erase("is_calendar_invite");
  auto read = json::from_text<EmailRaw>(json::dump_compact(o));
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_FALSE(read->is_calendar_invite);
  o.erase("bcc");
  auto missing = json::from_text<EmailRaw>(json::dump_compact(o));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "missing field `bcc`");
  o = json::Ordered::parse(json::to_compact(sample()));
  o["source_kind"] = "outlook";
  EXPECT_FALSE(json::from_text<EmailRaw>(json::dump_compact(o)));
}

TEST(SplitAddresses, CutsAtCommasAndSemicolonsKeepingAddresses) {
  EXPECT_EQ(split_addresses("a@x.com; B <b@y.com>,, ,nobody"), (std::vector<std::string>{"a@x.com", "B <b@y.com>"}));
  EXPECT_TRUE(split_addresses("").empty());
}

class RecipientsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::ValidatedStore::connect(dir_ / "parvix.db");
    ASSERT_TRUE(opened) << opened.error().text();
    ASSERT_TRUE(opened->migrate());
    store_.emplace(*opened);
    auto conn = store_->acquire();
    ASSERT_TRUE(conn);
    ASSERT_TRUE((*conn)->execute("INSERT INTO emails (id, source_kind, source_message_id, direction, created_at, "
                                 "updated_at) VALUES (1, 'gmail', 'm1', 'incoming', 0, 0)"));
  }
  void TearDown() override { store_->pool()->close(); }

  std::vector<std::string> rows() {
    std::vector<std::string> out;
    auto conn = store_->acquire();
    auto st = (*conn)->prepare(
        "SELECT recipient_type, COALESCE(name, '-'), email FROM email_recipients WHERE email_id = 1 ORDER BY id");
    EXPECT_TRUE(st);
    auto done = st->for_each([&](const store::Row& r) {
          out.push_back(*r.get<std::string>(0) + "|" + *r.get<std::string>(1) + "|" + *r.get<std::string>(2));
        });
    EXPECT_TRUE(done);
    return out;
  }

  parvix::testing::TempDir dir_;
  std::optional<store::ValidatedStore> store_;
};

TEST_F(RecipientsTest, FromRawReplacesRowsInOrder) {
  EmailRaw raw = sample();
  raw.to = {{" Bob ", " Bob@Acme.COM "}, {std::nullopt, "carol@acme.com"}, {"x", "no-at-sign"}};
  raw.bcc = {{"", "dan@acme.com"}};
  persist_email_recipients_from_raw(*store_, 1, raw);
  persist_email_recipients_from_raw(*store_, 1, raw);
  EXPECT_EQ(rows(), (std::vector<std::string>{"to|Bob|bob@acme.com", "to|-|carol@acme.com", "bcc|-|dan@acme.com"}));
  persist_email_recipients_from_strings(*store_, 1, "a@x.com; b@x.com", std::nullopt);
  EXPECT_EQ(rows(), (std::vector<std::string>{"to|-|a@x.com", "to|-|b@x.com"}));
}

TEST_F(RecipientsTest, AStoreFailureLogsAndKeepsTheOldRows) {
  persist_email_recipients_from_strings(*store_, 1, "a@x.com", "c@x.com");
  parvix::testing::LogCapture logs;
  store_->pool()->close();
  persist_email_recipients_from_strings(*store_, 1, "z@x.com", std::nullopt);
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "Failed to persist email_recipients"));
  auto reopened = store::ValidatedStore::connect(dir_ / "parvix.db");
  ASSERT_TRUE(reopened);
  store_.emplace(*reopened);
  EXPECT_EQ(rows(), (std::vector<std::string>{"to|-|a@x.com", "cc|-|c@x.com"}));
}

}  // namespace
}  // namespace parvix::pipelines
