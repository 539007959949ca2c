// The replicated node and edge document: writes, merging, encodings, the event
// channel, the stored snapshot and the sync panel's summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "parvix/store/sync_document.hpp"
#include "parvix/store/sync_stats.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/log_capture.hpp"
#include "repo_test_support.hpp"

namespace parvix::store::sync {
namespace {

using parvix::testing::FakeClock;

std::shared_ptr<SyncDocumentManager> make(FakeClock& clock, std::optional<std::string> snapshot = std::nullopt) {
  auto m = SyncDocumentManager::create(snapshot, clock);
  if (!m) throw std::runtime_error(m.error().text());
  return *m;
}

void upsert(SyncDocumentManager& m, std::string id, std::string label, std::int64_t email,
            std::optional<std::string> props = std::nullopt) {
  ASSERT_TRUE(m.process_event({NodeUpsert{std::move(id), std::move(label), email, std::move(props)}}));
}

void edge(SyncDocumentManager& m, std::string from, std::string to, std::string rel, std::int64_t email = 1) {
  ASSERT_TRUE(m.process_event({EdgeInsert{std::move(from), std::move(to), std::move(rel), email}}));
}

std::size_t op_count(const std::string& delta) {
  auto d = decode_delta(delta);
  if (!d) throw std::runtime_error(d.error().message);
  return d->ops.size();
}

// Everything visible in both maps, for comparing replicas.
std::vector<std::string> dump(const SyncDocumentManager& m) {
  auto snap = decode_snapshot(*m.export_compacted_snapshot());
  std::vector<std::string> keys;
  for (const auto& op : snap->ops) keys.push_back(std::to_string(int(op.map)) + op.key);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<std::string> out;
  for (const auto& k : keys) {
    auto map = k[0] == '0' ? MapId::Nodes : MapId::Edges;
    auto e = map == MapId::Nodes ? m.node(k.substr(1)) : m.edge(k.substr(1));
    if (!e) continue;
    std::string line = k;
    for (const auto& [f, v] : *e)
      line += "|" + f + "=" + (std::holds_alternative<std::string>(v) ? std::get<std::string>(v)
                                                                      : std::to_string(std::get<std::int64_t>(v)));
    out.push_back(line);
  }
  return out;
}

TEST(SyncDocument, NewDocumentIsEmptyAndItsFirstDeltaCarriesTheWholeHistory) {
  FakeClock clock;
  auto m = make(clock);
  EXPECT_EQ(m->node_count(), 0u);
  EXPECT_EQ(m->edge_count(), 0u);
  EXPECT_EQ(m->peer_id(), static_cast<std::uint64_t>(clock.unix_seconds()) * 1'000'000'000ull);
  upsert(*m, "alpha", "Person", 1);
  edge(*m, "alpha", "beta", "works_at");
  auto delta = m->prepare_sync_delta();
  ASSERT_TRUE(delta);
  EXPECT_EQ(op_count(delta->bytes), 3u + 5u);
  EXPECT_EQ(delta->version, m->current_version());
}

TEST(SyncDocument, UpsertKeepsPropertiesWhenAbsentAndEdgesKeyByRelation) {
  FakeClock clock;
  auto m = make(clock);
  upsert(*m, "alpha", "Person", 1, R"({"k":1})");
  clock.set_unix_seconds(clock.unix_seconds() + 50);
  upsert(*m, "alpha", "Champion", 2);
  auto node = m->node("alpha");
  ASSERT_TRUE(node);
  EXPECT_EQ(std::get<std::string>(node->at("properties")), R"({"k":1})");
  EXPECT_EQ(std::get<std::string>(node->at("label")), "Champion");
  EXPECT_EQ(std::get<std::int64_t>(node->at("email_id")), 2);
  EXPECT_EQ(std::get<std::int64_t>(node->at("updated_at")), clock.unix_seconds());

  edge(*m, "a", "b", "knows");
  edge(*m, "a", "b", "knows");
  edge(*m, "a", "b", "reports_to");
  EXPECT_EQ(m->edge_count(), 2u);
  auto e = m->edge("a->b:knows");
  ASSERT_TRUE(e);
  EXPECT_EQ(std::get<std::string>(e->at("rel")), "knows");

  ASSERT_TRUE(m->process_event({NodeDelete{"alpha"}}));
  EXPECT_FALSE(m->node("alpha"));
  EXPECT_EQ(m->node_count(), 0u);
  EXPECT_EQ(m->edge_count(), 2u);  // edges naming a deleted node stay
  // Writing again after a delete brings the node back without its old properties.
  upsert(*m, "alpha", "Back", 3);
  EXPECT_FALSE(m->node("alpha")->contains("properties"));
}

TEST(SyncDocument, MarkSyncedAtTheCurrentVersionLeavesAnEmptyDelta) {
  FakeClock clock;
  auto m = make(clock);
  upsert(*m, "alpha", "Person", 1);
  m->mark_synced(m->current_version());
  EXPECT_EQ(op_count(m->prepare_sync_delta()->bytes), 0u);
  upsert(*m, "beta", "Person", 1);
  EXPECT_EQ(op_count(m->prepare_sync_delta()->bytes), 3u);
}

TEST(SyncDocument, ReplicasConvergeWhateverTheOrderOfDeltas) {
  FakeClock clock_a{1'767'225'600};
  FakeClock clock_b{1'767'225'601};
  FakeClock clock_c{1'767'225'602};
  auto a = make(clock_a);
  auto b = make(clock_b);
  auto c = make(clock_c);
  // Concurrent writes of the same fields, a delete racing an upsert.
  upsert(*a, "n1", "FromA", 1);
  upsert(*b, "n1", "FromB", 2, "props-b");
  upsert(*a, "n2", "Only A", 3);
  ASSERT_TRUE(b->process_event({NodeDelete{"n2"}}));
  edge(*b, "n1", "n2", "rel");
  auto da1 = a->prepare_sync_delta()->bytes;
  auto db1 = b->prepare_sync_delta()->bytes;
  upsert(*a, "n3", "Later A", 4);
  auto da2 = *a->export_snapshot();  // not a delta: must be refused below
  EXPECT_FALSE(c->import_delta(da2));
  auto a_vv = a->current_version();
  // a's second delta holds only n3 (since its first).
  a->mark_synced(decode_delta(da1)->to);
  auto da_rest = a->prepare_sync_delta()->bytes;
  EXPECT_EQ(op_count(da_rest), 3u);

  ASSERT_TRUE(a->import_delta(db1));
  ASSERT_TRUE(b->import_delta(da_rest));  // the later delta first
  ASSERT_TRUE(b->import_delta(da1));
  ASSERT_TRUE(c->import_delta(db1));
  ASSERT_TRUE(c->import_delta(da1));
  ASSERT_TRUE(c->import_delta(da_rest));
  ASSERT_TRUE(c->import_delta(da1));  // a repeat changes nothing

  EXPECT_EQ(dump(*a), dump(*b));
  EXPECT_EQ(dump(*a), dump(*c));
  EXPECT_EQ(a->current_version(), b->current_version());
  EXPECT_EQ(a->current_version(), c->current_version());
  EXPECT_EQ(a->current_version().size(), 2u);
  EXPECT_EQ(a_vv.size(), 1u);
  // Same clock value on both sides: the higher peer id (b) wins the label.
  EXPECT_EQ(std::get<std::string>(a->node("n1")->at("label")), "FromB");
}

TEST(SyncDocument, SnapshotsRoundTripAndCompactedOnesKeepTheState) {
  FakeClock clock;
  auto m = make(clock);
  for (int i = 0; i < 5; ++i) upsert(*m, "n", "label" + std::to_string(i), i);
  edge(*m, "n", "m", "rel");
  ASSERT_TRUE(m->process_event({NodeDelete{"gone"}}));
  auto full = *m->export_snapshot();
  auto compact = *m->export_compacted_snapshot();
  EXPECT_LT(compact.size(), full.size());
  FakeClock later{1'800'000'000};
  auto from_full = make(later, full);
  auto from_compact = make(later, compact);
  EXPECT_EQ(dump(*from_full), dump(*m));
  EXPECT_EQ(dump(*from_compact), dump(*m));
  EXPECT_EQ(from_compact->current_version(), m->current_version());
  // A replica built from the compacted form still brings a peer to the same state.
  auto fresh = make(clock);
  ASSERT_TRUE(fresh->import_delta(from_compact->prepare_sync_delta()->bytes));
  EXPECT_EQ(dump(*fresh), dump(*m));
  EXPECT_EQ(fresh->current_version(), m->current_version());
}

TEST(SyncDocument, ForeignOrDamagedBytesAreRefusedAndChangeNothing) {
  FakeClock clock;
  auto m = make(clock);
  upsert(*m, "alpha", "Person", 1);
  auto before = *m->export_snapshot();

  FakeClock other_clock{1'767'225'700};
  auto other = make(other_clock);
  upsert(*other, "beta", "Person", 2);
  auto good = other->prepare_sync_delta()->bytes;

  std::mt19937 rng(7);
  std::vector<std::string> bad;
  for (int i = 0; i < 20; ++i) {
    std::string noise(static_cast<std::size_t>(rng() % 64), '\0');
    for (auto& ch : noise) ch = static_cast<char>(rng());
    bad.push_back(noise);
  }
  bad.push_back("");
  bad.push_back(good.substr(0, good.size() - 1));     // cut
  bad.push_back(good + "x");                          // extra byte
  for (std::size_t i = 0; i < good.size(); i += 3) {  // every third byte flipped in turn
    auto flipped = good;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x5a);
    bad.push_back(flipped);
  }
  bad.push_back(encode_version_vector({{1, 2}}));  // the wrong kind
  for (const auto& bytes : bad) {
    auto r = m->import_delta(bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SyncErrorKind::Crdt);
    EXPECT_TRUE(r.error().text().starts_with("Sync document error: ")) << r.error().text();
  }
  EXPECT_EQ(*m->export_snapshot(), before);
  EXPECT_FALSE(SyncDocumentManager::create(std::string("not a snapshot"), clock));
  EXPECT_TRUE(m->import_delta(good));
  EXPECT_EQ(m->node_count(), 2u);
}

TEST(SyncDocument, DecoderRefusesWellFramedButInvalidContent) {
  // A field that does not belong to the map, and a value of the wrong type.
  Op wrong_field{1, 1, 1, MapId::Nodes, "n", false, "colour", std::string("red")};
  Op wrong_type{1, 1, 1, MapId::Edges, "e", false, "email_id", std::string("7")};
  Op zero_counter{1, 0, 1, MapId::Nodes, "n", false, "label", std::string("x")};
  for (const auto& op : {wrong_field, wrong_type, zero_counter})
    EXPECT_FALSE(decode_delta(encode_delta({}, {}, {op})));
  // A delta that ends before it starts, or holds an op from before its start.
  Op fine{1, 2, 2, MapId::Nodes, "n", false, "label", std::string("x")};
  EXPECT_TRUE(decode_delta(encode_delta({{1, 1}}, {{1, 2}}, {fine})));
  EXPECT_FALSE(decode_delta(encode_delta({{1, 3}}, {{1, 2}}, {})));
  EXPECT_FALSE(decode_delta(encode_delta({{1, 2}}, {{1, 2}}, {fine})));
  // Contradicting an op this replica already holds.
  FakeClock clock;
  auto m = make(clock);
  upsert(*m, "n", "Person", 1);
  Op mine{m->peer_id(), 1, 1, MapId::Nodes, "n", false, "label", std::string("Forged")};
  EXPECT_FALSE(m->import_delta(encode_delta({}, {}, {mine})));
  EXPECT_EQ(std::get<std::string>(m->node("n")->at("label")), "Person");
  // Version vectors round-trip and are strict as well.
  VersionVector vv{{3, 9}, {1ull << 63, 1}};
  EXPECT_EQ(decode_version_vector(encode_version_vector(vv)).value(), vv);
  EXPECT_FALSE(decode_version_vector(encode_version_vector(vv) + std::string(1, '\0')));
}

TEST(SyncDocument, EventTaskAppliesQueuedEventsUntilEverySenderIsGone) {
  FakeClock clock;
  auto m = make(clock);
  parvix::testing::LogCapture logs;
  auto [sender, receiver] = SyncDocumentManager::create_event_channel();
  auto second = sender->clone();
  for (int i = 0; i < 250; ++i) sender->send({NodeUpsert{"n" + std::to_string(i), "L", i, std::nullopt}});
  second->send({EdgeInsert{"n1", "n2", "rel", 1}});
  auto handle = SyncDocumentManager::spawn_event_processor(m, std::move(receiver));
  sender.reset();
  second.reset();
  EXPECT_EQ(handle.join(), 251u);
  EXPECT_EQ(m->node_count(), 250u);
  EXPECT_EQ(m->edge_count(), 1u);
  EXPECT_EQ(logs.count("Sync events processed"), 2u);
}

TEST(SyncDocument, ManagerWorksThroughTheStoreSenderSlot) {
  FakeClock clock;
  auto m = make(clock);
  auto [sender, receiver] = SyncDocumentManager::create_event_channel();
  parvix::testing::TempDir dir{"parvix-sync"};
  {
    auto store = ValidatedStore::connect(dir / "parvix.db");
    ASSERT_TRUE(store);
    store->set_sync_sender(sender);
    sender.reset();
    auto handle = SyncDocumentManager::spawn_event_processor(m, std::move(receiver));
    store->sync_sender()->send({NodeUpsert{"x", "L", 1, std::nullopt}});
    store->set_sync_sender(nullptr);
    handle.join();
    store->pool()->close();
  }
  EXPECT_EQ(m->node_count(), 1u);
}

class SyncSnapshotStore : public repo_test::StoreFixture {};

TEST_F(SyncSnapshotStore, SavingReplacesOnlyTheSnapshotAndItsTime) {
  repo_test::must_ok(save_sync_snapshot(store(), std::string("\x01\x00\x02", 3)));
  exec("UPDATE crdt_sync_state SET sync_count = 4, last_sync_at = 99, last_sync_vv = x'AA' WHERE id = 1");
  clock_.set_unix_seconds(clock_.unix_seconds() + 10);
  auto m = make(clock_);
  upsert(*m, "alpha", "Person", 1);
  auto snap = *m->export_compacted_snapshot();
  repo_test::must_ok(save_sync_snapshot(store(), snap));
  EXPECT_EQ(count("SELECT COUNT(*) FROM crdt_sync_state"), 1);
  EXPECT_EQ(count("SELECT sync_count FROM crdt_sync_state"), 4);
  EXPECT_EQ(count("SELECT last_sync_at FROM crdt_sync_state"), 99);
  EXPECT_EQ(count("SELECT updated_at FROM crdt_sync_state"), clock_.unix_seconds());
  auto stored = scalar<Blob>("SELECT crdt_snapshot FROM crdt_sync_state WHERE id = 1");
  auto reloaded = make(clock_, std::string(stored->begin(), stored->end()));
  EXPECT_EQ(reloaded->node_count(), 1u);
}

TEST(SyncStatsTest, SummaryBeforeAndAfterTheDocumentExists) {
  SyncManagerState state;
  EXPECT_EQ(get_sync_stats(state),
            R"({"node_count":0,"edge_count":0,"peer_id":0,"initialized":false,"last_sync_at":null})");
  FakeClock clock;
  auto m = make(clock);
  upsert(*m, "a", "L", 1);
  upsert(*m, "b", "L", 1);
  edge(*m, "a", "b", "r");
  state.set_manager(m);
  auto stats = SyncStats::collect(state);
  EXPECT_TRUE(stats.initialized);
  EXPECT_EQ(stats.node_count, 2u);
  EXPECT_EQ(stats.edge_count, 1u);
  EXPECT_EQ(stats.peer_id, m->peer_id());
  EXPECT_FALSE(stats.last_sync_at);
  state.set_last_sync_at(1234);
  EXPECT_EQ(get_sync_stats(state), R"({"node_count":2,"edge_count":1,"peer_id":)" + std::to_string(m->peer_id()) +
                                       R"(,"initialized":true,"last_sync_at":1234})");
}

}  // namespace
}  // namespace parvix::store::sync
