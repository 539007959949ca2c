// Duplicate resolution: gathers a mail's candidate copies, groups them by the
// pair rule and elects the one copy that survives.
#include <algorithm>
#include <unordered_map>

#include "parvix/store/email_dedup.hpp"
#include "repo_support.hpp"

namespace parvix::store {

namespace {

using repo_detail::read_named;

constexpr std::int64_t kSecondsPerDay = 86'400;

constexpr std::string_view kDedupSelect =
    "SELECT e.id AS id, e.source_kind AS source_kind, e.subject AS subject, e.from_email AS from_email, "
    "e.direction AS direction, e.received_at AS received_at, e.is_calendar_invite AS is_calendar_invite, "
    "e.internet_message_id AS internet_message_id, ef.content_fingerprint AS content_fingerprint, "
    "ef.new_content_chars AS new_content_chars, ef.clean_body_preview AS clean_body_preview, "
    "ef.thread_key AS thread_key "
    "FROM emails e LEFT JOIN email_features ef ON ef.email_id = e.id";

StoreResult<DedupRow> read_dedup_row(const Row& row) {
  DedupRow r;
  std::optional<StoreError> e;
  (void)(read_named(row, "id", r.id, e) && read_named(row, "source_kind", r.source_kind, e) &&
         read_named(row, "subject", r.subject, e) && read_named(row, "from_email", r.from_email, e) &&
         read_named(row, "direction", r.direction, e) && read_named(row, "received_at", r.received_at, e) &&
         read_named(row, "is_calendar_invite", r.is_calendar_invite, e) &&
         read_named(row, "internet_message_id", r.internet_message_id, e) &&
         read_named(row, "content_fingerprint", r.content_fingerprint, e) &&
         read_named(row, "new_content_chars", r.new_content_chars, e) &&
         read_named(row, "clean_body_preview", r.clean_body_preview, e) &&
         read_named(row, "thread_key", r.thread_key, e));
  if (e) return std::unexpected(std::move(*e));
  return r;
}

using Candidates = std::unordered_map<std::int64_t, DedupRow>;

// Runs the duplicate-check query with `where` and its arguments, adding each row.
template <class... A>
StoreResult<void> add_candidates(Connection& conn, Candidates& out, std::string_view where, const A&... args) {
  auto st = PARVIX_TRY(conn.prepare(std::string(kDedupSelect) + " WHERE " + std::string(where), args...));
  return st.for_each([&](const Row& row) -> StoreResult<void> {
    auto r = PARVIX_TRY(read_dedup_row(row));
    out.insert_or_assign(r.id, std::move(r));
    return {};
  });
}

template <class F>
StoreResult<void> for_each_chunk(std::span<const std::int64_t> ids, F&& fn) {
  for (std::size_t start = 0; start < ids.size(); start += repo_detail::kInListChunk) {
    auto chunk = ids.subspan(start, std::min(repo_detail::kInListChunk, ids.size() - start));
    PARVIX_TRY(fn(chunk));
  }
  return {};
}

std::optional<std::int64_t> day_of(const DedupRow& r) {
  if (!r.received_at || *r.received_at <= 0) return std::nullopt;
  return *r.received_at / kSecondsPerDay;
}

// The same thread, direction and day as the anchor: the frame in which
// connector copies are matched by body rather than by key.
bool shares_connector_day(const DedupRow& anchor, const DedupRow& m) {
  if (!anchor.thread_key || !m.thread_key || *anchor.thread_key != *m.thread_key) return false;
  if (anchor.direction != m.direction) return false;
  auto a = day_of(anchor);
  auto d = day_of(m);
  return a && d && *a == *d;
}

// One level of ids linked to the seeds by any earlier verdict.
StoreResult<std::vector<std::int64_t>> linked_ids(Connection& conn, std::span<const std::int64_t> seeds) {
  std::vector<std::int64_t> out;
  PARVIX_TRY(for_each_chunk(seeds, [&](std::span<const std::int64_t> chunk) -> StoreResult<void> {
    auto marks = repo_detail::placeholders(chunk.size());
    auto st = PARVIX_TRY(email_dedup::bind_all(
        email_dedup::bind_all(
            conn.prepare("SELECT src_email_id FROM email_supersedes WHERE dst_email_id IN (" + marks +
                         ") UNION SELECT dst_email_id FROM email_supersedes WHERE src_email_id IN (" + marks + ")"),
            chunk, 1),
        chunk, static_cast<int>(chunk.size()) + 1));
    return st.for_each([&](const Row& row) -> StoreResult<void> {
      out.push_back(PARVIX_TRY(row.get<std::int64_t>(0)));
      return {};
    });
  }));
  return repo_detail::unique_in_order(out);
}

StoreResult<RecipientSets> fetch_recipient_sets(Connection& conn, std::span<const std::int64_t> ids) {
  RecipientSets sets;
  PARVIX_TRY(for_each_chunk(ids, [&](std::span<const std::int64_t> chunk) -> StoreResult<void> {
    auto st = PARVIX_TRY(
        email_dedup::bind_all(conn.prepare("SELECT email_id, LOWER(email) FROM email_recipients WHERE email_id IN (" +
                                           repo_detail::placeholders(chunk.size()) + ")"),
                              chunk));
    return st.for_each([&](const Row& row) -> StoreResult<void> {
      auto id = PARVIX_TRY(row.get<std::int64_t>(0));
      auto address = PARVIX_TRY(row.get<std::optional<std::string>>(1));
      if (address) sets[id].insert(std::move(*address));
      return {};
    });
  }));
  return sets;
}

// The members reached from `start` through the pair graph.
std::vector<bool> reach(const std::vector<std::vector<std::size_t>>& edges, std::size_t start) {
  std::vector<bool> visited(edges.size(), false);
  std::vector<std::size_t> stack{start};
  visited[start] = true;
  while (!stack.empty()) {
    auto i = stack.back();
    stack.pop_back();
    for (auto j : edges[i]) {
      if (!visited[j]) {
        visited[j] = true;
        stack.push_back(j);
      }
    }
  }
  return visited;
}

DedupLoser keyed_loser(const DedupRow& member, const DedupRow& survivor) {
  const auto& mid = member.internet_message_id;
  const auto& sid = survivor.internet_message_id;
  if (mid && !mid->empty() && sid && *mid == *sid) return {member.id, std::string(kTierMessageId), *mid};
  return {member.id, std::string(kTierContent), member.content_fingerprint.value_or("")};
}

DedupLoser connector_day_loser(const DedupRow& member) {
  return {member.id, std::string(kTierConnectorDay), email_dedup::day_key(member)};
}

}  // namespace

StoreResult<EmailDedupOutcome> resolve_email_duplicates_for(const ValidatedStore& store, std::int64_t email_id) {
  const auto mode = email_dedup::email_dedup_mode();
  EmailDedupOutcome outcome;
  outcome.mode = std::string(email_dedup_mode_name(mode));
  if (mode == EmailDedupMode::Off) return outcome;
  const int tier = email_dedup::max_tier();

  auto conn = PARVIX_TRY(store.acquire());
  Candidates anchor_rows;
  PARVIX_TRY(add_candidates(*conn, anchor_rows, "e.id = ? LIMIT 1", email_id));
  if (anchor_rows.empty()) return outcome;
  const DedupRow anchor = std::move(anchor_rows.begin()->second);

  // Candidates by message id, fingerprint and connector day; which of them are
  // copies is decided by the pair graph below.
  Candidates candidates;
  if (anchor.internet_message_id && !anchor.internet_message_id->empty())
    PARVIX_TRY(add_candidates(*conn, candidates, "e.internet_message_id = ? AND e.id != ?", *anchor.internet_message_id,
                              email_id));
  if (tier >= 2 && anchor.content_fingerprint)
    PARVIX_TRY(add_candidates(*conn, candidates, "ef.content_fingerprint = ? AND e.id != ?",
                              *anchor.content_fingerprint, email_id));
  if (tier == 3 && anchor.thread_key && day_of(anchor))
    PARVIX_TRY(
        add_candidates(*conn, candidates,
                       "ef.thread_key = ? AND e.direction = ? AND e.received_at IS NOT NULL AND e.received_at > 0 "
                       "AND CAST(e.received_at / 86400 AS INTEGER) = ? AND e.id != ?",
                       *anchor.thread_key, anchor.direction.value_or("incoming"), *day_of(anchor), email_id));

  // Mails named by earlier verdicts of these copies join, so that a verdict
  // they no longer fit is released.
  std::vector<std::int64_t> seeds;
  seeds.reserve(candidates.size() + 1);
  for (const auto& [id, _] : candidates) seeds.push_back(id);
  seeds.push_back(email_id);
  auto linked = PARVIX_TRY(linked_ids(*conn, seeds));
  std::erase_if(linked, [&](std::int64_t id) { return id == email_id || candidates.contains(id); });
  PARVIX_TRY(for_each_chunk(linked, [&](std::span<const std::int64_t> chunk) -> StoreResult<void> {
    auto st = PARVIX_TRY(email_dedup::bind_all(
        conn->prepare(std::string(kDedupSelect) + " WHERE e.id IN (" + repo_detail::placeholders(chunk.size()) + ")"),
        chunk));
    return st.for_each([&](const Row& row) -> StoreResult<void> {
      auto r = PARVIX_TRY(read_dedup_row(row));
      candidates.insert_or_assign(r.id, std::move(r));
      return {};
    });
  }));

  std::vector<DedupRow> members;
  members.reserve(candidates.size() + 1);
  for (auto& [_, row] : candidates) members.push_back(std::move(row));
  members.push_back(anchor);
  std::stable_sort(members.begin(), members.end(), [](const DedupRow& a, const DedupRow& b) { return a.id < b.id; });

  std::vector<std::int64_t> member_ids;
  member_ids.reserve(members.size());
  for (const auto& m : members) member_ids.push_back(m.id);
  auto recipients = PARVIX_TRY(fetch_recipient_sets(*conn, member_ids));
  conn = PooledConnection();  // hand the connection back before the verdict takes its own

  std::vector<std::vector<std::size_t>> edges(members.size());
  for (std::size_t i = 0; i < members.size(); ++i)
    for (std::size_t j = i + 1; j < members.size(); ++j)
      if (email_dedup::pair_is_same_message(members[i], members[j], recipients, tier)) {
        edges[i].push_back(j);
        edges[j].push_back(i);
      }
  const auto anchor_pos =
      static_cast<std::size_t>(std::find(member_ids.begin(), member_ids.end(), email_id) - member_ids.begin());
  const auto visited = reach(edges, anchor_pos);

  std::vector<DedupRow> component;
  for (std::size_t i = 0; i < members.size(); ++i)
    if (visited[i]) component.push_back(members[i]);

  // Connector copies logged the same day in the same thread: matched by body below.
  std::vector<const DedupRow*> extras;
  if (tier == 3 && anchor.is_calendar_invite == 0) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      const auto& m = members[i];
      if (!visited[i] && m.is_connector_copy() && m.is_calendar_invite == 0 && shares_connector_day(anchor, m))
        extras.push_back(&m);
    }
  }

  DedupRow survivor = email_dedup::elect_survivor(component);
  std::string survivor_body = survivor.normalized_clean_body();
  bool connector_day = false;
  std::vector<DedupRow> mailbox_twins;
  if (tier == 3 && survivor.is_connector_copy() && survivor.is_calendar_invite == 0) {
    // A group of logged copies only: a mailbox copy of the same message, if
    // there is one, takes the survivor's place.
    for (std::size_t i = 0; i < members.size(); ++i) {
      const auto& m = members[i];
      if (!visited[i] && !m.is_connector_copy() && m.is_calendar_invite == 0 && shares_connector_day(anchor, m) &&
          email_dedup::body_containment(m.normalized_clean_body(), survivor_body))
        mailbox_twins.push_back(m);
    }
    if (!mailbox_twins.empty()) {
      survivor = email_dedup::elect_survivor(mailbox_twins);
      survivor_body = survivor.normalized_clean_body();
      connector_day = true;
    }
  }

  std::vector<DedupLoser> losers;
  for (const auto& m : component) {
    if (m.id == survivor.id) continue;
    losers.push_back(connector_day ? connector_day_loser(m) : keyed_loser(m, survivor));
  }
  // The other mailbox copies that qualified lose with the group instead of
  // staying behind as visible duplicates.
  for (const auto& m : mailbox_twins)
    if (m.id != survivor.id) losers.push_back(connector_day_loser(m));

  std::optional<std::string_view> survivor_marker;
  if (survivor.clean_body_preview) survivor_marker = email_dedup::logged_sent_marker(*survivor.clean_body_preview);
  for (const auto* extra : extras) {
    if (extra->clean_body_preview && survivor_marker) {
      // Two logged copies naming different send times are two messages.
      auto marker = email_dedup::logged_sent_marker(*extra->clean_body_preview);
      if (marker && *marker != *survivor_marker) continue;
    }
    if (email_dedup::body_containment(extra->normalized_clean_body(), survivor_body))
      losers.push_back(connector_day_loser(*extra));
  }

  std::vector<std::int64_t> group_ids;
  group_ids.reserve(component.size() + losers.size() + 1);
  for (const auto& m : component) group_ids.push_back(m.id);
  for (const auto& l : losers) group_ids.push_back(l.email_id);
  group_ids.push_back(survivor.id);
  std::sort(group_ids.begin(), group_ids.end());
  group_ids.erase(std::unique(group_ids.begin(), group_ids.end()), group_ids.end());

  auto [marked, unmarked] = PARVIX_TRY(apply_email_dedup_verdict(store, group_ids, survivor.id, losers, mode));
  outcome.survivor = survivor.id;
  outcome.group_size = group_ids.size();
  outcome.marked = marked;
  outcome.unmarked = unmarked;
  return outcome;
}

}  // namespace parvix::store
