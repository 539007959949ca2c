// Backups of the database set aside by start-up: their names, their listing and
// retiring, moving a database with its companions, and the restore of the
// newest backup when it now opens, upgrades and holds more than the live one.
#include <algorithm>
#include <charconv>
#include <cstdio>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "parvix/core/files.hpp"
#include "parvix/store/repo_app_auth.hpp"
#include "services/db_recovery.hpp"

namespace parvix::desktop::db_recovery {

namespace {

constexpr std::string_view kCompanions[] = {"-wal", "-shm"};

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

std::optional<std::string> utf8_name(const fs::path& p) {
  auto name = p.filename().string();
  if (name.empty()) return std::nullopt;
  // Names that are not valid UTF-8 are not ours.
  for (std::size_t i = 0; i < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > name.size()) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(name[i + k]) >> 6) != 0x2) return std::nullopt;
    i += len;
  }
  return name;
}

std::int64_t unix_now(const RecoveryEnv& env) { return std::max<std::int64_t>(0, env.clock->unix_seconds()); }

void close_store(store::ValidatedStore& s) {
  if (s.pool()) s.pool()->close();
  if (s.telemetry_pool() && s.telemetry_pool() != s.pool()) s.telemetry_pool()->close();
}

DataCounts counts_at(const fs::path& path, const RecoveryEnv& env) {
  auto s = connect_with(path, env);
  if (!s) return {};
  auto c = data_counts(*s);
  close_store(*s);
  return c;
}

fs::path marker_of(const fs::path& db_path) { return sidecar(db_path, ".restore-pending"); }

void salvage_into(const fs::path& db_path, const fs::path& source, const RecoveryEnv& env) {
  auto live = connect_with(db_path, env);
  if (!live) {
    spdlog::warn("startup: live database did not open for the settings salvage error={}", live.error().message);
    return;
  }
  if (auto copied = salvage_config_tables(*live, source))
    spdlog::info("startup: carried connections and settings over from the old database copied={}", describe(*copied));
  else
    spdlog::warn("startup: could not carry connections and settings over from the old database error={}",
                 copied.error().message);
  close_store(*live);
}

void checkpoint(const RecoveryEnv& env, std::string_view where) {
  if (env.checkpoint) env.checkpoint(where);
}

}  // namespace

fs::path sidecar(const fs::path& path, std::string_view suffix) {
  return fs::path(path.native() + std::string(suffix));
}

void remove_db_set(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  for (auto s : kCompanions) fs::remove(sidecar(path, s), ec);
}

std::expected<void, std::string> rename_retrying(const fs::path& from, const fs::path& to) {
  // No rename failure on Linux clears by itself within a second: the first
  // answer stands.
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::expected<void, std::string> rename_db_set(const fs::path& from, const fs::path& to) {
  for (auto s : kCompanions) {
    const fs::path src = sidecar(from, s);
    if (!path_exists(src)) continue;
    if (auto r = rename_retrying(src, sidecar(to, s)); !r && path_exists(src)) return r;
  }
  if (!path_exists(from)) return {};
  return rename_retrying(from, to);
}

std::vector<BackupCandidate> list_backups(const fs::path& db_path) {
  std::vector<BackupCandidate> out;
  const fs::path dir = db_path.parent_path();
  auto name = utf8_name(db_path);
  if (dir.empty() || !name) return out;
  const std::string prefix = *name + ".bak.";
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    auto entry_name = utf8_name(it->path());
    if (!entry_name || !entry_name->starts_with(prefix)) continue;
    std::string_view digits = std::string_view(*entry_name).substr(prefix.size());
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::uint64_t ts = 0;
    auto [ptr, perr] = std::from_chars(digits.data(), digits.data() + digits.size(), ts);
    if (perr != std::errc() || ptr != digits.data() + digits.size()) continue;
    BackupCandidate c{it->path(), std::nullopt, ts};
    fs::path moved_wal = dir / (*name + "-wal.bak." + std::string(digits));
    if (path_exists(moved_wal)) c.wal = moved_wal;
    else if (path_exists(sidecar(c.path, "-wal"))) c.wal = sidecar(c.path, "-wal");
    out.push_back(std::move(c));
  }
  std::ranges::stable_sort(out, std::greater<>{}, &BackupCandidate::ts);
  return out;
}

void retire_backup(const BackupCandidate& c, std::string_view suffix) {
  const std::string dot_suffix = "." + std::string(suffix);
  if (auto r = rename_retrying(c.path, sidecar(c.path, dot_suffix)); !r)
    spdlog::warn("could not rename the database backup error={} path={}", r.error(), c.path.string());
  if (c.wal) (void)rename_retrying(*c.wal, sidecar(*c.wal, dot_suffix));
}

void finish_interrupted_restore(const fs::path& db_path) {
  const fs::path marker = marker_of(db_path);
  auto text = core::files::read_file(marker);
  if (!text) return;
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("backup") || !j.contains("replaced")) {
    std::error_code ec;
    fs::remove(marker, ec);
    return;
  }
  BackupCandidate backup{fs::path(j.value("backup", std::string())), std::nullopt, 0};
  if (auto wal = j.value("backup_wal", std::string()); !wal.empty()) backup.wal = fs::path(wal);
  const fs::path replaced(j.value("replaced", std::string()));
  const fs::path tmp = sidecar(db_path, ".restore-tmp");

  if (path_exists(tmp) && !path_exists(db_path)) {
    // The live set was moved aside; the restored copy goes in as planned.
    if (auto r = rename_db_set(tmp, db_path); r) {
      spdlog::info("startup: finished a restore that an earlier run left half-way restored_from={} replaced_live={}",
                   backup.path.string(), replaced.string());
      if (path_exists(backup.path)) retire_backup(backup, "restored");
    } else {
      spdlog::error("startup: could not finish an interrupted restore error={} restore_copy={}", r.error(),
                    tmp.string());
      return;  // the marker stays; nothing is lost and the next start tries again
    }
  } else if (path_exists(tmp)) {
    // The live database never left (or only its companions did): put them back.
    for (auto s : kCompanions) {
      if (path_exists(sidecar(replaced, s)) && !path_exists(sidecar(db_path, s)))
        (void)rename_retrying(sidecar(replaced, s), sidecar(db_path, s));
    }
    spdlog::info("startup: undid a restore that an earlier run left half-way backup={}", backup.path.string());
  } else if (!path_exists(db_path) && path_exists(replaced)) {
    (void)rename_db_set(replaced, db_path);
  } else if (path_exists(db_path) && path_exists(replaced) && path_exists(backup.path)) {
    retire_backup(backup, "restored");
  }
  remove_db_set(tmp);
  std::error_code ec;
  fs::remove(marker, ec);
}

std::optional<RestoreOutcome> try_restore_from_backup(const fs::path& db_path, const RecoveryEnv& env) {
  if (!recovery_enabled()) return std::nullopt;
  auto backups = list_backups(db_path);
  if (backups.empty()) return std::nullopt;
  const BackupCandidate candidate = backups.front();
  spdlog::info("startup: a database backup from an earlier recovery is present; checking whether it can come back "
               "backup={}",
               candidate.path.string());

  const DataCounts live = counts_at(db_path, env);

  const fs::path tmp = sidecar(db_path, ".restore-tmp");
  remove_db_set(tmp);
  std::error_code ec;
  fs::copy_file(candidate.path, tmp, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    spdlog::warn("startup: could not copy the database backup; leaving it for next launch error={}", ec.message());
    remove_db_set(tmp);
    return std::nullopt;
  }
  if (candidate.wal) {
    fs::copy_file(*candidate.wal, sidecar(tmp, "-wal"), fs::copy_options::overwrite_existing, ec);
    if (ec) {
      spdlog::warn("startup: could not copy the backup's WAL; leaving it for next launch error={}", ec.message());
      remove_db_set(tmp);
      return std::nullopt;
    }
  }

  auto copy = connect_with(tmp, env);
  if (!copy) {
    spdlog::warn("startup: the database backup does not open; leaving it in place error={}", copy.error().message);
    remove_db_set(tmp);
    retire_backup(candidate, "unrecoverable");
    return std::nullopt;
  }
  auto migrated = migrate_with_repair(*copy, env);
  if (!migrated.result) {
    spdlog::warn("startup: the database backup does not upgrade; carrying its connections and settings over instead "
                 "error={}",
                 migrated.result.error().message);
    close_store(*copy);
    salvage_into(db_path, tmp, env);
    remove_db_set(tmp);
    retire_backup(candidate, "unrecoverable");
    set_startup_notice(fmt::format(
        "The previous database could not be upgraded and was kept at {}.unrecoverable. Your connections and settings "
        "were carried over and your data is re-importing; Jorv support can recover the rest from that file.",
        candidate.path.string()));
    return std::nullopt;
  }
  const DataCounts backup_counts = data_counts(*copy);
  close_store(*copy);
  if (backup_counts.total() <= live.total()) {
    spdlog::info("startup: the database backup holds no more than the live database; keeping the live one "
                 "backup_counts={} live={}",
                 backup_counts.describe(), live.describe());
    remove_db_set(tmp);
    retire_backup(candidate, "skipped");
    return std::nullopt;
  }

  std::optional<store::AppAuthState> sign_in;
  if (auto s = connect_with(db_path, env)) {
    if (auto row = store::get_app_auth_state(*s); row && *row) sign_in = **row;
    close_store(*s);
  }
  checkpoint(env, "restore:copied");

  // The two moves below are recorded first, so that a run stopped between
  // them is finished or undone at the next start instead of leaving no live
  // database.
  std::int64_t ts = unix_now(env);
  while (path_exists(sidecar(db_path, fmt::format(".replaced.{}", ts)))) ++ts;  // never over an earlier one
  const fs::path replaced = sidecar(db_path, fmt::format(".replaced.{}", ts));
  nlohmann::json plan = {{"backup", candidate.path.string()},
                         {"backup_wal", candidate.wal ? candidate.wal->string() : std::string()},
                         {"replaced", replaced.string()}};
  if (auto w = core::files::write_file_atomic(marker_of(db_path), plan.dump()); !w) {
    spdlog::warn("startup: could not move the live database aside; leaving everything as it is error={}",
                 w.error().message);
    remove_db_set(tmp);
    return std::nullopt;
  }
  auto drop_marker = [&] {
    std::error_code e2;
    fs::remove(marker_of(db_path), e2);
  };

  if (auto r = rename_db_set(db_path, replaced); !r) {
    spdlog::warn("startup: could not move the live database aside; leaving everything as it is error={}", r.error());
    finish_interrupted_restore(db_path);  // puts back any companion that moved
    remove_db_set(tmp);
    drop_marker();
    return std::nullopt;
  }
  checkpoint(env, "restore:live-moved");
  if (auto r = rename_db_set(tmp, db_path); !r) {
    spdlog::error("startup: could not move the restored database into place; putting the live one back error={}",
                  r.error());
    if (auto back = rename_db_set(replaced, db_path); !back)
      spdlog::error("startup: the live database is at the replaced path and must be renamed back by hand error={} "
                    "replaced={}",
                    back.error(), replaced.string());
    remove_db_set(tmp);
    drop_marker();
    return std::nullopt;
  }
  checkpoint(env, "restore:moved-in");

  if (sign_in) {
    if (auto s = connect_with(db_path, env); !s) {
      spdlog::warn("startup: restored database did not reopen for the sign-in carry-over error={}", s.error().message);
    } else {
      if (auto w = store::save_app_auth_state(*s, *sign_in); !w)
        spdlog::warn("startup: could not carry the sign-in over to the restored database error={}", w.error().message);
      close_store(*s);
    }
  }
  retire_backup(candidate, "restored");
  drop_marker();
  spdlog::info("startup: restored the database backup restored_from={} replaced_live={} backup_counts={} live={}",
               candidate.path.string(), replaced.string(), backup_counts.describe(), live.describe());
  return RestoreOutcome{candidate.path, replaced, backup_counts, live};
}

}  // namespace parvix::desktop::db_recovery
