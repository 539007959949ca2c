#pragma once
// The user's settings record in the key-value table `settings`, the daemon's
// onboarding test and the raw e-mail owner assignment policy.
#include <functional>
#include <string>
#include <string_view>

#include "parvix/core/settings.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

inline constexpr std::string_view kOnboardingSettingsKey = "onboarding_settings";
inline constexpr std::string_view kAssignmentPolicyKey = "assignment_policy";
// A stored settings text that does not read is kept under this prefix followed
// by the first 16 hex digits of its SHA-256, before anything overwrites it.
inline constexpr std::string_view kUnreadableSettingsKeyPrefix = "onboarding_settings.unreadable.";

// The stored record; the default record when no row exists or its text does not
// read (then a warning is logged, once per distinct text in a process, and the
// text is kept under the backup key by the next save).
StoreResult<core::OnboardingSettings> get_settings(const ValidatedStore& store);

// Replaces the stored record with the compact JSON of `settings`. A stored text
// that does not read is kept under the backup key first, in the same transaction.
StoreResult<void> save_settings(const ValidatedStore& store, const core::OnboardingSettings& settings);

// Reads the record, lets `change` edit it and writes it back, all in one
// transaction, so that a concurrent save by the other program is not lost. An
// error from `change` rolls back and is returned. Gives the record written.
StoreResult<core::OnboardingSettings> update_settings(
    const ValidatedStore& store, const std::function<StoreResult<void>(core::OnboardingSettings&)>& change);

// The record's secrets (`api_key`, `graph_access_token`, `graph_refresh_token`)
// live in the secret store under "settings_api_key",
// "settings_graph_access_token" and "settings_graph_refresh_token", never in
// the row: reads fill them from the store, saves write the changed ones there
// first (an absent value deletes its key) and fail with the store's text,
// leaving the row as it was, when the store refuses. A program that only reads
// secrets leaves them, in the row and in the store, as they are.

// Moves secrets that an older release left in the row into the secret store
// (a start-up step of the desktop program); nothing to do is success.
StoreResult<void> move_settings_secrets_out_of_row(const ValidatedStore& store);

// The record's `onboarding_complete`; false for a missing or unreadable row.
StoreResult<bool> is_onboarded(const ValidatedStore& store);

// The stored "assignment_policy" text unchanged (NULL as the empty text), or "{}"
// when there is no row.
StoreResult<std::string> get_assignment_policy_json(const ValidatedStore& store);

}  // namespace parvix::store
