#pragma once
// The shared words and records of the mail pipeline framework: pipeline ids,
// the mail a run covers, the options of a run and the report it returns, and
// the industry profile that tells the stages which vocabulary to apply.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "parvix/ai/provider_config.hpp"
#include "parvix/core/industry_profile.hpp"
#include "parvix/core/json.hpp"
#include "parvix/core/projects.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines {

// Model-based or local rule-based processing of a pipeline run.
enum class ProcessingMode { Llm, LocalNlp };

// Diagnostic form: "Llm" or "LocalNlp".
std::string_view processing_mode_debug(ProcessingMode mode);

enum class PipelineId { P1RulesFirst, P2TwoGraphs };

// Display word: "rules_first" or "two_graphs".
std::string_view pipeline_id_word(PipelineId id);
// JSON word: "p1_rules_first" or "p2_two_graphs".
std::string_view pipeline_id_json(PipelineId id);

// Accepts "rules_first", "p1_rules_first", "p1", "two_graphs", "p2_two_graphs"
// and "p2", exactly; anything else is "Unknown pipeline: <word>".
std::expected<PipelineId, std::string> pipeline_id_from_str(std::string_view word);

enum class Folder { Inbox, Sent, All };
enum class P1Mode { ClassifyOnly, ClassifyAndIndex, Full };
enum class P2Mode { GraphAOnly, GraphBOnly, GraphAThenB };

// The industry profile lives in core, where the prompt hierarchy scopes by it too.
using core::IndustryProfile;

std::string_view industry_profile_as_str(IndustryProfile profile);
// Lenient: trimmed, lower-cased, one of the words ("family-office" and
// "familyoffice" too); anything else is none.
std::optional<IndustryProfile> industry_profile_from_str(std::string_view text);
// Deal and Opportunity give sales, Matter legal, IT it; Project and Other none.
std::optional<IndustryProfile> profile_for_project_type(const core::ProjectType& type);
// The override's lenient parse (general when absent or unreadable); with the
// switch on, the project type's profile wins where it has one.
IndustryProfile effective_industry_profile(const core::ProjectType& type, const std::optional<std::string>& override_text,
                                           bool use_project_type);
// The run's profile, replaced by PARVIX_INDUSTRY_PROFILE when that reads as a profile.
IndustryProfile industry_profile_with_env_override(IndustryProfile run_profile);

// The mail a run covers.
struct RunScope {
  struct SelectedEmail { std::string message_id; };
  struct SelectedEmails { std::vector<std::string> message_ids; };
  struct Conversation { std::string conversation_id; };
  struct LastN { std::uint32_t n = 0; Folder folder = Folder::Inbox; };
  struct TimeRange { std::int64_t start_ts = 0; std::int64_t end_ts = 0; Folder folder = Folder::Inbox; };
  struct LastYear { Folder folder = Folder::Inbox; };
  struct Unprocessed { std::uint32_t limit = 0; };
  struct ProjectUnprocessed { std::int64_t project_id = 0; std::uint32_t limit = 0; };
  struct All { std::uint32_t limit = 0; };

  std::variant<SelectedEmail, SelectedEmails, Conversation, LastN, TimeRange, LastYear, Unprocessed,
               ProjectUnprocessed, All>
      value;

  // The `type` word of the JSON form.
  std::string_view type_word() const;
};

// The options of one run.
struct RunOpts {
  bool dry_run = false;
  bool allow_llm = false;
  std::string model_id;
  ai::LocalProviderKind provider_kind = ai::LocalProviderKind::LlamaCpp;
  std::optional<std::string> base_url;
  std::optional<std::string> embeddings_model;
  std::optional<ai::LocalProviderKind> embeddings_provider_kind;
  std::optional<std::string> embeddings_base_url;
  std::optional<std::uint64_t> timeout_secs;
  std::optional<float> temperature;
  std::optional<std::uint32_t> max_tokens;
  std::optional<std::uint32_t> max_retries;
  bool include_full_body = false;
  bool include_attachment_sample = false;
  std::uint32_t max_llm_calls = 0;
  std::uint32_t max_emails = 0;
  P1Mode p1_mode = P1Mode::ClassifyOnly;
  P2Mode p2_mode = P2Mode::GraphAOnly;
  bool process_graph_b = true;
  bool process_project_identify = false;
  bool process_actionable_prompts = false;
  bool bypass_cache = false;
  IndustryProfile industry_profile = IndustryProfile::General;
  bool is_background = false;

  // Set by code only; no JSON key reads or writes them.
  std::optional<std::string> pipeline_run_id;
  // A model provider credential: never written to JSON, stored runs or logs.
  std::optional<std::string> provider_api_key;

  static constexpr std::string_view json_name = "RunOpts";
  static constexpr bool json_array_form = true;
  void read_json(core::json::ObjectReader& r);
  // The 24 keyed options; neither code-only field.
  void write_json(core::json::ObjectWriter& w) const;
  // A one-line summary for logs; the API key shows only as present or absent.
  std::string log_summary() const;
};

struct RunCounts {
  std::uint64_t emails_processed = 0;
  std::uint64_t db_writes = 0;
  std::uint64_t llm_calls = 0;
  std::uint64_t cache_hits = 0;

  static constexpr std::string_view json_name = "RunCounts";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const RunCounts&) const = default;
};

// The report of one run.
struct RunResult {
  std::string run_id;
  PipelineId pipeline_id = PipelineId::P1RulesFirst;
  std::string mode;
  std::map<std::string, std::uint64_t> stage_timings;  // milliseconds
  RunCounts counts;
  std::vector<core::json::Value> output_preview;
  std::vector<std::string> warnings;
  std::vector<std::string> errors;

  // A fresh run id (random v4 UUID), nothing counted or timed yet.
  static RunResult make(PipelineId id, std::string mode);
  // Records a stage's duration as whole milliseconds; negative counts as 0.
  void record_stage(const std::string& stage, std::chrono::nanoseconds elapsed);

  static constexpr std::string_view json_name = "RunResult";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
};

// What every run is handed besides its scope and options.
struct PipelineCtx {
  std::optional<std::string> tag;  // carried unchanged; callers leave it absent
  store::ValidatedStore store;
};

}  // namespace parvix::pipelines

namespace parvix::core::json {

template <>
struct EnumTable<parvix::pipelines::PipelineId> {
  using K = parvix::pipelines::PipelineId;
  static constexpr std::string_view name = "PipelineId";
  static constexpr std::array<EnumEntry<K>, 2> entries{{
      {K::P1RulesFirst, "p1_rules_first", "P1RulesFirst"},
      {K::P2TwoGraphs, "p2_two_graphs", "P2TwoGraphs"},
  }};
};

template <>
struct EnumTable<parvix::pipelines::Folder> {
  using K = parvix::pipelines::Folder;
  static constexpr std::string_view name = "Folder";
  static constexpr std::array<EnumEntry<K>, 3> entries{{
      {K::Inbox, "inbox", "Inbox"},
      {K::Sent, "sent", "Sent"},
      {K::All, "all", "All"},
  }};
};

template <>
struct EnumTable<parvix::pipelines::P1Mode> {
  using K = parvix::pipelines::P1Mode;
  static constexpr std::string_view name = "P1Mode";
  static constexpr std::array<EnumEntry<K>, 3> entries{{
      {K::ClassifyOnly, "classify_only", "ClassifyOnly"},
      {K::ClassifyAndIndex, "classify_and_index", "ClassifyAndIndex"},
      {K::Full, "full", "Full"},
  }};
};

template <>
struct EnumTable<parvix::pipelines::P2Mode> {
  using K = parvix::pipelines::P2Mode;
  static constexpr std::string_view name = "P2Mode";
  static constexpr std::array<EnumEntry<K>, 3> entries{{
      {K::GraphAOnly, "graph_a_only", "GraphAOnly"},
      {K::GraphBOnly, "graph_b_only", "GraphBOnly"},
      {K::GraphAThenB, "graph_a_then_b", "GraphAThenB"},
  }};
};

// Internally tagged by `type`; the value's fields sit beside it, each required once.
template <>
struct Codec<parvix::pipelines::RunScope> {
  static CoreResult<parvix::pipelines::RunScope> read(const Value& v, const ReadContext& ctx);
  static Ordered write(const parvix::pipelines::RunScope& scope);
};

}  // namespace parvix::core::json
