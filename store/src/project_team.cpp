// Replacing a project's whole deal team.
#include "parvix/store/project_team.hpp"

#include "repo_support.hpp"

namespace parvix::store {

StoreResult<void> set_project_team(const ValidatedStore& store, std::int64_t project_id,
                                   std::span<const core::TeamMemberInput> members) {
  auto now = repo_detail::unix_now(store);
  auto conn = PARVIX_TRY(store.acquire());
  auto tx = PARVIX_TRY(Transaction::begin(*conn));
  // Every early return below leaves the transaction to roll back.
  PARVIX_TRY(conn->execute("DELETE FROM project_team_members WHERE project_id = ?", project_id));
  for (const auto& m : members) {
    PARVIX_TRY(conn->execute(
        "INSERT INTO project_team_members (project_id, name, email, role_type, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        project_id, m.name, m.email, core::team_role_column(m.role_type), now, now));
  }
  return tx.commit();
}

}  // namespace parvix::store
