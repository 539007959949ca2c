// The project deletion cascade, planned afresh on every call from the schema's
// foreign-key declarations.
#include "parvix/store/repo_project_delete.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "repo_support.hpp"

namespace parvix::store {

namespace {

using repo_detail::quote_ident;

constexpr int kMaxDepth = 16;
constexpr std::size_t kMaxPlan = 1000;
constexpr int kMaxCleanupPasses = 16;

struct Edge {
  std::string child;
  std::string child_column;
  std::string parent;
  std::optional<std::string> parent_column;
  std::optional<std::string> on_delete;
  bool nullable = false;
};

// One step of the path from `projects` to a node: the rows of `table` whose
// `column` holds a value of `parent_column` in the previous step's rows.
struct Hop {
  std::string table;
  std::string column;
  std::optional<std::string> parent_column;  // none: the previous table's rowid
};

struct Node {
  std::string table;
  std::optional<std::string> key_column;  // none: the table's rowid
  std::vector<Hop> hops;                  // from the first table below `projects` down to this node
  std::vector<std::string> path;
  int depth = 0;
};

struct Planned {
  int level = 0;
  std::string sql;
};

std::string column_sql(const std::optional<std::string>& column) {
  return column ? quote_ident(*column) : std::string("rowid");
}

// The rows of a node written as one flat join from the node (alias a<depth>)
// up to the project (alias a0), so that a deep walk never nests sub-selects
// (SQLite's parser has a fixed stack that deep nesting overflows).
std::string node_rows(const Node& node, std::int64_t project_id) {
  std::string sql = fmt::format(" FROM {} a{}", quote_ident(node.table), node.depth);
  for (int i = node.depth; i >= 1; --i) {
    const auto& hop = node.hops[static_cast<std::size_t>(i - 1)];
    const std::string& upper = i == 1 ? std::string("projects") : node.hops[static_cast<std::size_t>(i - 2)].table;
    sql += fmt::format(" JOIN {} a{} ON a{}.{} = a{}.{}", quote_ident(upper), i - 1, i, quote_ident(hop.column),
                       i - 1, column_sql(hop.parent_column));
  }
  sql += fmt::format(" WHERE a0.{} = {}", quote_ident("id"), project_id);
  return sql;
}

StoreResult<void> purge_import_documents(Connection& conn, std::int64_t project_id) {
  auto pattern = fmt::format("imp\\_{}\\_%", project_id);
  static constexpr std::string_view statements[] = {
      "DELETE FROM document_vectors_raw WHERE doc_id IN "
      "(SELECT doc_id FROM documents WHERE doc_id LIKE ? ESCAPE '\\')",
      "DELETE FROM evidence_claims WHERE doc_id IN (SELECT doc_id FROM documents WHERE doc_id LIKE ? ESCAPE '\\')",
      "DELETE FROM transcript_project_tags WHERE doc_id LIKE ? ESCAPE '\\'",
      "DELETE FROM documents WHERE doc_id LIKE ? ESCAPE '\\'",
  };
  for (auto sql : statements) {
    auto r = conn.execute(sql, pattern);
    if (!r) return std::unexpected(r.error());
  }
  return {};
}

// Table name to the name of its first primary-key column.
StoreResult<std::map<std::string, std::string>> read_primary_keys(Connection& conn) {
  auto st = conn.prepare(
      "SELECT m.name AS t, p.name AS col FROM sqlite_master m JOIN pragma_table_info(m.name) p "
      "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' AND p.pk = 1");
  if (!st) return std::unexpected(st.error());
  std::map<std::string, std::string> out;
  auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
    auto t = row.get<std::string>("t");
    if (!t) return std::unexpected(t.error());
    auto col = row.get<std::string>("col");
    if (!col) return std::unexpected(col.error());
    out.emplace(std::move(*t), std::move(*col));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

// Parent table name to its edges, in the order the catalogue lists them.
StoreResult<std::map<std::string, std::vector<Edge>>> read_edges(Connection& conn) {
  auto st = conn.prepare(
      "SELECT m.name AS child, f.\"from\" AS frm, f.\"table\" AS parent, f.\"to\" AS too, f.on_delete AS od, "
      "c.\"notnull\" AS nn, c.pk AS pk "
      "FROM sqlite_master m JOIN pragma_foreign_key_list(m.name) f JOIN pragma_table_info(m.name) c "
      "ON c.name = f.\"from\" WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%'");
  if (!st) return std::unexpected(st.error());
  std::map<std::string, std::vector<Edge>> out;
  auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
    Edge e;
    auto child = row.get<std::string>("child");
    if (!child) return std::unexpected(child.error());
    auto frm = row.get<std::string>("frm");
    if (!frm) return std::unexpected(frm.error());
    auto parent = row.get<std::string>("parent");
    if (!parent) return std::unexpected(parent.error());
    auto too = row.get<std::optional<std::string>>("too");
    if (!too) return std::unexpected(too.error());
    auto od = row.get<std::optional<std::string>>("od");
    if (!od) return std::unexpected(od.error());
    auto nn = row.get<std::int64_t>("nn");
    if (!nn) return std::unexpected(nn.error());
    auto pk = row.get<std::int64_t>("pk");
    if (!pk) return std::unexpected(pk.error());
    e.child = std::move(*child);
    e.child_column = std::move(*frm);
    e.parent = std::move(*parent);
    e.parent_column = std::move(*too);
    e.on_delete = std::move(*od);
    e.nullable = *nn == 0 && *pk == 0;
    auto key = e.parent;
    out[key].push_back(std::move(e));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

StoreResult<std::vector<Planned>> plan_cascade(std::int64_t project_id,
                                               const std::map<std::string, std::string>& primary_keys,
                                               const std::map<std::string, std::vector<Edge>>& edges) {
  std::vector<Planned> plan;
  std::vector<Node> stack;
  stack.push_back(Node{"projects", std::string("id"), {}, {}, 0});
  while (!stack.empty()) {
    Node node = std::move(stack.back());
    stack.pop_back();
    auto found = edges.find(node.table);
    if (found == edges.end()) continue;
    auto rows = node_rows(node, project_id);
    for (const auto& edge : found->second) {
      auto parent_column = edge.parent_column ? edge.parent_column : node.key_column;
      auto condition = fmt::format("{} IN (SELECT a{}.{}{})", quote_ident(edge.child_column), node.depth,
                                   column_sql(parent_column), rows);
      bool remove;
      if (edge.on_delete == "CASCADE") {
        remove = true;
      } else if (edge.on_delete == "SET NULL" || edge.on_delete == "SET DEFAULT") {
        remove = false;
      } else {
        remove = !edge.nullable;
      }
      int level = node.depth + 1;
      if (!remove) {
        plan.push_back(Planned{level, fmt::format("UPDATE {} SET {} = NULL WHERE {}", quote_ident(edge.child),
                                                  quote_ident(edge.child_column), condition)});
        continue;
      }
      if (plan.size() >= kMaxPlan) return store_fail(StoreError::other(std::string(kDependencyGraphTooLarge)));
      plan.push_back(Planned{level, fmt::format("DELETE FROM {} WHERE {}", quote_ident(edge.child), condition)});
      bool on_path = std::find(node.path.begin(), node.path.end(), edge.child) != node.path.end();
      if (level < kMaxDepth && edge.child != node.table && !on_path) {
        Node next;
        next.table = edge.child;
        auto pk = primary_keys.find(edge.child);
        if (pk != primary_keys.end()) next.key_column = pk->second;
        next.hops = node.hops;
        next.hops.push_back(Hop{edge.child, edge.child_column, parent_column});
        next.path = node.path;
        next.path.push_back(node.table);
        next.depth = level;
        stack.push_back(std::move(next));
      }
    }
  }
  std::stable_sort(plan.begin(), plan.end(), [](const Planned& a, const Planned& b) { return a.level > b.level; });
  return plan;
}

using Violation = std::pair<std::string, std::int64_t>;

// Rows whose reference to `projects` points at no row.
StoreResult<std::vector<Violation>> project_violations(Connection& conn) {
  auto st = conn.prepare(
      "SELECT \"table\" AS tbl, \"rowid\" AS rid FROM pragma_foreign_key_check "
      "WHERE parent = 'projects' AND \"rowid\" IS NOT NULL");
  if (!st) return std::unexpected(st.error());
  std::vector<Violation> out;
  auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
    auto tbl = row.get<std::string>("tbl");
    if (!tbl) return std::unexpected(tbl.error());
    auto rid = row.get<std::int64_t>("rid");
    if (!rid) return std::unexpected(rid.error());
    out.emplace_back(std::move(*tbl), *rid);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

StoreResult<void> delete_project_in_tx(Connection& conn, std::int64_t project_id) {
  if (auto r = conn.execute("PRAGMA defer_foreign_keys = ON"); !r) return std::unexpected(r.error());
  if (auto r = purge_import_documents(conn, project_id); !r) return r;

  // Rows that already pointed at a missing project belong to no project being
  // deleted here; the clean-up below leaves them alone.
  auto before = project_violations(conn);
  if (!before) return std::unexpected(before.error());
  std::set<Violation> preexisting(before->begin(), before->end());

  auto primary_keys = read_primary_keys(conn);
  if (!primary_keys) return std::unexpected(primary_keys.error());
  auto edges = read_edges(conn);
  if (!edges) return std::unexpected(edges.error());
  auto plan = plan_cascade(project_id, *primary_keys, *edges);
  if (!plan) return std::unexpected(plan.error());
  for (const auto& step : *plan) {
    if (auto r = conn.execute(step.sql); !r) return std::unexpected(r.error());
  }
  if (auto r = conn.execute("DELETE FROM projects WHERE id = ?", project_id); !r) return std::unexpected(r.error());

  for (int pass = 0; pass < kMaxCleanupPasses; ++pass) {
    auto violations = project_violations(conn);
    if (!violations) return std::unexpected(violations.error());
    bool any = false;
    for (const auto& [table, rowid] : *violations) {
      if (preexisting.contains({table, rowid})) continue;
      any = true;
      auto r = conn.execute(fmt::format("DELETE FROM {} WHERE rowid = ?", quote_ident(table)), rowid);
      if (!r) return std::unexpected(r.error());
    }
    if (!any) break;
  }
  return {};
}

}  // namespace

StoreResult<void> delete_project(const ValidatedStore& store, std::int64_t project_id) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto tx = Transaction::begin(**conn);
  if (!tx) return std::unexpected(tx.error());
  if (auto r = delete_project_in_tx(**conn, project_id); !r) return r;  // the transaction rolls back
  return tx->commit();
}

}  // namespace parvix::store
