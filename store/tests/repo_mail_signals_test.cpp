// Mail signals, features and body checksums.
#include <gtest/gtest.h>

#include "parvix/store/repo_canonical_mail.hpp"
#include "parvix/store/repo_mail_signals.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::StoreFixture;

class RepoMailSignals : public StoreFixture {
 protected:
  std::int64_t mail_id() {
    CanonicalEmailUpsert m;
    m.source_kind = "gmail";
    m.source_message_id = "m1";
    return must(upsert_canonical_email(store(), m));
  }
};

TEST_F(RepoMailSignals, SignalsAreReplacedWhole) {
  auto id = mail_id();
  EmailSignalsInput s{id, "Risk", "High", "Escalate", "Concerned", 0.8, "[1]", "[]", "llm", "v1"};
  must(upsert_email_signals(store(), s));
  clock_.set_unix_seconds(1'767'225'700);
  EmailSignalsInput later{id, std::nullopt, "Low", "Inform", "Neutral", 0.5, std::nullopt, std::nullopt, "local_nlp",
                          "v2"};
  must(upsert_email_signals(store(), later));
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_signals"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_signals WHERE category IS NULL AND decisions_json IS NULL "
                  "AND urgency = 'Low' AND overall_confidence = 0.5 AND extractor_kind = 'local_nlp' "
                  "AND created_at = 1767225700"),
            1);
  EXPECT_FALSE(upsert_email_signals(store(), EmailSignalsInput{id + 1, {}, {}, {}, {}, 0.1, {}, {}, "llm", "v1"}));
}

TEST_F(RepoMailSignals, FeaturesAreReplacedWhole) {
  auto id = mail_id();
  EmailFeaturesInput f;
  f.email_id = id;
  f.is_auto = true;
  f.thread_key = "deal";
  f.new_content_chars = 42;
  f.has_dollar = true;
  f.clean_body_preview = "clean";
  f.is_late_stage_signal = true;
  f.extractor_version = 3;
  f.content_fingerprint = "fp";
  must(upsert_email_features(store(), f));
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_features WHERE is_auto = 1 AND has_dollar = 1 AND has_date = 0 "
                  "AND is_late_stage_signal = 1 AND extractor_version = 3 AND new_content_chars = 42 "
                  "AND computed_at = 1767225600"),
            1);
  clock_.set_unix_seconds(1'767'225'900);
  EmailFeaturesInput g;
  g.email_id = id;
  g.thread_key = "other";
  must(upsert_email_features(store(), g));
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_features"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_features WHERE is_auto = 0 AND thread_key = 'other' "
                  "AND clean_body_preview IS NULL AND content_fingerprint IS NULL AND computed_at = 1767225900"),
            1);
}

TEST_F(RepoMailSignals, BodyChecksum) {
  auto id = mail_id();
  must(set_email_body_checksum(store(), id, "aaa"));
  must(set_email_body_checksum(store(), id, "bbb"));
  EXPECT_EQ(scalar<std::string>("SELECT body_checksum FROM emails WHERE id = ?", id), std::string("bbb"));
  must(set_email_body_checksum(store(), id + 10, "ccc"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM emails WHERE body_checksum = 'ccc'"), 0);
}

}  // namespace
}  // namespace parvix::store
