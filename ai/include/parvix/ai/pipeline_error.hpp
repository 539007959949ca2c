#pragma once
// The one error of the mail pipelines, the LLM gateway and the library code
// that serves them;
// its display text (a fixed prefix per kind, then the cause) is what logs,
// stored runs and the window show.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>

#include "parvix/core/error.hpp"
#include "parvix/store/error.hpp"

namespace parvix::ai {

enum class PipelineErrorKind {
  Ingestion,
  ContentExtraction,
  Classification,
  AttachmentProcessing,
  ProjectTagging,
  Persistence,
  Vectorization,
  Database,
  Serialization,
  Io,
  Http,
  Config,
  RateLimited,
  QuotaExhausted,
  EmailNotFound,
  AttachmentNotFound,
  Store,
};

struct PipelineError {
  PipelineErrorKind kind = PipelineErrorKind::Ingestion;
  std::string message;                    // the message kinds
  std::uint64_t retry_after_secs = 0;     // RateLimited
  std::optional<store::DbError> db;       // Database
  std::optional<core::CoreError> json;    // Serialization
  std::error_code io;                     // Io (else `message`)
  std::optional<store::StoreError> store; // Store

  static PipelineError make(PipelineErrorKind kind, std::string message);
  static PipelineError ingestion(std::string m) { return make(PipelineErrorKind::Ingestion, std::move(m)); }
  static PipelineError content_extraction(std::string m) {
    return make(PipelineErrorKind::ContentExtraction, std::move(m));
  }
  static PipelineError persistence(std::string m) { return make(PipelineErrorKind::Persistence, std::move(m)); }
  static PipelineError http(std::string m) { return make(PipelineErrorKind::Http, std::move(m)); }
  static PipelineError config(std::string m) { return make(PipelineErrorKind::Config, std::move(m)); }
  static PipelineError quota_exhausted(std::string m) { return make(PipelineErrorKind::QuotaExhausted, std::move(m)); }
  // An input-output failure of kind "other" that carries only a message ("IO error: <message>").
  static PipelineError io_other(std::string m) { return make(PipelineErrorKind::Io, std::move(m)); }
  static PipelineError rate_limited(std::uint64_t secs);
  static PipelineError database(store::DbError e);
  static PipelineError serialization(core::CoreError e);
  static PipelineError io_error(std::error_code e);
  static PipelineError from_store(store::StoreError e);

  // Lets PARVIX_TRY pass store failures up as pipeline errors.
  PipelineError() = default;
  PipelineError(store::StoreError e);  // NOLINT: implicit on purpose

  // "Ingestion error: …", "Rate limited: retry after 30 seconds", "Store error: …".
  std::string text() const;
  // The kind's name and its payload: Ingestion("…"), RateLimited { retry_after_secs: 30 }, Store(Db(…)).
  std::string debug() const;
  // The display text of the wrapped error of Database, Serialization, Io and Store; none otherwise.
  std::optional<std::string> source() const;
};

template <class T>
using PipelineResult = std::expected<T, PipelineError>;

}  // namespace parvix::ai
