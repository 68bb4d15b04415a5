/*
 * Looks through the plain texts first, then the values of the parameters, and answers with one
 * fixed message, which does not say which text or parameter held the NUL character.
 */
#include "db/postgres/pg_nul_text.h"

#include "db/postgres/pg_statements.h"

namespace dv::db::postgres {

std::optional<std::string> pg_nul_refusal(std::initializer_list<std::string_view> texts, const PgParams* params) {
  bool nul = false;
  for (std::string_view t : texts) nul = nul || t.find('\0') != std::string_view::npos;
  for (std::size_t i = 0; params && !nul && i < params->texts.size(); ++i)
    nul = params->formats[i] == 0 && !params->nulls[i] && params->texts[i].find('\0') != std::string::npos;
  if (!nul) return std::nullopt;
  return std::string("PostgreSQL'e gönderilemez: ad ya da metin NUL karakteri (U+0000) içeriyor");
}

}  // namespace dv::db::postgres
