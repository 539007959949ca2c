#pragma once
// Bodies of the document family commands.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvix/desktop/command.hpp"
#include "parvix/desktop/store_state.hpp"
#include "parvix/store/document_families.hpp"

namespace parvix::desktop::commands {

CommandResult<std::vector<store::DocumentFamilySummary>> list_company_documents(
    State<StoreState> state, std::int64_t company_id, std::optional<std::string> doc_kind,
    std::optional<std::int64_t> limit, std::optional<std::int64_t> offset);
CommandResult<std::vector<store::DocumentFamilySummary>> list_project_documents(
    State<StoreState> state, std::int64_t project_id, std::optional<std::string> doc_kind,
    std::optional<std::int64_t> limit, std::optional<std::int64_t> offset);
CommandResult<std::vector<store::DocumentFamilySummary>> list_person_documents(
    State<StoreState> state, std::int64_t person_id, std::optional<std::string> doc_kind,
    std::optional<std::int64_t> limit, std::optional<std::int64_t> offset);
CommandResult<std::vector<store::DocumentVersionSummary>> list_document_versions(State<StoreState> state,
                                                                                 std::int64_t family_id);
CommandResult<void> pin_document_family(State<StoreState> state, std::int64_t family_id,
                                        std::optional<std::int64_t> project_id);

}  // namespace parvix::desktop::commands
