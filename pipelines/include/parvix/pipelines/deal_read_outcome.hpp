#pragma once
// What one finished deal read produced: the state, the evidence check's counts
// and what the sealed record held.
#include <cstdint>
#include <string>
#include <vector>

#include "parvix/pipelines/deal_read_state.hpp"

namespace parvix::pipelines::deal_read {

namespace evidence {

// Counts of the evidence check.
struct Grounding {
  std::uint64_t refs = 0;
  std::uint64_t verified = 0;
  std::uint64_t claims = 0;
  std::uint64_t unsupported_claims = 0;
  std::uint64_t relocated = 0;
  std::vector<state::Ref> misses;
};

}  // namespace evidence

struct ReadOutcome {
  state::DealState state;
  evidence::Grounding grounding;
  std::string prompt_version;
  std::string model;      // the model of the read
  std::string file_hash;  // hash of the sealed record
  std::uint64_t items_read = 0;
  // Mails, meeting transcripts and rep notes in the sealed record.
  std::uint64_t emails_read = 0;
  std::uint64_t transcripts_read = 0;
  std::uint64_t notes_read = 0;
  // Items left out of the record.
  std::uint64_t duplicates = 0;
  std::uint64_t calendar_invites = 0;
  std::uint64_t empty = 0;
  std::uint64_t meeting_duplicates = 0;
  // Bytes of the analyst prompt's system text plus its user text.
  std::uint64_t prompt_chars = 0;
};

}  // namespace parvix::pipelines::deal_read
