// Duplicate resolution and verdicts on a real store: groups, survivors,
// supersession links, tag and recipient moves, shadow and enforce modes.
#include "parvix/store/email_dedup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parvix/core/email_identity.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/store/repo_canonical_mail.hpp"
#include "parvix/store/repo_mail_signals.hpp"
#include "parvix/store/vectors.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::StoreFixture;
namespace identity = core::email_identity;

constexpr std::int64_t kMonday = 1'741'000'000;  // 2025-03-03 11:06 UTC

const std::string kBody =
    "Hi Bob,\n\nAttached is the revised pricing for the Q3 rollout. Let me know if the numbers work for your "
    "team before Thursday.\n\nBest,\nAnn";

// The copy a CRM logs: the original's header block, its body, the CRM's footer.
std::string logged(std::string_view sent, std::string_view body = kBody) {
  return "From: Ann <ann@acme.com>\nTo: bob@corp.com\nSent: " + std::string(sent) + "\nSubject: Pricing\n\n" +
         std::string(body) + "\n\nView full correspondence at https://acme.my.salesforce.com/0DX";
}

struct Mail {
  std::string source_kind = "gmail";
  std::string key;  // source message id
  std::optional<std::string> subject = "Pricing";
  std::optional<std::string> body = kBody;
  std::optional<std::string> from = "ann@acme.com";
  std::string direction = "incoming";
  std::optional<std::string> message_id;
  std::optional<std::int64_t> received_at = kMonday;
  bool invite = false;
  std::vector<RecipientEntry> recipients = {{"to", "Bob", "bob@corp.com"}};
  bool features = true;
};

class EmailDedup : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    env_.unset("PARVIX_DISABLE_EMAIL_DEDUP").unset("PARVIX_EMAIL_DEDUP_MODE").unset("PARVIX_EMAIL_DEDUP_MAX_TIER");
    exec(
        "INSERT INTO projects (id, name, code, project_type, created_at, updated_at) VALUES (1, 'Acme', 'A', 'Deal', "
        "0, 0), "
        "(2, 'Globex', 'G', 'Deal', 0, 0), (3, 'Initech', 'I', 'Deal', 0, 0)");
  }

  // Stores the mail and its features as the indexer does.
  std::int64_t add(const Mail& m) {
    CanonicalEmailUpsert u;
    u.source_kind = m.source_kind;
    u.source_message_id = m.key;
    u.subject = m.subject;
    u.body_preview = m.body;
    u.from_email = m.from;
    u.direction = m.direction;
    u.internet_message_id = m.message_id;
    u.received_at = m.received_at;
    u.is_calendar_invite = m.invite;
    auto id = must(upsert_canonical_email(store(), u));
    if (m.features) {
      auto stripped = identity::strip_quoted_text(m.body.value_or(""));
      EmailFeaturesInput f;
      f.email_id = id;
      f.thread_key = identity::normalize_subject_for_thread(m.subject.value_or(""));
      f.new_content_chars = static_cast<std::int64_t>(core::unicode::char_count(stripped));
      if (!stripped.empty()) f.clean_body_preview = stripped;
      f.extractor_version = 3;
      f.content_fingerprint =
          identity::compute_email_identity(m.subject.value_or(""), m.body.value_or(""), m.direction == "outgoing")
              .identity;
      must(upsert_email_features(store(), f));
    }
    must(replace_email_recipients(store(), id, m.recipients));
    return id;
  }

  EmailDedupOutcome resolve(std::int64_t id) { return must(resolve_email_duplicates_for(store(), id)); }

  // "src>dst type confidence metadata" for every link, ordered.
  std::vector<std::string> links() {
    std::vector<std::string> out;
    auto conn = must(store().acquire());
    auto st = must(conn->prepare(
        "SELECT src_email_id || '>' || dst_email_id || ' ' || link_type || ' ' || confidence || ' ' || "
        "COALESCE(metadata_json, '') FROM email_supersedes ORDER BY src_email_id, dst_email_id, link_type"));
    must(st.for_each([&](const Row& r) { out.push_back(must(r.get<std::string>(0))); }));
    return out;
  }
  std::vector<std::string> strings(std::string_view sql) {
    std::vector<std::string> out;
    auto conn = must(store().acquire());
    auto st = must(conn->prepare(sql));
    must(st.for_each([&](const Row& r) { out.push_back(must(r.get<std::string>(0))); }));
    return out;
  }
  std::string status(std::int64_t id) {
    return scalar<std::string>("SELECT processing_status FROM emails WHERE id = ?", id).value_or("");
  }
  // "project:confidence:auto:reason" of the mail's tags.
  std::vector<std::string> tags(std::int64_t id) {
    std::vector<std::string> out;
    auto conn = must(store().acquire());
    auto st = must(conn->prepare(
        "SELECT project_id || ':' || COALESCE(confidence, '-') || ':' || COALESCE(auto_tagged, '-') || ':' || "
        "COALESCE(reason_code, '-') FROM email_project_tags WHERE email_id = ? ORDER BY project_id",
        id));
    must(st.for_each([&](const Row& r) { out.push_back(must(r.get<std::string>(0))); }));
    return out;
  }
  void tag(std::int64_t email_id, std::int64_t project_id, double confidence, int auto_tagged,
           std::string_view reason = "identify") {
    exec(
        "INSERT INTO email_project_tags (email_id, project_id, confidence, auto_tagged, reason_code, created_at) "
        "VALUES (?, ?, ?, ?, ?, 5)",
        email_id, project_id, confidence, auto_tagged, reason);
  }
  void embed(std::int64_t id) {
    std::vector<float> v(8, 0.5f);
    must(upsert_email_vector(store(), id, v, std::string("test-model")));
  }
  bool has_vector(std::int64_t id) {
    return count(("SELECT COUNT(*) FROM email_vectors_raw WHERE email_id = " + std::to_string(id)).c_str()) == 1;
  }

  testing::ScopedEnv env_;
};

std::string meta(std::string_view evidence, std::string_view tier) {
  return "{\"evidence\":\"" + std::string(evidence) + "\",\"tier\":\"" + std::string(tier) + "\"}";
}

// Each pair: the resolution of the second mail, the tier it is matched by (or
// none when the two are different messages).
TEST_F(EmailDedup, PairsOfCopiesAndLookalikes) {
  struct Case {
    std::string name;
    Mail first, second;
    std::optional<std::string> tier;  // of the second, losing to the first
  };
  Mail mailbox;
  mailbox.key = "gm-1";
  mailbox.message_id = "<CAF1@mail.acme.com>";

  Mail sf_same_id = mailbox;
  sf_same_id.source_kind = "salesforce";
  sf_same_id.key = "sf-1";
  sf_same_id.from = "noreply@salesforce.com";
  sf_same_id.received_at = kMonday + 300;

  Mail sf_logged;
  sf_logged.source_kind = "salesforce";
  sf_logged.key = "sf-2";
  sf_logged.body = logged("Monday, March 3, 2025 11:06 AM");
  sf_logged.received_at = kMonday + 7200;
  sf_logged.recipients = {};

  Mail second_mailbox = mailbox;  // the same mail read from another mailbox source, without its Message-ID
  second_mailbox.source_kind = "graph";
  second_mailbox.key = "graph-1";
  second_mailbox.message_id.reset();
  second_mailbox.received_at = kMonday + 5;
  second_mailbox.recipients = {{"to", std::nullopt, "BOB@corp.com"}, {"cc", std::nullopt, "cy@corp.com"}};

  Mail reply;
  reply.key = "gm-2";
  reply.subject = "RE: Pricing";
  reply.from = "bob@corp.com";
  reply.message_id = "<reply@corp.com>";
  reply.body = "Numbers work for us, thanks.\n\nOn Mon, Mar 3, 2025 at 11:06 AM Ann wrote:\n> " + kBody;
  reply.recipients = {{"to", std::nullopt, "ann@acme.com"}};
  reply.received_at = kMonday + 3600;

  Mail same_subject = mailbox;  // another message of the thread from the same sender
  same_subject.key = "gm-3";
  same_subject.message_id = "<CAF2@mail.acme.com>";
  same_subject.body =
      "Hi Bob,\n\nOne more thing: the pricing assumes a three-year term. Happy to walk through it.\n\nAnn";

  Mail thanks_a = mailbox;  // the same short body sent twice to different people
  thanks_a.key = "gm-4";
  thanks_a.message_id = "<t1@acme.com>";
  thanks_a.body = "Thanks!";
  Mail thanks_b = thanks_a;
  thanks_b.key = "gm-5";
  thanks_b.message_id = "<t2@acme.com>";
  thanks_b.recipients = {{"to", std::nullopt, "cy@corp.com"}};

  Mail template_b = mailbox;  // one long template body to someone else
  template_b.key = "gm-6";
  template_b.message_id = "<tpl@acme.com>";
  template_b.recipients = {{"to", std::nullopt, "dee@other.com"}};

  Mail forward;
  forward.key = "gm-7";
  forward.subject = "Fwd: Pricing";
  forward.from = "bob@corp.com";
  forward.message_id = "<fwd@corp.com>";
  forward.body = "FYI, see below.\n\n---------- Forwarded message ---------\nFrom: Ann <ann@acme.com>\n" + kBody;
  forward.recipients = {{"to", std::nullopt, "cy@corp.com"}};
  forward.received_at = kMonday + 4000;

  Mail forward_logged = forward;  // the CRM's log of the forward, which is no copy of the original
  forward_logged.source_kind = "salesforce";
  forward_logged.key = "sf-3";
  forward_logged.message_id.reset();
  forward_logged.subject = "Pricing";
  forward_logged.body = logged("Monday, March 3, 2025 12:13 PM",
                               "FYI, see below. This one is a long note of Bob's own about the rollout plan, "
                               "quite unlike Ann's pricing mail.");

  const std::vector<Case> cases = {
      {"mailbox and Salesforce copy with the same Message-ID", mailbox, sf_same_id, std::string(kTierMessageId)},
      {"mailbox and Salesforce logged copy", mailbox, sf_logged, std::string(kTierConnectorDay)},
      {"one mail in two mailbox sources", mailbox, second_mailbox, std::string(kTierContent)},
      {"reply with the quoted original", mailbox, reply, std::nullopt},
      {"two messages with the same subject", mailbox, same_subject, std::nullopt},
      {"the same short body twice", thanks_a, thanks_b, std::nullopt},
      {"one template body to disjoint recipients", mailbox, template_b, std::nullopt},
      {"forwarded copy", mailbox, forward, std::nullopt},
      {"logged forward of another body", mailbox, forward_logged, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM emails");
    auto first = add(c.first);
    auto second = add(c.second);
    auto out = resolve(second);
    EXPECT_EQ(out.mode, "enforce");
    if (!c.tier) {
      EXPECT_EQ(out.survivor, second);
      EXPECT_EQ(out.group_size, 1u);
      EXPECT_EQ(out.marked, 0u);
      EXPECT_TRUE(links().empty());
      EXPECT_EQ(status(second), "pending");
      continue;
    }
    EXPECT_EQ(out.survivor, first);
    EXPECT_EQ(out.group_size, 2u);
    EXPECT_EQ(out.marked, 1u);
    auto l = links();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_TRUE(l[0].starts_with(std::to_string(second) + ">" + std::to_string(first) + " supersedes "));
    EXPECT_NE(l[0].find("\"tier\":\"" + *c.tier + "\""), std::string::npos) << l[0];
    EXPECT_EQ(status(second), "skipped_duplicate");
    EXPECT_EQ(status(first), "pending");
  }
}

TEST_F(EmailDedup, ThreeCopiesElectTheMailboxCopyAndMoveTagsAndRecipients) {
  Mail crm;
  crm.source_kind = "salesforce";
  crm.key = "sf-1";
  crm.message_id = "<CAF1@Mail.Acme.com>";
  crm.recipients = {{"to", "Robert", "bob@corp.com"}, {"to", std::nullopt, "dee@corp.com"}};
  auto sf = add(crm);
  Mail hub = crm;
  hub.source_kind = "hubspot";
  hub.key = "hs-1";
  hub.recipients = {{"to", "Bob", "bob@corp.com"}, {"cc", "Dee", "dee@corp.com"}};
  auto hs = add(hub);
  Mail box = crm;
  box.source_kind = "gmail";
  box.key = "gm-1";
  box.received_at = kMonday + 60;
  box.recipients = {{"to", "Dee D", "dee@corp.com"}};
  auto gm = add(box);

  tag(sf, 1, 0.6, 1);
  tag(hs, 1, 0.8, 0);
  tag(hs, 2, 0.5, 1);
  tag(gm, 3, 1.0, 0, "manual");
  exec("UPDATE emails SET processing_status = 'processed' WHERE id = ?", hs);
  embed(sf);
  embed(hs);
  embed(gm);

  auto out = resolve(sf);
  EXPECT_EQ(out.survivor, gm);
  EXPECT_EQ(out.mode, "enforce");
  EXPECT_EQ(out.group_size, 3u);
  EXPECT_EQ(out.marked, 2u);
  EXPECT_EQ(out.unmarked, 0u);
  const auto evidence = meta("caf1@mail.acme.com", kTierMessageId);
  EXPECT_EQ(links(),
            (std::vector<std::string>{std::to_string(sf) + ">" + std::to_string(gm) + " supersedes 1.0 " + evidence,
                                      std::to_string(hs) + ">" + std::to_string(gm) + " supersedes 1.0 " + evidence}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_supersedes WHERE created_at = 1767225600"), 2);

  EXPECT_EQ(tags(gm), (std::vector<std::string>{"1:0.8:1:dedup_union", "2:0.5:1:dedup_union", "3:1.0:0:manual"}));
  EXPECT_TRUE(tags(sf).empty());
  EXPECT_TRUE(tags(hs).empty());

  EXPECT_EQ(strings("SELECT recipient_type || ' ' || email || ' ' || COALESCE(name, '-') FROM email_recipients "
                    "WHERE email_id = " +
                    std::to_string(gm) + " ORDER BY recipient_type, email"),
            (std::vector<std::string>{"cc dee@corp.com Dee", "to bob@corp.com Bob", "to dee@corp.com Dee D"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_recipients WHERE email_id IN (" + std::to_string(sf) + "," +
                  std::to_string(hs) + ")"),
            4)
      << "the losers keep their own recipients";

  EXPECT_EQ(status(sf), "skipped_duplicate");
  EXPECT_EQ(status(hs), "processed");
  EXPECT_EQ(status(gm), "pending");
  EXPECT_FALSE(has_vector(sf));
  EXPECT_FALSE(has_vector(hs));
  EXPECT_TRUE(has_vector(gm));
  // Read paths hide the losers.
  EXPECT_EQ(count("SELECT COUNT(*) FROM emails e WHERE NOT EXISTS (SELECT 1 FROM email_supersedes s "
                  "WHERE s.src_email_id = e.id AND s.link_type = 'supersedes')"),
            1);
}

TEST_F(EmailDedup, AFailingVerdictKeepsEverythingIncludingVectors) {
  Mail crm;
  crm.source_kind = "salesforce";
  crm.key = "sf-1";
  crm.message_id = "<x@acme.com>";
  auto sf = add(crm);
  Mail box = crm;
  box.source_kind = "gmail";
  box.key = "gm-1";
  auto gm = add(box);
  tag(sf, 1, 0.6, 1);
  embed(sf);
  exec(
      "CREATE TRIGGER refuse_status BEFORE UPDATE OF processing_status ON emails "
      "BEGIN SELECT RAISE(ABORT, 'status refused'); END");

  auto out = resolve_email_duplicates_for(store(), sf);
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().text().find("status refused"), std::string::npos);
  EXPECT_TRUE(links().empty());
  EXPECT_EQ(tags(sf), (std::vector<std::string>{"1:0.6:1:identify"}));
  EXPECT_TRUE(tags(gm).empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_recipients"), 2);
  EXPECT_EQ(status(sf), "pending");
  EXPECT_TRUE(has_vector(sf));
}

TEST_F(EmailDedup, ShadowModeRecordsCandidatesOnly) {
  Mail crm;
  crm.source_kind = "salesforce";
  crm.key = "sf-1";
  crm.message_id = "<x@acme.com>";
  crm.recipients = {{"cc", "Cy", "cy@corp.com"}};
  auto sf = add(crm);
  Mail box = crm;
  box.source_kind = "gmail";
  box.key = "gm-1";
  box.recipients = {};
  auto gm = add(box);
  Mail other;
  other.key = "gm-9";
  other.body = "A different message entirely, long enough to carry a fingerprint of its own for the test.";
  auto stray = add(other);
  tag(sf, 1, 0.6, 1);
  embed(sf);
  // An enforced link from an earlier run that the new verdict would release.
  exec(
      "INSERT INTO email_supersedes (src_email_id, dst_email_id, link_type, confidence, created_at) "
      "VALUES (?, ?, 'supersedes', 0.9, 1)",
      stray, gm);
  exec("UPDATE emails SET processing_status = 'skipped_duplicate' WHERE id = ?", stray);

  env_.set("PARVIX_EMAIL_DEDUP_MODE", "Shadow");
  auto out = resolve(sf);
  EXPECT_EQ(out.mode, "shadow");
  EXPECT_EQ(out.survivor, gm);
  EXPECT_EQ(out.marked, 1u);
  EXPECT_EQ(out.unmarked, 1u);
  EXPECT_EQ(links(), (std::vector<std::string>{std::to_string(sf) + ">" + std::to_string(gm) +
                                                   " supersedes_candidate 1.0 " + meta("x@acme.com", kTierMessageId),
                                               std::to_string(stray) + ">" + std::to_string(gm) + " supersedes 0.9 "}));
  EXPECT_EQ(status(sf), "pending");
  EXPECT_EQ(status(stray), "skipped_duplicate");
  EXPECT_EQ(tags(sf), (std::vector<std::string>{"1:0.6:1:identify"}));
  EXPECT_TRUE(tags(gm).empty());
  EXPECT_TRUE(tags(stray).empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_recipients WHERE email_id = " + std::to_string(gm)), 0);
  EXPECT_TRUE(has_vector(sf));

  // Shadow links hide nothing, and a later shadow run replaces them.
  auto again = resolve(gm);
  EXPECT_EQ(again.marked, 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_supersedes WHERE link_type = 'supersedes_candidate'"), 1);

  // Enforcing the same group afterwards clears the candidates and releases the stale loser.
  env_.set("PARVIX_EMAIL_DEDUP_MODE", "enforce");
  auto enforced = resolve(sf);
  EXPECT_EQ(enforced.unmarked, 1u);
  EXPECT_EQ(links(), (std::vector<std::string>{std::to_string(sf) + ">" + std::to_string(gm) + " supersedes 1.0 " +
                                               meta("x@acme.com", kTierMessageId)}));
  EXPECT_EQ(status(stray), "pending");
}

TEST_F(EmailDedup, ReleasedMailComesBackWithItsSurvivorsTags) {
  Mail crm;
  crm.source_kind = "salesforce";
  crm.key = "sf-1";
  crm.message_id = "<x@acme.com>";
  auto sf = add(crm);
  Mail box = crm;
  box.source_kind = "gmail";
  box.key = "gm-1";
  auto gm = add(box);
  tag(sf, 1, 0.6, 1);
  tag(gm, 2, 0.7, 1);
  embed(sf);
  EXPECT_EQ(resolve(sf).marked, 1u);
  ASSERT_EQ(status(sf), "skipped_duplicate");
  ASSERT_FALSE(has_vector(sf));

  // The CRM copy turns out to be another message: corrected on re-import, it
  // no longer pairs with the mailbox copy.
  exec("UPDATE emails SET internet_message_id = 'other@acme.com', subject = 'Other' WHERE id = ?", sf);
  exec("UPDATE email_features SET content_fingerprint = 'changed', thread_key = 'other' WHERE email_id = ?", sf);
  clock_.set_unix_seconds(1'767'300'000);
  auto out = resolve(gm);
  EXPECT_EQ(out.survivor, gm);
  EXPECT_EQ(out.group_size, 1u);
  EXPECT_EQ(out.marked, 0u);
  EXPECT_EQ(out.unmarked, 1u);
  EXPECT_TRUE(links().empty());
  EXPECT_EQ(status(sf), "pending");
  EXPECT_EQ(tags(sf), (std::vector<std::string>{"1:0.6:1:dedup_unmark_restore", "2:0.7:1:dedup_unmark_restore"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_project_tags WHERE email_id = " + std::to_string(sf) +
                  " AND created_at = 1767300000"),
            2);
  // Visible again and, lacking a vector, in the embedding catch-up's backlog.
  EXPECT_EQ(count("SELECT COUNT(*) FROM emails e WHERE e.id = " + std::to_string(sf) +
                  " AND NOT EXISTS (SELECT 1 FROM email_vectors_raw v WHERE v.email_id = e.id) AND NOT EXISTS "
                  "(SELECT 1 FROM email_supersedes s WHERE s.src_email_id = e.id AND s.link_type = 'supersedes')"),
            1);
}

TEST_F(EmailDedup, ResolvingTwiceChangesNothingTheSecondTime) {
  Mail box;
  box.key = "gm-1";
  box.message_id = "<x@acme.com>";
  auto gm = add(box);
  Mail crm = box;
  crm.source_kind = "salesforce";
  crm.key = "sf-1";
  crm.recipients = {{"cc", "Cy", "cy@corp.com"}};
  auto sf = add(crm);
  Mail logged_copy;
  logged_copy.source_kind = "salesforce";
  logged_copy.key = "sf-2";
  logged_copy.body = logged("Monday");
  auto lg = add(logged_copy);
  tag(sf, 1, 0.6, 1);
  tag(lg, 2, 0.4, 1);
  embed(sf);

  auto first = resolve(sf);
  EXPECT_EQ(first.survivor, gm);
  EXPECT_EQ(first.marked, 2u);
  auto snapshot = [&] {
    return std::vector<std::vector<std::string>>{
        strings("SELECT src_email_id || '>' || dst_email_id || link_type || confidence || metadata_json "
                "FROM email_supersedes ORDER BY 1"),
        strings("SELECT email_id || ':' || project_id || ':' || confidence || ':' || auto_tagged || ':' || reason_code "
                "|| ':' || created_at FROM email_project_tags ORDER BY 1"),
        strings("SELECT email_id || recipient_type || email || COALESCE(name, '') FROM email_recipients ORDER BY 1"),
        strings("SELECT id || processing_status FROM emails ORDER BY id"),
        strings("SELECT email_id || '' FROM email_vectors_raw ORDER BY 1"),
    };
  };
  auto before = snapshot();
  clock_.set_unix_seconds(1'767'400'000);
  for (auto anchor : {sf, gm}) {
    auto again = resolve(anchor);
    EXPECT_EQ(again.survivor, gm);
    EXPECT_EQ(again.group_size, 3u);
    EXPECT_EQ(again.marked, 2u);
    EXPECT_EQ(again.unmarked, 0u);
    EXPECT_EQ(snapshot(), before) << "anchor " << anchor;
  }
}

TEST_F(EmailDedup, LoggedCopiesOfTheSameDayJoinByBodyUnlessTheirSentLinesDiffer) {
  Mail first;
  first.source_kind = "salesforce";
  first.key = "sf-1";
  first.body = logged("Monday, March 3, 2025 11:06 AM");
  first.recipients = {};
  auto a = add(first);
  Mail task = first;  // a Gong-logged task of the same mail: other body framing, same Sent line
  task.source_kind = "salesforce";
  task.key = "sf-2";
  task.subject = "[Gong Out] Pricing";
  task.body = logged("Monday, March 3, 2025 11:06 AM", "Email: " + kBody);
  task.received_at = kMonday + 40'000;
  auto b = add(task);
  Mail later = first;  // a later send of the same text
  later.key = "sf-3";
  later.body = logged("Monday, March 3, 2025 4:30 PM", kBody + "\n");
  later.body->replace(later.body->find("Hi Bob"), 6, "Hello Bob");
  auto c = add(later);
  Mail next_day = task;
  next_day.key = "sf-4";
  next_day.received_at = kMonday + 86'400;
  auto d = add(next_day);

  auto out = resolve(a);
  EXPECT_EQ(out.survivor, a);
  EXPECT_EQ(out.group_size, 2u);
  EXPECT_EQ(links(), (std::vector<std::string>{std::to_string(b) + ">" + std::to_string(a) + " supersedes 0.7 " +
                                               meta("pricing|incoming|day:20150", kTierConnectorDay)}));
  EXPECT_EQ(status(c), "pending");
  EXPECT_EQ(status(d), "pending");
}

TEST_F(EmailDedup, MailboxCopiesReplaceALoggedSurvivorAndAllLoseButOne) {
  Mail crm;
  crm.source_kind = "salesforce";
  crm.key = "sf-1";
  crm.body = logged("Monday, March 3, 2025 11:06 AM");
  crm.recipients = {};
  auto c1 = add(crm);
  crm.key = "sf-2";
  crm.received_at = kMonday + 30;
  auto c2 = add(crm);  // same fingerprint as c1
  Mail box;
  box.key = "gm-1";
  box.received_at = kMonday - 600;
  box.message_id = "<orig@acme.com>";
  auto m1 = add(box);
  Mail graph = box;  // the same mail read through a second mailbox source
  graph.source_kind = "graph";
  graph.key = "graph-1";
  graph.message_id.reset();
  auto m2 = add(graph);
  Mail reply;  // same thread and day, but another text
  reply.key = "gm-2";
  reply.body = "Thanks Ann, looping in finance on the revised pricing now.";
  auto other = add(reply);
  tag(c1, 1, 0.9, 1);

  auto out = resolve(c1);
  EXPECT_EQ(out.survivor, m1);
  EXPECT_EQ(out.group_size, 4u);
  EXPECT_EQ(out.marked, 3u);
  const std::string day = meta("pricing|incoming|day:20150", kTierConnectorDay);
  EXPECT_EQ(links(), (std::vector<std::string>{
                         std::to_string(c1) + ">" + std::to_string(m1) + " supersedes 0.7 " + day,
                         std::to_string(c2) + ">" + std::to_string(m1) + " supersedes 0.7 " + day,
                         std::to_string(m2) + ">" + std::to_string(m1) + " supersedes 0.7 " + day,
                     }));
  EXPECT_EQ(status(m2), "skipped_duplicate");
  EXPECT_EQ(status(other), "pending");
  EXPECT_EQ(tags(m1), (std::vector<std::string>{"1:0.9:1:dedup_union"}));
}

TEST_F(EmailDedup, CopiesLinkedThroughAThirdFormOneGroupJudgedAgainstTheSurvivor) {
  Mail early;
  early.key = "gm-1";
  early.message_id = "<a@acme.com>";
  auto a = add(early);
  Mail middle = early;
  middle.source_kind = "graph";
  middle.key = "graph-1";
  middle.message_id.reset();
  middle.received_at = kMonday + 20 * 3600;
  auto b = add(middle);
  Mail late = early;
  late.source_kind = "local_outlook";
  late.key = "ol-1";
  late.message_id = "<c@acme.com>";
  late.received_at = kMonday + 40 * 3600;  // too far from the first alone
  auto c = add(late);
  Mail resent = early;  // the first one's Message-ID, a week later
  resent.source_kind = "graph";
  resent.key = "graph-2";
  resent.received_at = kMonday + 7 * 86'400;
  auto d = add(resent);

  auto out = resolve(c);
  EXPECT_EQ(out.survivor, a);
  EXPECT_EQ(out.group_size, 4u);
  const auto fp =
      meta(*scalar<std::string>("SELECT content_fingerprint FROM email_features WHERE email_id = ?", b), kTierContent);
  EXPECT_EQ(links(),
            (std::vector<std::string>{
                std::to_string(b) + ">" + std::to_string(a) + " supersedes 0.9 " + fp,
                std::to_string(c) + ">" + std::to_string(a) + " supersedes 0.9 " + fp,
                std::to_string(d) + ">" + std::to_string(a) + " supersedes 1.0 " + meta("a@acme.com", kTierMessageId),
            }));
}

TEST_F(EmailDedup, TierSwitchesInvitationsAndMissingTimesNarrowTheGroup) {
  Mail box;
  box.key = "gm-1";
  auto gm = add(box);
  Mail copy = box;
  copy.source_kind = "graph";
  copy.key = "graph-1";
  auto gr = add(copy);
  Mail logged_copy;
  logged_copy.source_kind = "salesforce";
  logged_copy.key = "sf-1";
  logged_copy.body = logged("Monday");
  auto sf = add(logged_copy);

  env_.set("PARVIX_EMAIL_DEDUP_MAX_TIER", "2");
  EXPECT_EQ(resolve(gm).group_size, 2u) << "no connector-day tier";
  EXPECT_EQ(status(sf), "pending");
  env_.set("PARVIX_EMAIL_DEDUP_MAX_TIER", "1");
  auto narrowed = resolve(gm);
  EXPECT_EQ(narrowed.group_size, 1u) << "the earlier link is followed but the fingerprint no longer counts";
  EXPECT_EQ(narrowed.unmarked, 1u);
  EXPECT_EQ(status(gr), "pending");
  EXPECT_TRUE(links().empty());

  env_.unset("PARVIX_EMAIL_DEDUP_MAX_TIER");
  exec("UPDATE emails SET is_calendar_invite = 1 WHERE id = ?", gm);
  EXPECT_EQ(resolve(gm).group_size, 1u) << "an invitation pairs by message id only and gets no logged copies";
  exec("UPDATE emails SET is_calendar_invite = 0, received_at = NULL WHERE id = ?", gm);
  EXPECT_EQ(resolve(gm).group_size, 1u) << "no time: no pairing by content and no day to match";
}

TEST_F(EmailDedup, OffModeAndMissingMailWriteNothing) {
  Mail box;
  box.key = "gm-1";
  box.message_id = "<x@acme.com>";
  auto gm = add(box);
  box.key = "gm-2";
  box.source_kind = "graph";
  add(box);

  env_.set("PARVIX_DISABLE_EMAIL_DEDUP", "1");
  auto off = resolve(gm);
  EXPECT_EQ(off.mode, "off");
  EXPECT_FALSE(off.survivor);
  EXPECT_EQ(off.group_size + off.marked + off.unmarked, 0u);
  EXPECT_TRUE(links().empty());

  env_.unset("PARVIX_DISABLE_EMAIL_DEDUP");
  auto missing = resolve(gm + 100);
  EXPECT_EQ(missing.mode, "enforce");
  EXPECT_FALSE(missing.survivor);
  EXPECT_EQ(missing.group_size + missing.marked + missing.unmarked, 0u);
  EXPECT_TRUE(links().empty());

  // Without a features row a mail still matches by Message-ID.
  exec("DELETE FROM email_features");
  EXPECT_EQ(resolve(gm).marked, 1u);
}

TEST_F(EmailDedup, AVectorThatCannotBeDeletedIsLoggedAndTheRestGoOn) {
  Mail box;
  box.key = "gm-1";
  box.message_id = "<x@acme.com>";
  auto gm = add(box);
  box.source_kind = "salesforce";
  box.key = "sf-1";
  auto s1 = add(box);
  box.key = "sf-2";
  auto s2 = add(box);
  embed(s1);
  embed(s2);
  exec("CREATE TRIGGER keep_vector BEFORE DELETE ON email_vectors_raw WHEN OLD.email_id = " + std::to_string(s1) +
       " BEGIN SELECT RAISE(ABORT, 'vector locked'); END");
  testing::LogCapture logs;

  auto out = resolve(gm);
  EXPECT_EQ(out.marked, 2u);
  EXPECT_TRUE(has_vector(s1));
  EXPECT_FALSE(has_vector(s2));
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "email dedup: vector delete failed email_id=" + std::to_string(s1)));
  EXPECT_EQ(status(s1), "skipped_duplicate");
}

TEST_F(EmailDedup, VerdictEdgeCases) {
  Mail m;
  m.key = "a";
  auto a = add(m);
  m.key = "b";
  auto b = add(m);
  m.key = "c";
  auto c = add(m);
  const std::vector<std::int64_t> group = {a, b, c};

  // A survivor that lost before comes back to pending and gets its former survivor's tags.
  exec(
      "INSERT INTO email_supersedes (src_email_id, dst_email_id, link_type, created_at) VALUES (?, ?, 'supersedes', 1)",
      a, c);
  exec("UPDATE emails SET processing_status = 'skipped_duplicate' WHERE id = ?", a);
  tag(c, 3, 0.3, 1);
  tag(a, 3, 0.9, 0, "manual");  // kept: the restore does not overwrite an existing pair
  tag(b, 2, 0.5, 1);
  exec("INSERT INTO email_recipients (email_id, recipient_type, name, email) VALUES (?, 'cc', 'Zed', 'bob@corp.com')",
       b);
  const std::vector<DedupLoser> losers = {{b, std::string(kTierContent), "fp"}, {c, "t9_other", "k"}};
  auto [marked, unmarked] = must(apply_email_dedup_verdict(store(), group, a, losers, EmailDedupMode::Enforce));
  EXPECT_EQ(marked, 2u);
  EXPECT_EQ(unmarked, 1u);
  EXPECT_EQ(status(a), "pending");
  EXPECT_EQ(tags(a), (std::vector<std::string>{"2:0.5:1:dedup_union", "3:0.9:0:manual"}));
  EXPECT_EQ(links(), (std::vector<std::string>{
                         std::to_string(b) + ">" + std::to_string(a) + " supersedes 0.9 " + meta("fp", kTierContent),
                         std::to_string(c) + ">" + std::to_string(a) + " supersedes 0.7 " + meta("k", "t9_other")}));
  EXPECT_EQ(strings("SELECT recipient_type || ' ' || email || ' ' || COALESCE(name, '-') FROM email_recipients "
                    "WHERE email_id = " +
                    std::to_string(a) + " ORDER BY recipient_type"),
            (std::vector<std::string>{"cc bob@corp.com Zed", "to bob@corp.com Bob"}));

  // No losers: every link of the group goes and every loser comes back.
  auto [none_marked, released] = must(apply_email_dedup_verdict(store(), group, a, {}, EmailDedupMode::Enforce));
  EXPECT_EQ(none_marked, 0u);
  EXPECT_EQ(released, 2u);
  EXPECT_TRUE(links().empty());
  EXPECT_EQ(status(b), "pending");
  EXPECT_EQ(status(c), "pending");
}

TEST_F(EmailDedup, GroupsLargerThanOneStatementsIdListAreResolvedWhole) {
  // A Gong-logged task per participant can make hundreds of copies.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
       "INSERT INTO emails (source_kind, source_message_id, direction, internet_message_id, received_at, created_at, "
       "updated_at) SELECT 'salesforce', 'sf-' || i, 'incoming', 'bulk@acme.com', 1741000000 + i, 0, 0 FROM n");
  Mail box;
  box.key = "gm-1";
  box.message_id = "<bulk@acme.com>";
  auto gm = add(box);
  exec("INSERT INTO email_project_tags (email_id, project_id, confidence, auto_tagged, created_at) "
       "SELECT id, 1, id / 10000.0, 0, 1 FROM emails WHERE source_kind = 'salesforce'");
  exec("INSERT INTO email_recipients (email_id, recipient_type, name, email) "
       "SELECT id, 'cc', 'N' || (2000 - id), 'late@corp.com' FROM emails WHERE source_kind = 'salesforce' AND id > 1100");
  auto last = *scalar<std::int64_t>("SELECT MAX(id) FROM emails WHERE source_kind = 'salesforce'");
  Mail unrelated;  // once judged a copy of the last one, no longer
  unrelated.key = "gm-2";
  unrelated.message_id = "<other@acme.com>";
  unrelated.body = "Something else altogether.";
  auto stray = add(unrelated);
  exec("INSERT INTO email_supersedes (src_email_id, dst_email_id, link_type, created_at) "
       "VALUES (?, ?, 'supersedes', 1)",
       stray, last);

  auto out = resolve(1);
  EXPECT_EQ(out.survivor, gm);
  EXPECT_EQ(out.group_size, 1201u);
  EXPECT_EQ(out.marked, 1200u);
  EXPECT_EQ(out.unmarked, 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_supersedes WHERE link_type = 'supersedes' AND dst_email_id = " +
                  std::to_string(gm)),
            1200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM emails WHERE processing_status = 'skipped_duplicate'"), 1200);
  EXPECT_EQ(scalar<double>("SELECT confidence FROM email_project_tags WHERE email_id = ? AND project_id = 1 "
                           "AND reason_code = 'dedup_union'",
                           gm),
            static_cast<double>(last) / 10000.0)
      << "the strongest tag is in the last chunk of losers";
  EXPECT_EQ(strings("SELECT recipient_type || ' ' || email || ' ' || name FROM email_recipients WHERE email_id = " +
                    std::to_string(gm) + " ORDER BY 1"),
            (std::vector<std::string>{"cc late@corp.com N" + std::to_string(2000 - last), "to bob@corp.com Bob"}));
}

}  // namespace
}  // namespace parvix::store
