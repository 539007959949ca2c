#pragma once
// The chat store: threads, messages and citations, the unanswered-question
// clean-up, and the chat prompts configured per project type.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/clock.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/seeds.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

namespace types::chat {

struct ChatMessage {
  std::string id;
  std::string thread_id;
  std::string role;
  std::string content;
  std::int64_t created_at = 0;
  std::optional<std::string> content_blocks_json;
  bool operator==(const ChatMessage&) const = default;
};

struct ChatCitation {
  std::string id;
  std::string message_id;
  std::string chunk_id;
  std::string source_type;
  std::string source_id;
  std::optional<std::string> title;
  std::optional<std::string> snippet;
  std::optional<std::string> deep_link;
  std::int64_t created_at = 0;
  bool operator==(const ChatCitation&) const = default;
};

struct ChatThreadBundle {
  std::string id;
  std::string scope_json;
  std::int64_t created_at = 0;
  std::int64_t last_used_at = 0;
  std::vector<ChatMessage> messages;
  std::vector<ChatCitation> citations;
};

// One row of `project_type_prompt_chains`.
struct PromptChainRow {
  std::int64_t id = 0;
  std::string project_type;
  std::string from_prompt_key;
  std::string to_prompt_key;
  std::string condition_type;
  std::string condition_json;
  std::int64_t priority = 0;
  bool is_enabled = true;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

// What a thread is about, as the latest-thread lookup matches it.
struct ChatScopeKey {
  std::string scope_kind;
  std::optional<std::int64_t> project_id;
  std::optional<std::int64_t> company_id;
  std::optional<std::int64_t> person_id;
};

}  // namespace types::chat

// Marks a thread whose answer is being produced, until destroyed. While one
// exists, the thread's trailing questions are never deleted as unanswered.
class ChatAnswerInFlight {
 public:
  ChatAnswerInFlight(ChatAnswerInFlight&& o) noexcept : thread_id_(std::move(o.thread_id_)) { o.thread_id_.clear(); }
  ChatAnswerInFlight& operator=(ChatAnswerInFlight&&) = delete;
  ChatAnswerInFlight(const ChatAnswerInFlight&) = delete;
  ~ChatAnswerInFlight();

 private:
  friend class ChatStore;
  explicit ChatAnswerInFlight(std::string thread_id) : thread_id_(std::move(thread_id)) {}
  std::string thread_id_;
};

class ChatStore {
 public:
  explicit ChatStore(std::shared_ptr<ValidatedStore> store, core::Sleeper& sleeper = core::real_sleeper())
      : store_(std::move(store)), sleeper_(&sleeper) {}

  // The thread with its messages (oldest first) and their citations; none
  // for an unknown id.
  StoreResult<std::optional<types::chat::ChatThreadBundle>> load_thread(std::string_view thread_id) const;
  StoreResult<types::chat::ChatMessage> append_message(std::string_view thread_id, std::string_view role,
                                                       std::string_view content,
                                                       const std::optional<std::string>& content_blocks_json) const;
  // Removes the questions after the thread's last answer (all of them when it
  // has none) and their chat document rows; their texts, oldest first. Removes
  // nothing while an answer for the thread is in flight.
  StoreResult<std::vector<std::string>> delete_unanswered_tail(std::string_view thread_id) const;
  StoreResult<std::vector<types::chat::ProjectTypePrompt>> list_project_type_prompts(
      std::string_view project_type) const;
  StoreResult<std::vector<types::chat::ProjectTypePrompt>> list_project_type_prompts_for_settings(
      const std::optional<std::string>& project_type, bool include_disabled) const;
  StoreResult<std::string> create_thread(std::string_view scope_json) const;
  StoreResult<void> log_chat_prompt_run(std::string_view run_id, std::string_view thread_id,
                                        std::string_view project_type, std::string_view prompt_key,
                                        const std::optional<std::string>& user_message_id,
                                        const std::optional<std::string>& assistant_message_id,
                                        std::optional<double> assistant_confidence,
                                        const std::optional<std::string>& assistant_status) const;
  StoreResult<void> delete_project_type_prompt(std::string_view prompt_key) const;
  StoreResult<std::vector<types::chat::PromptChainRow>> list_prompt_chains_for_type_and_from(
      std::string_view project_type, std::string_view from_prompt_key) const;

  // The most recently used thread of the scope that has messages and no mail
  // list of its own.
  StoreResult<std::optional<std::string>> latest_thread_for_scope(const types::chat::ChatScopeKey& scope) const;
  StoreResult<void> insert_citation(const types::chat::ChatCitation& citation) const;

  // The in-flight mark of one answer per thread; none while another answer
  // of the same thread is in flight.
  static std::optional<ChatAnswerInFlight> try_begin_answer(std::string_view thread_id);
  static bool answer_in_flight(std::string_view thread_id);

  const ValidatedStore& store() const { return *store_; }

 private:
  std::shared_ptr<ValidatedStore> store_;
  core::Sleeper* sleeper_;
};

// ---- project-type prompt listing helpers

// The column list of `project_type_prompts` for the columns present.
std::string prompt_select_cols(bool has_model_column, bool has_pinned_columns, bool has_pin_metadata_columns);
// One prompt per row; groups not selected take their defaults.
StoreResult<types::chat::ProjectTypePrompt> map_prompt_row(const Row& row, bool has_model_column,
                                                          bool has_pinned_columns, bool has_pin_metadata_columns);
// The prompts of a type (or of all types), enabled ones unless asked for all.
StoreResult<std::vector<types::chat::ProjectTypePrompt>> list_project_type_prompts_for_settings(
    const ValidatedStore& store, const std::optional<std::string>& project_type, bool include_disabled);

}  // namespace parvix::store
