#pragma once
// The replicated document of graph nodes and edges that is exchanged with the
// cloud service and merged without conflicts, its manager, and the channel
// through which node and edge changes reach it.
//
// The document holds two maps, "nodes" and "edges", of entries whose fields are
// last-writer-wins registers: a write carries a Lamport clock and the writer's
// peer id, and the higher (clock, peer) pair wins wherever and in whatever
// order the writes arrive. Deleting an entry hides every field written before
// the delete; writing a field after it brings the entry back with that field
// only. Every write is an op named by (peer, counter); the version vector
// holds, per peer, the counter up to which every op has been taken in.
// Encodings are described in sync_encoding.hpp.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "parvix/core/clock.hpp"
#include "parvix/core/error.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/sync_encoding.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store::sync {

struct NodeUpsert {
  std::string node_id;
  std::string label;
  std::int64_t email_id = 0;
  std::optional<std::string> properties;  // already serialised by the caller
};

struct EdgeInsert {
  std::string from;
  std::string to;
  std::string relation;
  std::int64_t email_id = 0;
};

struct NodeDelete {
  std::string node_id;
};

// One node or edge change reported to the document.
struct SyncEvent {
  std::variant<NodeUpsert, EdgeInsert, NodeDelete> change;
};

// The key of an edge entry: from "->" to ":" relation.
std::string edge_key(std::string_view from, std::string_view to, std::string_view relation);

enum class SyncErrorKind { Crdt, CrdtEncode, Serialization };

struct SyncError : core::LayerError<SyncErrorKind> {
  using core::LayerError<SyncErrorKind>::LayerError;
  static SyncError crdt(std::string why);          // "Sync document error: …"
  static SyncError crdt_encode(std::string why);   // "Sync document encode error: …"
  static SyncError serialization(std::string why); // "Serialization error: …"
};

template <class T>
using SyncResult = std::expected<T, SyncError>;

// The visible fields of one entry.
using Entry = std::map<std::string, FieldValue>;

// The document itself; not thread-safe (the manager locks it).
class SyncDocument {
 public:
  explicit SyncDocument(std::uint64_t peer);
  // Rebuilds a document from a full or compacted snapshot, writing as `peer`.
  static DecodeResult<SyncDocument> from_snapshot(std::string_view bytes, std::uint64_t peer);

  // Local writes, one op per field.
  void set_fields(MapId map, std::string_view key, const std::vector<std::pair<std::string, FieldValue>>& fields);
  void delete_entry(MapId map, std::string_view key);

  std::optional<Entry> get(MapId map, std::string_view key) const;
  std::size_t size(MapId map) const;
  const VersionVector& version() const { return version_; }
  std::uint64_t peer() const { return peer_; }

  // The whole history, or only the ops that decide the current state.
  std::string export_snapshot() const;
  std::string export_compacted_snapshot() const;
  // The ops not covered by `since`, with `since` and the current version.
  std::string export_delta(const VersionVector& since) const;
  // Takes in another replica's delta; a refused delta changes nothing.
  DecodeResult<void> import_delta(std::string_view bytes);

 private:
  struct Register {
    Op op;  // the winning write
  };
  struct EntryState {
    std::optional<Op> deleted;  // the latest delete
    std::map<std::string, Register> fields;
    bool visible() const;
  };

  bool integrated(std::uint64_t peer, std::uint64_t counter) const;
  void apply(const Op& op);
  void record(const Op& op);
  void advance_version(std::uint64_t peer);
  Op next_op(MapId map, std::string_view key);
  std::map<std::string, EntryState>& entries(MapId map) { return maps_[static_cast<int>(map)]; }
  const std::map<std::string, EntryState>& entries(MapId map) const { return maps_[static_cast<int>(map)]; }

  std::uint64_t peer_;
  std::uint64_t next_counter_ = 1;
  std::uint64_t lamport_ = 0;
  std::map<std::string, EntryState> maps_[2];
  std::vector<Op> log_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> index_;  // op id -> position in log_
  VersionVector version_;
};

// A delta to send and the version it brings the receiver to.
struct SyncDelta {
  std::string bytes;
  VersionVector version;
};

// The unbounded channel of node and edge changes into the document.
class EventChannel;

// A sending end; the channel closes when every sending end is gone.
class EventSender final : public SyncSender {
 public:
  explicit EventSender(std::shared_ptr<EventChannel> channel);
  ~EventSender() override;
  EventSender(const EventSender&) = delete;
  EventSender& operator=(const EventSender&) = delete;
  void send(const SyncEvent& event) override;
  // Another sending end of the same channel.
  std::shared_ptr<EventSender> clone() const;

 private:
  std::shared_ptr<EventChannel> channel_;
};

class EventReceiver {
 public:
  explicit EventReceiver(std::shared_ptr<EventChannel> channel) : channel_(std::move(channel)) {}
  // The next event in arrival order; none once the channel is closed and empty.
  std::optional<SyncEvent> recv();

 private:
  std::shared_ptr<EventChannel> channel_;
};

class SyncDocumentManager;

// The running event task; join() waits for it and gives the events applied.
class EventProcessorHandle {
 public:
  EventProcessorHandle() = default;
  EventProcessorHandle(std::thread thread, std::shared_ptr<std::uint64_t> processed)
      : thread_(std::move(thread)), processed_(std::move(processed)) {}
  EventProcessorHandle(EventProcessorHandle&&) = default;
  EventProcessorHandle& operator=(EventProcessorHandle&&) = default;
  ~EventProcessorHandle();
  std::uint64_t join();

 private:
  std::thread thread_;
  std::shared_ptr<std::uint64_t> processed_;
};

class SyncDocumentManager {
 public:
  // With snapshot bytes, the document they hold (a refused snapshot is a
  // `Crdt` error); without, an empty document. The peer id is the wall
  // clock's nanoseconds since 1970 (0 before).
  static SyncResult<std::shared_ptr<SyncDocumentManager>> create(
      const std::optional<std::string>& snapshot, const core::Clock& clock = core::system_clock());

  static std::pair<std::shared_ptr<EventSender>, EventReceiver> create_event_channel();
  // Applies the channel's events in arrival order until every sender is gone.
  static EventProcessorHandle spawn_event_processor(std::shared_ptr<SyncDocumentManager> manager,
                                                    EventReceiver receiver);

  SyncResult<void> process_event(const SyncEvent& event);

  VersionVector current_version() const;
  SyncResult<std::string> export_snapshot() const;
  SyncResult<std::string> export_compacted_snapshot() const;
  // The changes since the last synced version (all of them before the first
  // exchange) and the current version.
  SyncResult<SyncDelta> prepare_sync_delta() const;
  SyncResult<void> import_delta(std::string_view bytes);
  void mark_synced(VersionVector version);

  std::uint64_t peer_id() const { return peer_id_; }
  std::size_t node_count() const;
  std::size_t edge_count() const;
  std::optional<Entry> node(std::string_view node_id) const;
  std::optional<Entry> edge(std::string_view key) const;

 private:
  SyncDocumentManager(SyncDocument document, std::uint64_t peer_id, const core::Clock& clock);

  mutable std::shared_mutex doc_mu_;
  SyncDocument doc_;
  mutable std::shared_mutex synced_mu_;
  std::optional<VersionVector> last_synced_;
  std::uint64_t peer_id_;
  const core::Clock* clock_;
};

}  // namespace parvix::store::sync

namespace parvix::store {

// Stores the snapshot in the one row of `crdt_sync_state`, leaving the sync
// bookkeeping columns of an existing row alone.
StoreResult<void> save_sync_snapshot(const ValidatedStore& store, std::string_view snapshot);

}  // namespace parvix::store
