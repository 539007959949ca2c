// Content references of document versions.
#include <gtest/gtest.h>

#include "parvix/store/document_families.hpp"

namespace parvix::store {
namespace {

TEST(DocumentFamilies, ParseAttachmentRef) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> attachment, email;
  };
  for (auto c : {Case{R"({"attachment_id": 7, "email_id": -3})", 7, -3}, Case{R"({"email_id": 4})", std::nullopt, 4},
                 Case{R"({"attachment_id": "7"})", std::nullopt, std::nullopt},
                 Case{R"({"attachment_id": 1.5, "email_id": null})", std::nullopt, std::nullopt},
                 Case{R"({"attachment_id": 18446744073709551615})", std::nullopt, std::nullopt},
                 Case{"[1]", std::nullopt, std::nullopt}, Case{"not json", std::nullopt, std::nullopt}}) {
    auto r = parse_attachment_ref(c.text);
    EXPECT_EQ(r.attachment_id, c.attachment) << c.text;
    EXPECT_EQ(r.email_id, c.email) << c.text;
  }
}

}  // namespace
}  // namespace parvix::store
