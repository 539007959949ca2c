// Mail provenance classes and the direction shown for connector copies.
#include <gtest/gtest.h>

#include "parvix/core/email_provenance.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::core::email_provenance {
namespace {

using std::nullopt;

TEST(EmailProvenance, GongTagDirection) {
  EXPECT_EQ(gong_tag_direction("Call summary [GONG OUT]"), "outgoing");
  EXPECT_EQ(gong_tag_direction("[Gong In] Intro"), "incoming");
  EXPECT_EQ(gong_tag_direction("[gong in] and [gong out]"), "outgoing");
  EXPECT_EQ(gong_tag_direction("Gong in"), nullopt);
  EXPECT_EQ(gong_tag_direction(""), nullopt);
}

TEST(EmailProvenance, ConnectorSourceKinds) {
  EXPECT_TRUE(is_connector_source_kind("  SalesForce "));
  EXPECT_TRUE(is_connector_source_kind("HUBSPOT\t"));
  EXPECT_TRUE(is_connector_source_kind("pipedrive"));
  EXPECT_FALSE(is_connector_source_kind("sales force"));
  EXPECT_FALSE(is_connector_source_kind("hubspot_crm"));
  EXPECT_FALSE(is_connector_source_kind(""));
  EXPECT_FALSE(is_connector_source_kind("gmail"));
}

TEST(EmailProvenance, ResolveConnectorDirection) {
  struct Case {
    std::optional<std::string_view> subject, sender, counterparty;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"Hi", "Ann Lee <ann@Mail.ACME.test>", "Acme.test", "incoming"},
      {"Hi", "ann@acme.test", " ACME.TEST ", "incoming"},
      {"[Gong In] Hi", "bob@acme.test.example", "Acme.test", "outgoing"},
      {"Hi", "bob@notacme.test", "Acme.test", "outgoing"},
      {"Hi", "bob@vendor.test", "Acme.test", "outgoing"},
      // No dot after the "@": the Gong tag decides, or nothing.
      {"[Gong Out] Hi", "bob@localhost", "Acme.test", "outgoing"},
      {"Hi", "bob@localhost", "Acme.test", nullopt},
      {nullopt, "bob@localhost", "Acme.test", nullopt},
      // Without a usable counterparty domain only the tag decides.
      {"[Gong In] Hi", "bob@vendor.test", nullopt, "incoming"},
      {"[Gong In] Hi", "bob@vendor.test", "  ", "incoming"},
      {"Hi", "bob@vendor.test", nullopt, nullopt},
      {"[gong out]", nullopt, "acme.test", "outgoing"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_connector_direction(c.subject, c.sender, c.counterparty), c.expected)
        << c.sender.value_or("(none)") << " vs " << c.counterparty.value_or("(none)");
}

TEST(EmailProvenance, EffectiveDirection) {
  // Mailbox mails keep the stored direction whatever the subject says.
  EXPECT_EQ(effective_message_direction_with("gmail", "[Gong Out] x", "a@acme.test", "incoming", "acme.test", true),
            "incoming");
  EXPECT_EQ(effective_message_direction_with("", "[Gong Out] x", nullopt, "", "acme.test", true), "");
  // A connector copy that nothing can decide keeps the stored direction.
  EXPECT_EQ(effective_message_direction_with("hubspot", "Notes", "a@localhost", "outgoing", "acme.test", false),
            "outgoing");
  // The Gong-first flag decides between the tag and the sender's domain.
  EXPECT_EQ(effective_message_direction_with(" HubSpot", "[Gong Out] x", "a@acme.test", "", "acme.test", true),
            "outgoing");
  EXPECT_EQ(effective_message_direction_with(" HubSpot", "[Gong Out] x", "a@acme.test", "", "acme.test", false),
            "incoming");
  // Gong first, but no tag: the domain still decides.
  EXPECT_EQ(effective_message_direction_with("salesforce", "x", "a@acme.test", "outgoing", "acme.test", true),
            "incoming");
}

TEST(EmailProvenance, GongFirstSwitchIsReadAtEveryCall) {
  testing::ScopedEnv env;
  struct Case {
    std::optional<std::string_view> value;
    bool expected;
  };
  const Case cases[] = {{nullopt, false}, {" YES ", true}, {"1", true},     {"On", true},   {"TRUE", true},
                        {"2", false},     {"enabled", false}, {"", false}, {"no", false}, {"y", false}};
  for (const auto& c : cases) {
    if (c.value)
      env.set(kGongTagDirectionFirstEnv, *c.value);
    else
      env.unset(kGongTagDirectionFirstEnv);
    EXPECT_EQ(gong_tag_direction_first_enabled(), c.expected) << c.value.value_or("(unset)");
  }
  env.set(kGongTagDirectionFirstEnv, "\xff");  // not UTF-8 counts as unset
  EXPECT_FALSE(gong_tag_direction_first_enabled());
}

TEST(EmailProvenance, Classify) {
  EXPECT_EQ(classify("Salesforce", true), EmailProvenance::ConnectorCopy);
  EXPECT_EQ(classify(" pipedrive ", false), EmailProvenance::ConnectorCopy);
  EXPECT_EQ(classify("gmail", true), EmailProvenance::ProjectTagged);
  EXPECT_EQ(classify("classic_outlook", false), EmailProvenance::Personal);
  EXPECT_EQ(classify("", false), EmailProvenance::Personal);
  EXPECT_EQ(classify("", true), EmailProvenance::ProjectTagged);
}

}  // namespace
}  // namespace parvix::core::email_provenance
