// The e-mail list commands (a page, its count, both at once) and the detail
// view of one e-mail with what the extraction passes found in it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "parvix/desktop/command.hpp"
#include "parvix/desktop/store_state.hpp"
#include "parvix/store/mail_details.hpp"
#include "parvix/store/mail_list.hpp"
#include "parvix/store/record_json.hpp"
#include "review_row_support.hpp"

namespace parvix::desktop::commands {

namespace {

using review_rows::failed;

using store::types::email_tagging::EmailDetails;
using store::types::email_tagging::EmailListPage;
using store::types::email_tagging::EmailListQuery;
using store::types::email_tagging::EmailListRow;

// The detail view as the window reads it: the mail, then Graph A's candidates
// and observations, then Graph B's actions, issues and the mail's commitments.
struct EmailDetailsView {
  EmailDetails details;

  void write_json(core::json::ObjectWriter& w) const {
    using store::record_json;
    auto graph_a = core::json::Ordered::object();
    graph_a["candidates"] = record_json(details.graph_a_candidates);
    graph_a["observations"] = record_json(details.graph_a_observations);
    auto graph_b = core::json::Ordered::object();
    graph_b["actions"] = record_json(details.graph_b.actions);
    graph_b["issues"] = record_json(details.graph_b.issues);
    graph_b["commitments"] = record_json(details.commitments);
    w.raw("email", record_json(details.email)).raw("graph_a", std::move(graph_a)).raw("graph_b", std::move(graph_b));
  }
};

CommandResult<std::vector<EmailListRow>> list_emails(State<StoreState> state, const EmailListQuery& query) {
  auto rows = store::list_emails(state->store, query);
  if (!rows) return failed("Failed to list emails: ", rows.error());
  return std::move(*rows);
}

CommandResult<std::int64_t> count_emails(State<StoreState> state, const EmailListQuery& query) {
  auto n = store::count_emails(state->store, query);
  if (!n) return failed("Failed to count emails: ", n.error());
  return *n;
}

CommandResult<EmailListPage> list_emails_with_count(State<StoreState> state, const EmailListQuery& query) {
  auto page = store::list_emails_with_total(state->store, query);
  if (!page) return failed("Failed to list emails with count: ", page.error());
  return std::move(*page);
}

CommandResult<EmailDetailsView> get_email_details(State<StoreState> state, std::int64_t id) {
  auto details = store::get_email_details(state->store, id);
  if (!details) return failed("Failed to get email details: ", details.error());
  return EmailDetailsView{std::move(*details)};
}

}  // namespace

extern const CommandDescriptor cmd_list_emails =
    command<&list_emails>("list_emails", ExecutionKind::Async, {"state", "query"});
extern const CommandDescriptor cmd_count_emails =
    command<&count_emails>("count_emails", ExecutionKind::Async, {"state", "query"});
extern const CommandDescriptor cmd_list_emails_with_count =
    command<&list_emails_with_count>("list_emails_with_count", ExecutionKind::Async, {"state", "query"});
extern const CommandDescriptor cmd_get_email_details =
    command<&get_email_details>("get_email_details", ExecutionKind::Async, {"state", "id"});

}  // namespace parvix::desktop::commands
