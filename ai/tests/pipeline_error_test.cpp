// Pipeline error texts, debug forms and sources.
#include <gtest/gtest.h>

#include "parvix/ai/pipeline_error.hpp"

namespace parvix::ai {
namespace {

TEST(PipelineError, DisplayTexts) {
  using K = PipelineErrorKind;
  const std::pair<PipelineError, const char*> cases[] = {
      {PipelineError::rate_limited(30), "Rate limited: retry after 30 seconds"},
      {PipelineError::make(K::QuotaExhausted, "daily"), "Cloud quota exhausted: daily"},
      {PipelineError::config("bad"), "Configuration error: bad"},
      {PipelineError::io_error(std::make_error_code(std::errc::permission_denied)),
       "IO error: Permission denied"},
      {PipelineError::make(K::Ingestion, ""), "Ingestion error: "},
      {PipelineError::make(K::AttachmentNotFound, "a1"), "Attachment not found: a1"},
      {PipelineError::database(store::DbError{store::DbErrorKind::Database, 5, "database is locked"}),
       "Database error: database is locked"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(e.text(), text);
}

TEST(PipelineError, WrappedErrorsKeepTheirCause) {
  PipelineError e = store::StoreError::other("disk gone");
  EXPECT_EQ(e.kind, PipelineErrorKind::Store);
  EXPECT_EQ(e.text(), "Store error: disk gone");
  EXPECT_EQ(e.source(), "disk gone");
  EXPECT_FALSE(PipelineError::ingestion("x").source());
  EXPECT_EQ(PipelineError::ingestion("say \"hi\"").debug(), R"(Ingestion("say \"hi\""))");
  EXPECT_EQ(PipelineError::rate_limited(30).debug(), "RateLimited { retry_after_secs: 30 }");
}

}  // namespace
}  // namespace parvix::ai
