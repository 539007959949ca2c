// The memory and file back ends of the secret map, and the choice of back end.
#include "parvix/core/secret_backend.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/core/app_data.hpp"
#include "parvix/core/files.hpp"

namespace parvix::core::secrets {

namespace fs = std::filesystem;

BackendResult<std::optional<std::string>> MemorySecretBackend::read(std::string_view account) {
  std::lock_guard lock(mutex_);
  if (fail_reads_) return std::unexpected(BackendError{BackendError::Kind::Read, *fail_reads_});
  auto it = items_.find(account);
  if (it == items_.end()) return std::optional<std::string>{};
  return std::optional<std::string>(it->second);
}

BackendResult<void> MemorySecretBackend::write(std::string_view account, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (refuse_writes_) return std::unexpected(BackendError{BackendError::Kind::Write, *refuse_writes_});
  items_.insert_or_assign(std::string(account), std::string(text));
  ++writes_;
  return {};
}

BackendResult<void> MemorySecretBackend::remove(std::string_view account) {
  std::lock_guard lock(mutex_);
  if (refuse_writes_) return std::unexpected(BackendError{BackendError::Kind::Write, *refuse_writes_});
  if (auto it = items_.find(account); it != items_.end()) items_.erase(it);
  return {};
}

void MemorySecretBackend::set_text(std::optional<std::string> text) { set_item(kSecretsAccount, std::move(text)); }

std::optional<std::string> MemorySecretBackend::text() const { return item(kSecretsAccount); }

void MemorySecretBackend::set_item(std::string_view account, std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  if (text) items_.insert_or_assign(std::string(account), std::move(*text));
  else if (auto it = items_.find(account); it != items_.end()) items_.erase(it);
}

std::optional<std::string> MemorySecretBackend::item(std::string_view account) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find(account);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

void MemorySecretBackend::refuse_writes(std::optional<std::string> detail) {
  std::lock_guard lock(mutex_);
  refuse_writes_ = std::move(detail);
}

void MemorySecretBackend::fail_reads(std::optional<std::string> detail) {
  std::lock_guard lock(mutex_);
  fail_reads_ = std::move(detail);
}

int MemorySecretBackend::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

fs::path FileSecretBackend::path() { return config::get_app_data_dir() / std::string(kFallbackFileName); }

BackendResult<std::optional<std::string>> FileSecretBackend::read(std::string_view account) {
  if (account != kSecretsAccount) return std::optional<std::string>{};
  const fs::path p = path();
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>{};
    return std::unexpected(BackendError{BackendError::Kind::Read, fmt::format("{}: {}", p.string(), std::strerror(errno))});
  }
  // A link could point the store at a file the user never meant to hold secrets.
  if (!S_ISREG(st.st_mode))
    return std::unexpected(BackendError{BackendError::Kind::Read, fmt::format("{}: not a regular file", p.string())});
  auto text = files::read_file(p);
  if (!text) return std::unexpected(BackendError{BackendError::Kind::Read, fmt::format("{}: cannot be read", p.string())});
  return std::optional<std::string>(std::move(*text));
}

BackendResult<void> FileSecretBackend::write(std::string_view account, std::string_view text) {
  if (account != kSecretsAccount) return {};
  const fs::path p = path();
  const fs::path dir = p.parent_path();
  if (auto made = files::create_private_dirs(dir); !made)
    return std::unexpected(BackendError{BackendError::Kind::Write, made.error().message});
  // The folder that holds the file is the owner's alone.
  std::error_code ec;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec)
    return std::unexpected(
        BackendError{BackendError::Kind::Write, fmt::format("cannot restrict folder {}: {}", dir.string(), ec.message())});
  if (auto w = files::write_file_atomic(p, text); !w)
    return std::unexpected(BackendError{BackendError::Kind::Write, w.error().message});
  return {};
}

BackendResult<void> FileSecretBackend::remove(std::string_view account) {
  if (account != kSecretsAccount) return {};
  std::error_code ec;
  fs::remove(path(), ec);
  if (ec) return std::unexpected(BackendError{BackendError::Kind::Write, ec.message()});
  return {};
}

std::shared_ptr<SecretBackend> choose_platform_backend(SecretAccess access) {
  if (auto probed = SecretServiceBackend::probe(); !probed) {
    // A program that only reads has nothing to warn about: it writes no file.
    spdlog::log(access == SecretAccess::ReadWrite ? spdlog::level::warn : spdlog::level::debug,
                "Secrets: no Secret Service answers ({}); secrets live in the owner-only file {}", probed.error(),
                FileSecretBackend::path().string());
    return std::make_shared<FileSecretBackend>();
  }
  spdlog::log(access == SecretAccess::ReadWrite ? spdlog::level::info : spdlog::level::debug,
              "Secrets: keeping secrets in the Secret Service of the session bus");
  return std::make_shared<SecretServiceBackend>(access);
}

}  // namespace parvix::core::secrets
