#pragma once
// Building a task class's client: the routing decision turned into a routed
// client, alone or wrapped in a cached gateway.
#include <memory>
#include <optional>
#include <string>

#include "parvix/ai/llm_cached_gateway.hpp"
#include "parvix/ai/llm_routed_client.hpp"
#include "parvix/core/ai_config.hpp"
#include "parvix/core/email_provenance.hpp"

namespace parvix::ai::llm {

inline constexpr std::string_view kCloudOnlyBulkSmallEnv = "PARVIX_CLOUD_ONLY_BULK_SMALL";

// Whether bulk work under "cloud_only" takes the small cloud model: unless the
// switch is "0", "no", "off" or "false".
bool cloud_only_bulk_small_enabled();

struct RoutedGateway {
  std::shared_ptr<CachedLlmGateway> gateway;
  std::string model;
  bool routed_to_cloud = false;
};

// Waits and time of the built objects; the real ones by default.
struct LlmTiming {
  const core::Clock* clock = nullptr;
  core::Sleeper* sleeper = nullptr;
};

std::shared_ptr<RoutedLlmClient> build_client_for_task(
    const core::AiProviderConfig& config, core::AiTaskClass task, std::optional<std::string> cloud_api_key,
    std::optional<store::ValidatedStore> store,
    std::optional<core::email_provenance::EmailProvenance> provenance = std::nullopt, LlmTiming timing = {});

RoutedGateway build_gateway_for_task_with_provenance(
    const core::AiProviderConfig& config, core::AiTaskClass task, std::string pipeline_id, std::uint32_t call_limit,
    std::optional<std::string> cloud_api_key, std::optional<store::ValidatedStore> store,
    std::optional<core::email_provenance::EmailProvenance> provenance = std::nullopt, LlmTiming timing = {});

}  // namespace parvix::ai::llm
