#pragma once
// The managed state that holds the program's store handle, and the lock that
// makes the migration actions of the window run one at a time.
#include <memory>
#include <mutex>
#include <span>
#include <utility>

#include "parvix/store/validated_store.hpp"

namespace parvix::desktop {

struct StoreState {
  explicit StoreState(store::ValidatedStore s, std::span<const store::EmbeddedMigration> list = {})
      : store(std::move(s)), migrations(list) {}

  store::ValidatedStore store;
  // Guards no data: held by a maintenance action for its whole run.
  std::mutex action_lock;
  // The migration list the actions work with; the embedded list when empty.
  std::span<const store::EmbeddedMigration> migrations;
};

}  // namespace parvix::desktop
