#pragma once
// Where the secret map is kept: one item named by service "parvix" and an
// account, read as absent or text, written whole and deleted. Three back ends:
// the Secret Service over D-Bus (libsecret), an owner-only file in the
// application data folder when no Secret Service answers, and memory for tests.
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvix::core::secrets {

inline constexpr std::string_view kSecretService = "parvix";
inline constexpr std::string_view kSecretsAccount = "secrets_store";
// The fallback file of the secret map, in the application data folder.
inline constexpr std::string_view kFallbackFileName = "secrets_store.json";

// Why a back end failed; the store puts `detail` into its own texts.
struct BackendError {
  enum class Kind { Entry, Read, Write } kind = Kind::Read;
  std::string detail;
};

template <class T>
using BackendResult = std::expected<T, BackendError>;

// Whether the program may wait on the platform (an unlock prompt) and write.
enum class SecretAccess { ReadWrite, ReadOnly };

class SecretBackend {
 public:
  virtual ~SecretBackend() = default;
  // "secret_service", "file" or "memory", for the health report.
  virtual std::string_view name() const = 0;
  // The item's text; none when the item does not exist.
  virtual BackendResult<std::optional<std::string>> read(std::string_view account) = 0;
  // Creates the item or replaces its whole content.
  virtual BackendResult<void> write(std::string_view account, std::string_view text) = 0;
  // Deletes the item; an absent item is no failure.
  virtual BackendResult<void> remove(std::string_view account) = 0;
};

// The item in memory. Tests make it refuse writes, fail reads or hold any raw
// text. Never chosen by the environment.
class MemorySecretBackend final : public SecretBackend {
 public:
  std::string_view name() const override { return "memory"; }
  BackendResult<std::optional<std::string>> read(std::string_view account) override;
  BackendResult<void> write(std::string_view account, std::string_view text) override;
  BackendResult<void> remove(std::string_view account) override;

  // The raw text of the main item (none: no item).
  void set_text(std::optional<std::string> text);
  std::optional<std::string> text() const;
  // Any account's item.
  void set_item(std::string_view account, std::optional<std::string> text);
  std::optional<std::string> item(std::string_view account) const;
  // While set, writes (and deletions) fail with this detail.
  void refuse_writes(std::optional<std::string> detail);
  // While set, reads fail with this detail.
  void fail_reads(std::optional<std::string> detail);
  // Number of writes that reached the item.
  int writes() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> items_;
  std::optional<std::string> refuse_writes_;
  std::optional<std::string> fail_reads_;
  int writes_ = 0;
};

// The map in `secrets_store.json` of the application data folder (read anew
// at every use, so HOME is taken at the point of use). The file is 0600 and
// replaced atomically; its folder is kept 0700. Only the main account lives
// here: other accounts read as absent and delete as no change.
class FileSecretBackend final : public SecretBackend {
 public:
  std::string_view name() const override { return "file"; }
  BackendResult<std::optional<std::string>> read(std::string_view account) override;
  BackendResult<void> write(std::string_view account, std::string_view text) override;
  BackendResult<void> remove(std::string_view account) override;

  static std::filesystem::path path();
};

// The Secret Service of the session bus. With ReadOnly access it never asks
// to unlock a collection: a locked item reads as a failure.
class SecretServiceBackend final : public SecretBackend {
 public:
  explicit SecretServiceBackend(SecretAccess access) : access_(access) {}
  std::string_view name() const override { return "secret_service"; }
  BackendResult<std::optional<std::string>> read(std::string_view account) override;
  BackendResult<void> write(std::string_view account, std::string_view text) override;
  BackendResult<void> remove(std::string_view account) override;

  // Whether a Secret Service answers on the session bus; the detail otherwise.
  static std::expected<void, std::string> probe();

 private:
  SecretAccess access_;
};

// The Secret Service when one answers, else the fallback file.
std::shared_ptr<SecretBackend> choose_platform_backend(SecretAccess access);

}  // namespace parvix::core::secrets
