#pragma once
// The telemetry side database: `telemetry_events` kept in a second file beside
// the main database ("parvix.db" → "parvix-telemetry.db").
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/store/error.hpp"
#include "parvix/store/pool.hpp"
#include "parvix/store/sqlite.hpp"

namespace parvix::store::telemetry_sink {

// The side file for a main database file: same folder, the main file's stem
// followed by "-telemetry.db". None for a root, "." or "..", an empty or
// non-UTF-8 name, or a name starting with ":" (in-memory and special names).
std::optional<std::filesystem::path> telemetry_db_path(const std::filesystem::path& main_db);

// The file path of a pool's connection settings.
std::string file_of(const Pool& pool);

// Opens and prepares the side file's pool (at most 2 connections, none opened
// ahead). None when PARVIX_TELEMETRY_SEPARATE_DB is "0", the rule gives no
// name, or the file cannot be opened or prepared (then a warning is logged).
std::shared_ptr<Pool> open(const std::filesystem::path& main_db, std::chrono::seconds busy_timeout);

// Process-wide registry from a main pool's file to its side pool.
void register_side_pool(const Pool& main_pool, std::shared_ptr<Pool> side_pool);
std::shared_ptr<Pool> pool_for(const Pool& main_pool);

// Inserts one event into the side pool registered for `main_pool`, or into
// `main_pool` itself when none is.
StoreResult<void> record(const std::shared_ptr<Pool>& main_pool, std::string_view kind, std::string_view level,
                         std::string_view source, std::string_view message, std::int64_t occurred_at);

// Moves every row of the main file's telemetry_events into the side file, in
// one transaction; the number of rows moved.
StoreResult<std::int64_t> relocate_from_main(Pool& main_pool, const Pool& telemetry_pool);

// Copies the side file's rows into `target`'s telemetry_events; nothing when
// no side file is in use.
StoreResult<void> copy_into(Connection& target, const Pool& main_pool, const Pool& telemetry_pool);

}  // namespace parvix::store::telemetry_sink
