// integrations/allegro/records_me.h
//
// GET /me, read from the reply bytes by the integrations refresh to find an
// Allegro account's display name (its company name, else its login).
#pragma once

#include <optional>
#include <string>
#include <type_traits>

#include "support/json/record.h"

namespace kx::allegro {

struct AllegroMeCompany {
  std::optional<std::string> name;
  bool operator==(const AllegroMeCompany&) const = default;
};
constexpr auto json_record(std::type_identity<AllegroMeCompany>) {
  using namespace kx::json;
  return record<AllegroMeCompany>("AllegroMeCompany", field("name", &AllegroMeCompany::name));
}

struct AllegroMe {
  std::optional<std::string> login;
  std::optional<std::string> company_name;
  std::optional<AllegroMeCompany> company;  // none: absent or null
  bool operator==(const AllegroMe&) const = default;
};
constexpr auto json_record(std::type_identity<AllegroMe>) {
  using namespace kx::json;
  return record<AllegroMe>("AllegroMe", field("login", &AllegroMe::login),
                           field("companyName", &AllegroMe::company_name), field("company", &AllegroMe::company));
}

}  // namespace kx::allegro

KX_JSON_EXTERN_READERS(kx::allegro::AllegroMe);
