// The document family commands: the families of a company, project or person,
// the versions of one family, and pinning a family to a project.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvix/desktop/command.hpp"
#include "parvix/desktop/document_commands.hpp"

namespace parvix::desktop::commands {

namespace {

// A negative LIMIT would mean "no limit" to the database: refused.
CommandResult<store::FamilyPage> page_of(const std::optional<std::string>& doc_kind, std::optional<std::int64_t> limit,
                                         std::optional<std::int64_t> offset) {
  store::FamilyPage page;
  page.doc_kind = doc_kind;
  page.limit = limit.value_or(200);
  page.offset = offset.value_or(0);
  if (page.limit < 0) return command_error("limit must be 0 or more");
  if (page.offset < 0) return command_error("offset must be 0 or more");
  return page;
}

template <class T>
CommandResult<T> answer(store::StoreResult<T> r) {
  if (!r) return command_error(r.error().text());
  return std::move(*r);
}

CommandResult<std::vector<store::DocumentFamilySummary>> list_families(const StoreState& state,
                                                                       store::FamilyOwner owner, std::int64_t id,
                                                                       const std::optional<std::string>& doc_kind,
                                                                       std::optional<std::int64_t> limit,
                                                                       std::optional<std::int64_t> offset) {
  auto page = PARVIX_TRY(page_of(doc_kind, limit, offset));
  return answer(store::list_document_families(state.store, owner, id, page));
}

}  // namespace

CommandResult<std::vector<store::DocumentFamilySummary>> list_company_documents(
    State<StoreState> state, std::int64_t company_id, std::optional<std::string> doc_kind,
    std::optional<std::int64_t> limit, std::optional<std::int64_t> offset) {
  return list_families(*state, store::FamilyOwner::Company, company_id, doc_kind, limit, offset);
}

CommandResult<std::vector<store::DocumentFamilySummary>> list_project_documents(
    State<StoreState> state, std::int64_t project_id, std::optional<std::string> doc_kind,
    std::optional<std::int64_t> limit, std::optional<std::int64_t> offset) {
  return list_families(*state, store::FamilyOwner::Project, project_id, doc_kind, limit, offset);
}

CommandResult<std::vector<store::DocumentFamilySummary>> list_person_documents(
    State<StoreState> state, std::int64_t person_id, std::optional<std::string> doc_kind,
    std::optional<std::int64_t> limit, std::optional<std::int64_t> offset) {
  return list_families(*state, store::FamilyOwner::Person, person_id, doc_kind, limit, offset);
}

CommandResult<std::vector<store::DocumentVersionSummary>> list_document_versions(State<StoreState> state,
                                                                                 std::int64_t family_id) {
  return answer(store::list_document_versions(state->store, family_id));
}

CommandResult<void> pin_document_family(State<StoreState> state, std::int64_t family_id,
                                        std::optional<std::int64_t> project_id) {
  if (auto r = store::pin_document_family(state->store, family_id, project_id); !r)
    return command_error(r.error().text());
  return {};
}

extern const CommandDescriptor cmd_list_company_documents = command<&list_company_documents>(
    "list_company_documents", ExecutionKind::Async, {"state", "company_id", "doc_kind", "limit", "offset"});
extern const CommandDescriptor cmd_list_project_documents = command<&list_project_documents>(
    "list_project_documents", ExecutionKind::Async, {"state", "project_id", "doc_kind", "limit", "offset"});
extern const CommandDescriptor cmd_list_person_documents = command<&list_person_documents>(
    "list_person_documents", ExecutionKind::Async, {"state", "person_id", "doc_kind", "limit", "offset"});
extern const CommandDescriptor cmd_list_document_versions =
    command<&list_document_versions>("list_document_versions", ExecutionKind::Async, {"state", "family_id"});
extern const CommandDescriptor cmd_pin_document_family =
    command<&pin_document_family>("pin_document_family", ExecutionKind::Async, {"state", "family_id", "project_id"});

}  // namespace parvix::desktop::commands
