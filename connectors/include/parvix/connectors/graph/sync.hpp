#pragma once
// Turns the stored cursors of a sync loop into one Graph folder listing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvix/connectors/graph/client.hpp"

namespace parvix::connectors::graph {

struct SyncResult {
  std::vector<GraphMessage> messages;
  std::optional<std::string> next_link;
  std::optional<std::string> delta_link;
  std::size_t skipped = 0;
};

class EmailSyncer {
 public:
  explicit EmailSyncer(GraphClient client) : client_(std::move(client)) {}
  const GraphClient& client() const { return client_; }

  // The next link when given, else the delta link, else a fresh listing: a
  // delta listing unless a plain (newest first) listing is asked for.
  GraphResult<SyncResult> sync_folder(std::string_view folder, const std::optional<std::string>& delta_link,
                                      const std::optional<std::string>& next_link,
                                      const std::optional<std::string>& filter, std::optional<std::int32_t> top,
                                      bool plain_listing) const;

 private:
  GraphClient client_;
};

}  // namespace parvix::connectors::graph
