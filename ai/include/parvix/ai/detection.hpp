#pragma once
// Which local model servers already answer on this machine (Ollama, AMD
// Lemonade, Foundry Local) and how many models each offers, with a short
// explanation for the user when one does not.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvix/ai/provider_config.hpp"

namespace parvix::ai::detection {

inline constexpr std::string_view kOllamaProjectUrl = "https://ollama.com";
inline constexpr std::string_view kFoundryLocalRepoUrl = "https://github.com/microsoft/Foundry-Local";

struct DetectedProvider {
  LocalProviderKind kind = LocalProviderKind::Ollama;
  bool available = false;
  std::optional<std::uint64_t> model_count;
  std::optional<std::string> detail;  // why not, and what to do; none when available

  bool operator==(const DetectedProvider&) const = default;
};

// Where the probes go.
struct ProbeTargets {
  std::string ollama_tags_url = "http://localhost:11434/api/tags";
  std::string lemonade_host = "localhost";
  std::vector<std::uint16_t> lemonade_ports = {13305, 8000};
  // None: the Foundry Local provider's own base URL rule.
  std::optional<std::string> foundry_base_url;
};

// Three entries, Ollama, Lemonade, Foundry Local; never fails. The probes go
// straight to the servers (no proxy), 2 s to connect and 5 s per request.
std::vector<DetectedProvider> detect_available_providers();
std::vector<DetectedProvider> detect_available_providers(const ProbeTargets& targets);

}  // namespace parvix::ai::detection
