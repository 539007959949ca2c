// One folder sync step from stored cursors.
#include "parvix/connectors/graph/sync.hpp"

namespace parvix::connectors::graph {

GraphResult<SyncResult> EmailSyncer::sync_folder(std::string_view folder, const std::optional<std::string>& delta_link,
                                                 const std::optional<std::string>& next_link,
                                                 const std::optional<std::string>& filter,
                                                 std::optional<std::int32_t> top, bool plain_listing) const {
  const std::optional<std::string>& link = next_link ? next_link : delta_link;
  const bool use_delta = plain_listing ? delta_link.has_value() : (delta_link.has_value() || !next_link.has_value());
  auto page = client_.list_messages(folder, link, use_delta, filter, top);
  if (!page) return std::unexpected(page.error());
  return SyncResult{std::move(page->messages), std::move(page->next_link), std::move(page->delta_link), page->skipped};
}

}  // namespace parvix::connectors::graph
