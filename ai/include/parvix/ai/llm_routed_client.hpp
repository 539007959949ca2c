#pragma once
// The routed client: carries out the routing decision of one task class at
// call time, with the daily cloud budget for clients that can fall back to a
// local model, fallback to local after transient cloud failures, the local
// llama.cpp circuit with its cold-sidecar retry and admission slot, and
// escalation of bulk work to the cloud while that circuit is open.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/ai/llm_client.hpp"
#include "parvix/ai/llm_generic_client.hpp"
#include "parvix/ai/llm_routing.hpp"
#include "parvix/core/ai_routing.hpp"
#include "parvix/core/clock.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::ai::llm {

inline constexpr std::string_view kLocalEscalationEnv = "PARVIX_LOCAL_CLOUD_ESCALATION";
inline constexpr std::string_view kScreeningThinkingEnv = "PARVIX_LOCAL_SCREENING_THINKING";
// Longest a local call may hold its admission slot.
inline constexpr std::chrono::seconds kLocalAdmissionCeiling{360};

// Everything the builder decides for one client.
struct RoutedClientParts {
  std::string model;
  std::optional<RoutedProviderProfile> local_profile;
  std::optional<RoutedProviderProfile> cloud_profile;
  std::optional<std::string> cloud_api_key;
  std::optional<store::ValidatedStore> store;
  bool target_cloud = false;
  bool cloud_primary = false;
  bool fallback_local = false;
  bool tenant_allows_cloud = true;
  // The prompt is about mail that policy keeps on local models: never escalated.
  bool pinned_local = false;
  core::AiRoutingMode routing_mode = core::AiRoutingMode::Balanced;
  core::AiTaskClass task = core::AiTaskClass::BulkTriage;
};

bool is_transient_cloud_error(const PipelineError& error);
bool is_cold_local_sidecar_error(const PipelineError& error);
// Only "actionable_screening", unless the switch is "1", "true" or "on".
bool local_thinking_disabled(core::AiTaskClass task, const std::optional<std::string>& switch_value);

// The process-wide llama.cpp circuit.
namespace local_circuit {
bool is_open(const core::Clock& clock);
// Closes the circuit and forgets the failures.
void reset();
}  // namespace local_circuit

class RoutedLlmClient final : public LlmClient {
 public:
  explicit RoutedLlmClient(RoutedClientParts parts, const core::Clock& clock = core::system_clock(),
                           core::Sleeper& sleeper = core::real_sleeper());

  LlmResult<LlmResponse> complete(LlmRequest request) override;
  bool is_cloud_provider() const override { return parts_.cloud_primary; }
  bool should_enforce_cloud_budget() const override { return parts_.cloud_primary && !parts_.fallback_local; }

  const RoutedClientParts& parts() const { return parts_; }
  const std::string& model() const { return parts_.model; }
  bool target_cloud() const { return parts_.target_cloud; }

 private:
  struct LocalSlot;

  LlmResult<LlmResponse> call_local(const LlmRequest& request);
  LlmResult<LlmResponse> call_local_fallback(const LlmRequest& request, const std::string& cloud_context);
  LlmResult<LlmResponse> call_cloud_with_model(const LlmRequest& request, const std::optional<std::string>& model);
  LlmResult<LlmResponse> escalate_or(const PipelineError& local_error, const LlmRequest& request);
  std::string local_request_model() const;
  std::string escalation_model() const;
  bool is_interactive() const;

  RoutedClientParts parts_;
  const core::Clock& clock_;
  core::Sleeper& sleeper_;
  std::once_flag cloud_once_;
  std::shared_ptr<GenericLlmClient> cloud_client_;
  std::shared_ptr<LocalSlot> local_slot_;
};

}  // namespace parvix::ai::llm
