// Pipeline ids, industry profiles, run scopes, run options and run results.
#include "parvix/pipelines/types.hpp"

#include <fmt/format.h>

#include "parvix/core/env.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/core/uuid.hpp"

namespace parvix::pipelines {

namespace json = core::json;

std::string_view processing_mode_debug(ProcessingMode mode) {
  return mode == ProcessingMode::Llm ? "Llm" : "LocalNlp";
}

std::string_view pipeline_id_word(PipelineId id) {
  return id == PipelineId::P1RulesFirst ? "rules_first" : "two_graphs";
}

std::string_view pipeline_id_json(PipelineId id) { return json::enum_word(id); }

std::expected<PipelineId, std::string> pipeline_id_from_str(std::string_view word) {
  if (word == "rules_first" || word == "p1_rules_first" || word == "p1") return PipelineId::P1RulesFirst;
  if (word == "two_graphs" || word == "p2_two_graphs" || word == "p2") return PipelineId::P2TwoGraphs;
  return std::unexpected("Unknown pipeline: " + std::string(word));
}

// ---- industry profile

std::string_view industry_profile_as_str(IndustryProfile profile) { return json::enum_word(profile); }

std::optional<IndustryProfile> industry_profile_from_str(std::string_view text) {
  const std::string word = core::unicode::to_lower(core::unicode::trim(text));
  if (word == "family-office" || word == "familyoffice") return IndustryProfile::FamilyOffice;
  for (const auto& e : json::EnumTable<IndustryProfile>::entries)
    if (e.word == word) return e.value;
  return std::nullopt;
}

std::optional<IndustryProfile> profile_for_project_type(const core::ProjectType& type) {
  using K = core::ProjectType::Kind;
  switch (type.kind) {
    case K::Deal:
    case K::Opportunity: return IndustryProfile::Sales;
    case K::Matter: return IndustryProfile::Legal;
    case K::IT: return IndustryProfile::It;
    case K::Project:
    case K::Other: return std::nullopt;
  }
  return std::nullopt;
}

IndustryProfile effective_industry_profile(const core::ProjectType& type, const std::optional<std::string>& override_text,
                                           bool use_project_type) {
  IndustryProfile base = IndustryProfile::General;
  if (override_text)
    if (auto parsed = industry_profile_from_str(*override_text)) base = *parsed;
  if (!use_project_type) return base;
  return profile_for_project_type(type).value_or(base);
}

IndustryProfile industry_profile_with_env_override(IndustryProfile run_profile) {
  auto value = core::env::read("PARVIX_INDUSTRY_PROFILE");
  if (!value) return run_profile;
  return industry_profile_from_str(*value).value_or(run_profile);
}

// ---- run scope

std::string_view RunScope::type_word() const {
  static constexpr std::array<std::string_view, 9> kWords{
      "selected_email", "selected_emails", "conversation", "last_n",         "time_range",
      "last_year",      "unprocessed",     "project_unprocessed", "all"};
  return kWords[value.index()];
}

// ---- run options

namespace {

// A required option read where it stands in declared order (so the array form
// lines up); whether it was missing is decided after every key was read.
template <class T>
void read_present(json::ObjectReader& r, std::string_view key, std::optional<T>& out) {
  const json::Value* v = r.lookup(key);
  if (!r.ok() || !v) return;
  auto decoded = json::Codec<T>::read(*v, r.context());
  if (!decoded) {
    r.set_error(decoded.error().message);
    return;
  }
  out = std::move(*decoded);
}

}  // namespace

void RunOpts::read_json(json::ObjectReader& r) {
  std::optional<bool> dry, llm, full_body, attachment_sample;
  std::optional<std::uint32_t> llm_calls, emails;
  std::optional<P1Mode> p1;
  std::optional<P2Mode> p2;
  read_present(r, "dry_run", dry);
  read_present(r, "allow_llm", llm);
  r.defaulted("model_id", model_id)
      .defaulted("provider_kind", provider_kind)
      .optional("base_url", base_url)
      .optional("embeddings_model", embeddings_model)
      .optional("embeddings_provider_kind", embeddings_provider_kind)
      .optional("embeddings_base_url", embeddings_base_url)
      .optional("timeout_secs", timeout_secs)
      .optional("temperature", temperature)
      .optional("max_tokens", max_tokens)
      .optional("max_retries", max_retries);
  read_present(r, "include_full_body", full_body);
  read_present(r, "include_attachment_sample", attachment_sample);
  read_present(r, "max_llm_calls", llm_calls);
  read_present(r, "max_emails", emails);
  read_present(r, "p1_mode", p1);
  read_present(r, "p2_mode", p2);
  r.defaulted("process_graph_b", process_graph_b)
      .defaulted("process_project_identify", process_project_identify)
      .defaulted("process_actionable_prompts", process_actionable_prompts)
      .defaulted("bypass_cache", bypass_cache)
      .defaulted("industry_profile", industry_profile)
      .defaulted("is_background", is_background);
  if (!r.ok()) return;
  auto require = [&](auto& slot, auto& field, std::string_view key) {
    if (!r.ok()) return;
    if (!slot) {
      r.set_error(fmt::format("missing field `{}`", key));
      return;
    }
    field = *slot;
  };
  require(dry, dry_run, "dry_run");
  require(llm, allow_llm, "allow_llm");
  require(full_body, include_full_body, "include_full_body");
  require(attachment_sample, include_attachment_sample, "include_attachment_sample");
  require(llm_calls, max_llm_calls, "max_llm_calls");
  require(emails, max_emails, "max_emails");
  require(p1, p1_mode, "p1_mode");
  require(p2, p2_mode, "p2_mode");
  pipeline_run_id.reset();
  provider_api_key.reset();
}

void RunOpts::write_json(json::ObjectWriter& w) const {
  w.field("dry_run", dry_run)
      .field("allow_llm", allow_llm)
      .field("model_id", model_id)
      .field("provider_kind", provider_kind)
      .field("base_url", base_url)
      .field("embeddings_model", embeddings_model)
      .field("embeddings_provider_kind", embeddings_provider_kind)
      .field("embeddings_base_url", embeddings_base_url)
      .field("timeout_secs", timeout_secs)
      .field("temperature", temperature)
      .field("max_tokens", max_tokens)
      .field("max_retries", max_retries)
      .field("include_full_body", include_full_body)
      .field("include_attachment_sample", include_attachment_sample)
      .field("max_llm_calls", max_llm_calls)
      .field("max_emails", max_emails)
      .field("p1_mode", p1_mode)
      .field("p2_mode", p2_mode)
      .field("process_graph_b", process_graph_b)
      .field("process_project_identify", process_project_identify)
      .field("process_actionable_prompts", process_actionable_prompts)
      .field("bypass_cache", bypass_cache)
      .field("industry_profile", industry_profile)
      .field("is_background", is_background);
}

std::string RunOpts::log_summary() const {
  return fmt::format(
      "dry_run={} allow_llm={} model_id={} provider_kind={} max_llm_calls={} max_emails={} p1_mode={} p2_mode={} "
      "industry_profile={} pipeline_run_id={} provider_api_key={}",
      dry_run, allow_llm, model_id, json::enum_word(provider_kind), max_llm_calls, max_emails, json::enum_word(p1_mode),
      json::enum_word(p2_mode), json::enum_word(industry_profile), pipeline_run_id.value_or("none"),
      provider_api_key ? "<set>" : "<none>");
}

// ---- run result

void RunCounts::read_json(json::ObjectReader& r) {
  r.required("emails_processed", emails_processed)
      .required("db_writes", db_writes)
      .required("llm_calls", llm_calls)
      .required("cache_hits", cache_hits);
}

void RunCounts::write_json(json::ObjectWriter& w) const {
  w.field("emails_processed", emails_processed)
      .field("db_writes", db_writes)
      .field("llm_calls", llm_calls)
      .field("cache_hits", cache_hits);
}

RunResult RunResult::make(PipelineId id, std::string mode) {
  RunResult out;
  out.run_id = core::uuid_v4();
  out.pipeline_id = id;
  out.mode = std::move(mode);
  return out;
}

void RunResult::record_stage(const std::string& stage, std::chrono::nanoseconds elapsed) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  stage_timings[stage] = ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void RunResult::read_json(json::ObjectReader& r) {
  r.required("run_id", run_id)
      .required("pipeline_id", pipeline_id)
      .required("mode", mode)
      .required("stage_timings", stage_timings)
      .required("counts", counts)
      .required("output_preview", output_preview)
      .required("warnings", warnings)
      .required("errors", errors);
}

void RunResult::write_json(json::ObjectWriter& w) const {
  w.field("run_id", run_id)
      .field("pipeline_id", pipeline_id)
      .field("mode", mode)
      .field("stage_timings", stage_timings)
      .field("counts", counts)
      .field("output_preview", output_preview)
      .field("warnings", warnings)
      .field("errors", errors);
}

}  // namespace parvix::pipelines

namespace parvix::core::json {

namespace {

using parvix::pipelines::Folder;
using parvix::pipelines::RunScope;

// Folders also read as their numbers 0, 1 and 2 inside a scope.
CoreResult<Folder> read_folder(const Value& v, const ReadContext& ctx) {
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n >= 0 && n <= 2) return static_cast<Folder>(n);
    return fail(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < 3", n));
  }
  return Codec<Folder>::read(v, ctx);
}

class ScopeFields {
 public:
  ScopeFields(ObjectReader& r) : r_(r) {}

  template <class T>
  T get(std::string_view key) {
    T out{};
    r_.required(key, out);
    return out;
  }
  Folder folder() {
    const Value* v = r_.lookup("folder");
    if (!r_.ok()) return Folder::Inbox;
    if (!v) {
      r_.set_error("missing field `folder`");
      return Folder::Inbox;
    }
    auto f = read_folder(*v, r_.context());
    if (!f) {
      r_.set_error(f.error().message);
      return Folder::Inbox;
    }
    return *f;
  }

 private:
  ObjectReader& r_;
};

}  // namespace

CoreResult<RunScope> Codec<RunScope>::read(const Value& v, const ReadContext& ctx) {
  if (!v.is_object()) return invalid_type(v, "internally tagged enum RunScope");
  ObjectReader r(v, ctx, "RunScope");
  std::string type;
  r.required("type", type);
  if (auto err = r.take_error()) return std::unexpected(std::move(*err));
  ScopeFields f(r);
  RunScope scope;
  if (type == "selected_email") scope.value = RunScope::SelectedEmail{f.get<std::string>("message_id")};
  else if (type == "selected_emails") scope.value = RunScope::SelectedEmails{f.get<std::vector<std::string>>("message_ids")};
  else if (type == "conversation") scope.value = RunScope::Conversation{f.get<std::string>("conversation_id")};
  else if (type == "last_n") {
    RunScope::LastN s;
    s.n = f.get<std::uint32_t>("n");
    s.folder = f.folder();
    scope.value = s;
  } else if (type == "time_range") {
    RunScope::TimeRange s;
    s.start_ts = f.get<std::int64_t>("start_ts");
    s.end_ts = f.get<std::int64_t>("end_ts");
    s.folder = f.folder();
    scope.value = s;
  } else if (type == "last_year") scope.value = RunScope::LastYear{f.folder()};
  else if (type == "unprocessed") scope.value = RunScope::Unprocessed{f.get<std::uint32_t>("limit")};
  else if (type == "project_unprocessed") {
    RunScope::ProjectUnprocessed s;
    s.project_id = f.get<std::int64_t>("project_id");
    s.limit = f.get<std::uint32_t>("limit");
    scope.value = s;
  } else if (type == "all") scope.value = RunScope::All{f.get<std::uint32_t>("limit")};
  else
    return fail(fmt::format(
        "unknown variant `{}`, expected one of `selected_email`, `selected_emails`, `conversation`, `last_n`, "
        "`time_range`, `last_year`, `unprocessed`, `project_unprocessed`, `all`",
        type));
  if (auto err = r.take_error()) return std::unexpected(std::move(*err));
  return scope;
}

Ordered Codec<RunScope>::write(const RunScope& scope) {
  ObjectWriter w;
  w.field("type", std::string(scope.type_word()));
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, RunScope::SelectedEmail>) w.field("message_id", s.message_id);
        else if constexpr (std::is_same_v<S, RunScope::SelectedEmails>) w.field("message_ids", s.message_ids);
        else if constexpr (std::is_same_v<S, RunScope::Conversation>) w.field("conversation_id", s.conversation_id);
        else if constexpr (std::is_same_v<S, RunScope::LastN>) w.field("n", s.n).field("folder", s.folder);
        else if constexpr (std::is_same_v<S, RunScope::TimeRange>)
          w.field("start_ts", s.start_ts).field("end_ts", s.end_ts).field("folder", s.folder);
        else if constexpr (std::is_same_v<S, RunScope::LastYear>) w.field("folder", s.folder);
        else if constexpr (std::is_same_v<S, RunScope::ProjectUnprocessed>)
          w.field("project_id", s.project_id).field("limit", s.limit);
        else w.field("limit", s.limit);
      },
      scope.value);
  return w.take();
}

}  // namespace parvix::core::json
