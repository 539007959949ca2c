#pragma once
// The industry a workspace works in; scopes prompt policies and presets.
#include <array>
#include <cstdint>
#include <string_view>

#include "parvix/core/json.hpp"

namespace parvix::core {

enum class IndustryProfile : std::uint8_t {
  General,
  Legal,
  Sales,
  FamilyOffice,
  Accounting,
  Consulting,
  Engineering,
  Marketing,
  It,
};

}  // namespace parvix::core

namespace parvix::core::json {

template <>
struct EnumTable<IndustryProfile> {
  static constexpr std::string_view name = "IndustryProfile";
  static constexpr std::array<EnumEntry<IndustryProfile>, 9> entries{{
      {IndustryProfile::General, "general", "General"},
      {IndustryProfile::Legal, "legal", "Legal"},
      {IndustryProfile::Sales, "sales", "Sales"},
      {IndustryProfile::FamilyOffice, "family_office", "FamilyOffice"},
      {IndustryProfile::Accounting, "accounting", "Accounting"},
      {IndustryProfile::Consulting, "consulting", "Consulting"},
      {IndustryProfile::Engineering, "engineering", "Engineering"},
      {IndustryProfile::Marketing, "marketing", "Marketing"},
      {IndustryProfile::It, "it", "It"},
  }};
};

}  // namespace parvix::core::json
