// Pipeline errors: display, debug form and source.
#include "parvix/ai/pipeline_error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace parvix::ai {

namespace {

std::string_view prefix(PipelineErrorKind kind) {
  switch (kind) {
    case PipelineErrorKind::Ingestion: return "Ingestion error: ";
    case PipelineErrorKind::ContentExtraction: return "Content extraction error: ";
    case PipelineErrorKind::Classification: return "Classification error: ";
    case PipelineErrorKind::AttachmentProcessing: return "Attachment processing error: ";
    case PipelineErrorKind::ProjectTagging: return "Project tagging error: ";
    case PipelineErrorKind::Persistence: return "Persistence error: ";
    case PipelineErrorKind::Vectorization: return "Vectorization error: ";
    case PipelineErrorKind::Database: return "Database error: ";
    case PipelineErrorKind::Serialization: return "Serialization error: ";
    case PipelineErrorKind::Io: return "IO error: ";
    case PipelineErrorKind::Http: return "HTTP error: ";
    case PipelineErrorKind::Config: return "Configuration error: ";
    case PipelineErrorKind::RateLimited: return "Rate limited: retry after ";
    case PipelineErrorKind::QuotaExhausted: return "Cloud quota exhausted: ";
    case PipelineErrorKind::EmailNotFound: return "Email not found: ";
    case PipelineErrorKind::AttachmentNotFound: return "Attachment not found: ";
    case PipelineErrorKind::Store: return "Store error: ";
  }
  return "";
}

std::string_view kind_name(PipelineErrorKind kind) {
  switch (kind) {
    case PipelineErrorKind::Ingestion: return "Ingestion";
    case PipelineErrorKind::ContentExtraction: return "ContentExtraction";
    case PipelineErrorKind::Classification: return "Classification";
    case PipelineErrorKind::AttachmentProcessing: return "AttachmentProcessing";
    case PipelineErrorKind::ProjectTagging: return "ProjectTagging";
    case PipelineErrorKind::Persistence: return "Persistence";
    case PipelineErrorKind::Vectorization: return "Vectorization";
    case PipelineErrorKind::Database: return "Database";
    case PipelineErrorKind::Serialization: return "Serialization";
    case PipelineErrorKind::Io: return "Io";
    case PipelineErrorKind::Http: return "Http";
    case PipelineErrorKind::Config: return "Config";
    case PipelineErrorKind::RateLimited: return "RateLimited";
    case PipelineErrorKind::QuotaExhausted: return "QuotaExhausted";
    case PipelineErrorKind::EmailNotFound: return "EmailNotFound";
    case PipelineErrorKind::AttachmentNotFound: return "AttachmentNotFound";
    case PipelineErrorKind::Store: return "Store";
  }
  return "";
}

}  // namespace

PipelineError PipelineError::make(PipelineErrorKind kind, std::string message) {
  PipelineError e;
  e.kind = kind;
  e.message = std::move(message);
  return e;
}

PipelineError PipelineError::rate_limited(std::uint64_t secs) {
  PipelineError e;
  e.kind = PipelineErrorKind::RateLimited;
  e.retry_after_secs = secs;
  return e;
}

PipelineError PipelineError::database(store::DbError inner) {
  PipelineError e;
  e.kind = PipelineErrorKind::Database;
  e.db = std::move(inner);
  return e;
}

PipelineError PipelineError::serialization(core::CoreError inner) {
  PipelineError e;
  e.kind = PipelineErrorKind::Serialization;
  e.json = std::move(inner);
  return e;
}

PipelineError PipelineError::io_error(std::error_code inner) {
  PipelineError e;
  e.kind = PipelineErrorKind::Io;
  e.io = inner;
  return e;
}

PipelineError PipelineError::from_store(store::StoreError inner) {
  PipelineError e;
  e.kind = PipelineErrorKind::Store;
  e.store = std::move(inner);
  return e;
}

PipelineError::PipelineError(store::StoreError e) : PipelineError(from_store(std::move(e))) {}

std::optional<std::string> PipelineError::source() const {
  switch (kind) {
    case PipelineErrorKind::Database: return db ? db->text() : std::string();
    case PipelineErrorKind::Serialization: return json ? json->text() : std::string();
    case PipelineErrorKind::Io:
      if (!io && !message.empty()) return std::nullopt;  // a message-only IO error
      return io.message();
    case PipelineErrorKind::Store: return store ? store->text() : std::string();
    default: return std::nullopt;
  }
}

std::string PipelineError::text() const {
  if (kind == PipelineErrorKind::RateLimited) return fmt::format("{}{} seconds", prefix(kind), retry_after_secs);
  if (auto inner = source()) return std::string(prefix(kind)) + *inner;
  return std::string(prefix(kind)) + message;
}

std::string PipelineError::debug() const {
  switch (kind) {
    case PipelineErrorKind::RateLimited:
      return fmt::format("RateLimited {{ retry_after_secs: {} }}", retry_after_secs);
    case PipelineErrorKind::Store:
      return fmt::format("Store({})", store ? store->debug() : std::string());
    case PipelineErrorKind::Io:
      if (!source()) break;  // a message-only IO error shows its message below
      return fmt::format("{}({})", kind_name(kind), source().value_or(""));
    case PipelineErrorKind::Database:
    case PipelineErrorKind::Serialization:
      return fmt::format("{}({})", kind_name(kind), source().value_or(""));
    default:
      break;
  }
  // The text quoted as a JSON string: quotes and control characters escaped.
  return fmt::format("{}({})", kind_name(kind),
                     nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace parvix::ai
