#include <gtest/gtest.h>

#include "parvix/pipelines/manager.hpp"
#include "parvix/pipelines/types.hpp"

namespace parvix::pipelines {
namespace {

TEST(PipelineId, AcceptedWordsAndErrors) {
  for (const char* w : {"p1", "p1_rules_first", "rules_first"}) {
    auto id = pipeline_id_from_str(w);
    ASSERT_TRUE(id) << w;
    EXPECT_EQ(pipeline_id_word(*id), "rules_first");
  }
  EXPECT_EQ(pipeline_id_word(*pipeline_id_from_str("p2")), "two_graphs");
  for (const char* w : {"P1", "Rules_First", " p2", "", "nope"}) {
    auto id = pipeline_id_from_str(w);
    ASSERT_FALSE(id) << w;
    EXPECT_EQ(id.error(), std::string("Unknown pipeline: ") + w);
  }
}

TEST(PipelineManager, RegistersBothPipelines) {
  PipelineManager m;
  EXPECT_EQ(m.list().size(), 2u);
  ASSERT_TRUE(m.get(PipelineId::TwoGraphs));
  EXPECT_EQ(m.get(PipelineId::TwoGraphs)->name(), "two_graphs");
}

}  // namespace
}  // namespace parvix::pipelines
