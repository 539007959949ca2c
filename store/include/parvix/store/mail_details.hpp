#pragma once
// The one-call read of everything extracted from one mail.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvix/store/mail_rows.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

namespace types::email_tagging {

struct GraphACandidate {
  std::string candidate_type;
  std::string candidate_text;
  double confidence = 0.0;
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const GraphACandidate&) const = default;
};

struct GraphAObservation {
  std::string observation_type;
  std::string observation_text;
  std::optional<std::string> extracted_value;
  std::optional<double> confidence;
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const GraphAObservation&) const = default;
};

struct GraphBAction {
  std::string action_text;
  std::optional<std::string> friendly_description;
  std::optional<std::string> category;
  std::optional<std::string> owner;
  std::optional<std::string> deadline;
  std::optional<double> llm_confidence;
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const GraphBAction&) const = default;
};

struct GraphBIssue {
  std::string issue_text;
  std::optional<std::string> severity;
  std::optional<std::string> status;
  std::optional<double> llm_confidence;
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const GraphBIssue&) const = default;
};

struct GraphBCommitment {
  std::string action_text;
  std::string status;
  std::int64_t created_at = 0;
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const GraphBCommitment&) const = default;
};

struct GraphBDetails {
  std::vector<GraphBAction> actions;  // pending ones only
  std::vector<GraphBIssue> issues;    // whatever their status
  void write_json(core::json::ObjectWriter& w) const;
};

struct EmailDetails {
  EmailRecord email;
  std::vector<GraphACandidate> graph_a_candidates;
  std::vector<GraphAObservation> graph_a_observations;
  GraphBDetails graph_b;
  std::vector<GraphBCommitment> commitments;
  void write_json(core::json::ObjectWriter& w) const;
};

}  // namespace types::email_tagging

// The mail with its best body and headers, Graph A candidates and
// observations, pending Graph B actions, all Graph B issues and the
// commitments recorded against it. A mail id without a row is the database
// layer's row-not-found error.
StoreResult<types::email_tagging::EmailDetails> get_email_details(const ValidatedStore& store, std::int64_t email_id);

}  // namespace parvix::store
