// Maskers that hide most of a personal value, the masking UPDATE sketch and
// fake test values reproducible from a seed. Pure functions of their text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dv::masking {

std::string mask_tckn(const std::string& v);
std::string mask_phone(const std::string& v);
std::string mask_iban(const std::string& v);
std::string mask_email(const std::string& v);
std::string mask_word(const std::string& word);
std::string mask_name(const std::string& v);

std::string format_mask_update_sql(const std::string& table, const std::string& column, const std::string& pk_column,
                                   const std::string& mask_type);

std::string fake_tckn_digits(std::int64_t seed);
std::string fake_phone_number(std::int64_t seed);
std::string fake_email(std::int64_t seed);
std::string fake_iban(std::int64_t seed);

}  // namespace dv::masking
