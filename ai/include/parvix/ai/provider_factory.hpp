#pragma once
// The one place where model back ends are built from their configuration: the
// loopback rule first, then the back end of the configured kind.
#include <memory>

#include "parvix/ai/provider.hpp"
#include "parvix/ai/provider_config.hpp"

namespace parvix::ai {

// A new back end owned by the caller alone. A base URL that breaks the
// loopback rule (unless the configuration is marked a cloud one) is
// InvalidConfig and nothing is built.
AiResult<std::unique_ptr<LocalProvider>> create_provider(LocalProviderConfig config);
// A shared back end; the default embedding model is the one process-wide
// embedded provider.
AiResult<LocalProviderPtr> create_shared_provider(LocalProviderConfig config);

}  // namespace parvix::ai
