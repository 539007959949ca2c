#pragma once
// Deterministic workspace facts beside the retrieved chunks: ranking lists with
// their rendering, the knowledge-graph context of a scope, and the workspace
// overview; with the project-context and signal-ledger readers they lean on.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/pipelines/chat_retrieval_types.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::chat::retrieval {

// One row of a deal's signal ledger as the ledger lines read it.
struct SignalLedgerRow {
  std::string canonical_type;
  std::string polarity;
  std::string state;
  std::optional<std::string> severity;

  bool operator==(const SignalLedgerRow&) const = default;
};

// The structured-context readers that live beside the planner. The defaults
// fail with "not available in this build"; callers then treat the part as
// failed (no recent projects, no ledger lines).
class StructuredContextReaders {
 public:
  virtual ~StructuredContextReaders() = default;
  // The contexts of the ids that exist, in database order.
  virtual store::StoreResult<std::vector<types::ProjectContext>> fetch_projects_context_by_ids(
      const store::ValidatedStore& store, const std::vector<std::int64_t>& ids) const;
  // One line per non-empty ledger group.
  virtual store::StoreResult<std::vector<std::string>> fetch_signal_ledger_lines(
      const std::vector<SignalLedgerRow>& rows) const;
};

// The readers of this build (the defaults until their implementation is linked in).
const StructuredContextReaders& default_structured_context_readers();

}  // namespace parvix::pipelines::chat::retrieval

namespace parvix::pipelines::chat::retrieval::types {

// n question marks joined by ", "; 0 gives the empty text.
std::string placeholders_for(std::size_t n);

// The newest deal-confidence score of each live project, best first (worst
// first when `ascending`), at most `limit`; metric "score 72.5 (3/5)".
store::StoreResult<std::vector<RankedProject>> fetch_top_by_score(const store::ValidatedStore& store, bool ascending,
                                                                  std::int64_t limit);

// "• {title}:" and one indented line per project; nothing for an empty list.
void render_ranking_section(std::string& out, std::string_view title, const std::vector<RankedProject>& projects);

// Summaries, pending actions and open issues of the scope's first 400 mails (a
// scope without mails: its project's newest summaries), and the project's
// ledger lines. Only the mail-id resolution error is returned.
store::StoreResult<GraphContext> fetch_graph_context(
    const store::ValidatedStore& store, const ChatScope& scope,
    const StructuredContextReaders& readers = default_structured_context_readers());

// The overview of the live workspace: count of active projects, the most
// recently active ones, notable open issues, overdue commitments and recent
// decisions. A failing part is left empty (a failing count is 0).
WorkspaceSummary fetch_workspace_summary(
    const store::ValidatedStore& store,
    const StructuredContextReaders& readers = default_structured_context_readers());

}  // namespace parvix::pipelines::chat::retrieval::types
