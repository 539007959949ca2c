// The replicated node and edge document, its manager and its event channel.
#include "parvix/store/sync_document.hpp"

#include <algorithm>
#include <chrono>

#include <spdlog/spdlog.h>

#include "parvix/core/error.hpp"

#include "parvix/store/sqlite.hpp"

namespace parvix::store::sync {

std::string edge_key(std::string_view from, std::string_view to, std::string_view relation) {
  std::string key;
  key.reserve(from.size() + to.size() + relation.size() + 3);
  key.append(from).append("->").append(to).append(":").append(relation);
  return key;
}

SyncError SyncError::crdt(std::string why) {
  return SyncError(SyncErrorKind::Crdt, "Sync document error: " + why, why);
}
SyncError SyncError::crdt_encode(std::string why) {
  return SyncError(SyncErrorKind::CrdtEncode, "Sync document encode error: " + why, why);
}
SyncError SyncError::serialization(std::string why) {
  return SyncError(SyncErrorKind::Serialization, "Serialization error: " + why, why);
}

// ---- document

bool SyncDocument::EntryState::visible() const {
  for (const auto& [name, reg] : fields)
    if (!deleted || reg.op.stamp() > deleted->stamp()) return true;
  return false;
}

SyncDocument::SyncDocument(std::uint64_t peer) : peer_(peer) {}

DecodeResult<SyncDocument> SyncDocument::from_snapshot(std::string_view bytes, std::uint64_t peer) {
  auto snap = decode_snapshot(bytes);
  if (!snap) return std::unexpected(snap.error());
  SyncDocument doc(peer);
  for (const auto& op : snap->ops) {
    if (doc.index_.contains({op.peer, op.counter})) return std::unexpected(DecodeError{"an op appears twice"});
    doc.record(op);
    doc.apply(op);
  }
  for (const auto& [p, c] : snap->version) doc.version_[p] = std::max(doc.version_[p], c);
  for (const auto& [p, c] : snap->version) doc.advance_version(p);
  if (auto it = doc.version_.find(peer); it != doc.version_.end()) doc.next_counter_ = it->second + 1;
  return doc;
}

bool SyncDocument::integrated(std::uint64_t peer, std::uint64_t counter) const {
  auto it = version_.find(peer);
  if (it != version_.end() && counter <= it->second) return true;
  return index_.contains({peer, counter});
}

void SyncDocument::record(const Op& op) {
  index_.emplace(std::pair{op.peer, op.counter}, log_.size());
  log_.push_back(op);
  lamport_ = std::max(lamport_, op.lamport);
  if (op.peer == peer_) next_counter_ = std::max(next_counter_, op.counter + 1);
  advance_version(op.peer);
}

void SyncDocument::advance_version(std::uint64_t peer) {
  auto current = version_.contains(peer) ? version_[peer] : 0;
  while (index_.contains({peer, current + 1})) ++current;
  if (current > 0) version_[peer] = current;
}

void SyncDocument::apply(const Op& op) {
  auto& entry = entries(op.map)[op.key];
  if (op.is_delete) {
    if (!entry.deleted || op.stamp() > entry.deleted->stamp()) entry.deleted = op;
    return;
  }
  auto it = entry.fields.find(op.field);
  if (it == entry.fields.end()) {
    entry.fields.emplace(op.field, Register{op});
  } else if (op.stamp() > it->second.op.stamp()) {
    it->second.op = op;
  }
}

Op SyncDocument::next_op(MapId map, std::string_view key) {
  Op op;
  op.peer = peer_;
  op.counter = next_counter_++;
  op.lamport = ++lamport_;
  op.map = map;
  op.key = std::string(key);
  return op;
}

void SyncDocument::set_fields(MapId map, std::string_view key,
                              const std::vector<std::pair<std::string, FieldValue>>& fields) {
  for (const auto& [name, value] : fields) {
    auto op = next_op(map, key);
    op.field = name;
    op.value = value;
    record(op);
    apply(op);
  }
}

void SyncDocument::delete_entry(MapId map, std::string_view key) {
  auto op = next_op(map, key);
  op.is_delete = true;
  record(op);
  apply(op);
}

std::optional<Entry> SyncDocument::get(MapId map, std::string_view key) const {
  const auto& m = entries(map);
  auto it = m.find(std::string(key));
  if (it == m.end()) return std::nullopt;
  const auto& state = it->second;
  Entry out;
  for (const auto& [name, reg] : state.fields)
    if (!state.deleted || reg.op.stamp() > state.deleted->stamp()) out.emplace(name, reg.op.value);
  if (out.empty()) return std::nullopt;
  return out;
}

std::size_t SyncDocument::size(MapId map) const {
  std::size_t n = 0;
  for (const auto& [key, state] : entries(map))
    if (state.visible()) ++n;
  return n;
}

std::string SyncDocument::export_snapshot() const {
  return encode_snapshot(EncodedKind::FullSnapshot, version_, log_);
}

std::string SyncDocument::export_compacted_snapshot() const {
  // The ops that decide the state: each entry's latest delete and every field
  // write that beats it. Older writes can no longer change anything.
  std::vector<Op> ops;
  for (const auto& m : maps_) {
    for (const auto& [key, state] : m) {
      if (state.deleted) ops.push_back(*state.deleted);
      for (const auto& [name, reg] : state.fields)
        if (!state.deleted || reg.op.stamp() > state.deleted->stamp()) ops.push_back(reg.op);
    }
  }
  std::sort(ops.begin(), ops.end(),
            [](const Op& a, const Op& b) { return std::pair{a.peer, a.counter} < std::pair{b.peer, b.counter}; });
  return encode_snapshot(EncodedKind::CompactedSnapshot, version_, ops);
}

std::string SyncDocument::export_delta(const VersionVector& since) const {
  std::vector<Op> ops;
  for (const auto& op : log_) {
    auto it = since.find(op.peer);
    if (it == since.end() || op.counter > it->second) ops.push_back(op);
  }
  return encode_delta(since, version_, ops);
}

DecodeResult<void> SyncDocument::import_delta(std::string_view bytes) {
  auto delta = decode_delta(bytes);
  if (!delta) return std::unexpected(delta.error());
  // Check everything before changing anything.
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  for (const auto& op : delta->ops) {
    if (!seen.insert({op.peer, op.counter}).second) return std::unexpected(DecodeError{"an op appears twice"});
    auto known = index_.find({op.peer, op.counter});
    if (known != index_.end() && !(log_[known->second] == op))
      return std::unexpected(DecodeError{"an op contradicts one this document already holds"});
  }
  for (const auto& op : delta->ops) {
    if (integrated(op.peer, op.counter)) continue;
    record(op);
    apply(op);
  }
  // The sender's delta stands for everything between its two versions; where
  // this replica already had everything up to the start, it now has the end.
  for (const auto& [peer, to] : delta->to) {
    auto from_it = delta->from.find(peer);
    auto from = from_it == delta->from.end() ? 0 : from_it->second;
    auto have_it = version_.find(peer);
    auto have = have_it == version_.end() ? 0 : have_it->second;
    if (have >= from && to > have) version_[peer] = to;
    advance_version(peer);
    if (peer == peer_) next_counter_ = std::max(next_counter_, version_[peer] + 1);
  }
  return {};
}

// ---- channel

class EventChannel {
 public:
  void push(SyncEvent event) {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(event));
    }
    cv_.notify_one();
  }
  void add_sender() {
    std::lock_guard lock(mu_);
    ++senders_;
  }
  void drop_sender() {
    {
      std::lock_guard lock(mu_);
      --senders_;
    }
    cv_.notify_all();
  }
  std::optional<SyncEvent> pop() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !queue_.empty() || senders_ == 0; });
    if (queue_.empty()) return std::nullopt;
    auto event = std::move(queue_.front());
    queue_.pop_front();
    return event;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<SyncEvent> queue_;
  std::size_t senders_ = 0;
};

EventSender::EventSender(std::shared_ptr<EventChannel> channel) : channel_(std::move(channel)) {
  channel_->add_sender();
}
EventSender::~EventSender() { channel_->drop_sender(); }
void EventSender::send(const SyncEvent& event) { channel_->push(event); }
std::shared_ptr<EventSender> EventSender::clone() const { return std::make_shared<EventSender>(channel_); }

std::optional<SyncEvent> EventReceiver::recv() { return channel_->pop(); }

EventProcessorHandle::~EventProcessorHandle() {
  if (thread_.joinable()) thread_.join();
}

std::uint64_t EventProcessorHandle::join() {
  if (thread_.joinable()) thread_.join();
  return processed_ ? *processed_ : 0;
}

// ---- manager

namespace {

std::uint64_t peer_from_clock(const core::Clock& clock) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.now().time_since_epoch()).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

std::int64_t unix_seconds(const core::Clock& clock) { return std::max<std::int64_t>(0, clock.unix_seconds()); }

}  // namespace

SyncDocumentManager::SyncDocumentManager(SyncDocument document, std::uint64_t peer_id, const core::Clock& clock)
    : doc_(std::move(document)), peer_id_(peer_id), clock_(&clock) {}

SyncResult<std::shared_ptr<SyncDocumentManager>> SyncDocumentManager::create(
    const std::optional<std::string>& snapshot, const core::Clock& clock) {
  auto peer = peer_from_clock(clock);
  if (snapshot) {
    auto doc = SyncDocument::from_snapshot(*snapshot, peer);
    if (!doc) return std::unexpected(SyncError::crdt(doc.error().message));
    return std::shared_ptr<SyncDocumentManager>(new SyncDocumentManager(std::move(*doc), peer, clock));
  }
  return std::shared_ptr<SyncDocumentManager>(new SyncDocumentManager(SyncDocument(peer), peer, clock));
}

std::pair<std::shared_ptr<EventSender>, EventReceiver> SyncDocumentManager::create_event_channel() {
  auto channel = std::make_shared<EventChannel>();
  return {std::make_shared<EventSender>(channel), EventReceiver(channel)};
}

EventProcessorHandle SyncDocumentManager::spawn_event_processor(std::shared_ptr<SyncDocumentManager> manager,
                                                                EventReceiver receiver) {
  auto processed = std::make_shared<std::uint64_t>(0);
  std::thread worker([manager = std::move(manager), receiver = std::move(receiver), processed]() mutable {
    spdlog::info("sync: event processor started peer_id={}", manager->peer_id());
    while (auto event = receiver.recv()) {
      if (auto r = manager->process_event(*event); !r) {
        spdlog::warn("Failed to process sync event error={}", r.error().text());
        continue;
      }
      if (++*processed % 100 == 0) spdlog::debug("Sync events processed processed_count={}", *processed);
    }
    spdlog::info("sync: event processor stopped peer_id={} processed_count={}", manager->peer_id(), *processed);
  });
  return EventProcessorHandle(std::move(worker), std::move(processed));
}

SyncResult<void> SyncDocumentManager::process_event(const SyncEvent& event) {
  std::unique_lock lock(doc_mu_);
  const auto now = unix_seconds(*clock_);
  if (const auto* up = std::get_if<NodeUpsert>(&event.change)) {
    std::vector<std::pair<std::string, FieldValue>> fields{{"label", up->label}, {"email_id", up->email_id}};
    if (up->properties) fields.emplace_back("properties", *up->properties);
    fields.emplace_back("updated_at", now);
    doc_.set_fields(MapId::Nodes, up->node_id, fields);
    spdlog::debug("sync: node upserted node_id={}", up->node_id);
  } else if (const auto* edge = std::get_if<EdgeInsert>(&event.change)) {
    doc_.set_fields(MapId::Edges, edge_key(edge->from, edge->to, edge->relation),
                    {{"from", edge->from},
                     {"to", edge->to},
                     {"rel", edge->relation},
                     {"email_id", edge->email_id},
                     {"created_at", now}});
    spdlog::debug("sync: edge inserted from={} to={} rel={}", edge->from, edge->to, edge->relation);
  } else {
    const auto& del = std::get<NodeDelete>(event.change);
    doc_.delete_entry(MapId::Nodes, del.node_id);
    spdlog::debug("sync: node deleted node_id={}", del.node_id);
  }
  return {};
}

VersionVector SyncDocumentManager::current_version() const {
  std::shared_lock lock(doc_mu_);
  return doc_.version();
}

SyncResult<std::string> SyncDocumentManager::export_snapshot() const {
  std::shared_lock lock(doc_mu_);
  return doc_.export_snapshot();
}

SyncResult<std::string> SyncDocumentManager::export_compacted_snapshot() const {
  std::shared_lock lock(doc_mu_);
  return doc_.export_compacted_snapshot();
}

SyncResult<SyncDelta> SyncDocumentManager::prepare_sync_delta() const {
  std::shared_lock doc_lock(doc_mu_);
  std::shared_lock synced_lock(synced_mu_);
  SyncDelta out;
  out.version = doc_.version();
  out.bytes = doc_.export_delta(last_synced_.value_or(VersionVector{}));
  spdlog::info("Prepared sync delta delta_size={}", out.bytes.size());
  return out;
}

SyncResult<void> SyncDocumentManager::import_delta(std::string_view bytes) {
  std::unique_lock lock(doc_mu_);
  if (auto r = doc_.import_delta(bytes); !r) return std::unexpected(SyncError::crdt(r.error().message));
  spdlog::info("Imported sync delta delta_size={}", bytes.size());
  return {};
}

void SyncDocumentManager::mark_synced(VersionVector version) {
  std::unique_lock lock(synced_mu_);
  last_synced_ = std::move(version);
}

std::size_t SyncDocumentManager::node_count() const {
  std::shared_lock lock(doc_mu_);
  return doc_.size(MapId::Nodes);
}

std::size_t SyncDocumentManager::edge_count() const {
  std::shared_lock lock(doc_mu_);
  return doc_.size(MapId::Edges);
}

std::optional<Entry> SyncDocumentManager::node(std::string_view node_id) const {
  std::shared_lock lock(doc_mu_);
  return doc_.get(MapId::Nodes, node_id);
}

std::optional<Entry> SyncDocumentManager::edge(std::string_view key) const {
  std::shared_lock lock(doc_mu_);
  return doc_.get(MapId::Edges, key);
}

}  // namespace parvix::store::sync

namespace parvix::store {

StoreResult<void> save_sync_snapshot(const ValidatedStore& store, std::string_view snapshot) {
  auto conn = PARVIX_TRY(store.acquire());
  const auto now = std::max<std::int64_t>(0, store.clock().unix_seconds());
  BlobRef blob(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(snapshot.data()), snapshot.size()));
  auto r = conn->execute(
      "INSERT INTO crdt_sync_state (id, crdt_snapshot, created_at, updated_at) VALUES (1, ?1, ?2, ?2) "
      "ON CONFLICT(id) DO UPDATE SET crdt_snapshot = excluded.crdt_snapshot, updated_at = excluded.updated_at",
      blob, now);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace parvix::store
