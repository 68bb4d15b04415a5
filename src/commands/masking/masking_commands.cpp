/*
 * Puts the masking library behind commands: each handler moves its request into bind together with
 * one library function and the names of the arguments it takes. Nothing is kept between calls
 * here, and no handler takes a connection handle.
 */
#include "commands/masking/masking_commands.h"

#include "commands/support/bind.h"
#include "masking/maskers.h"
#include "masking/pseudonym.h"

namespace dv::commands {

namespace m = dv::masking;
using dv::shell::InvokeRequest;

void handle_mask_tckn(InvokeRequest&& r) { bind<&m::mask_tckn, "v">(std::move(r)); }
void handle_mask_phone(InvokeRequest&& r) { bind<&m::mask_phone, "v">(std::move(r)); }
void handle_mask_email(InvokeRequest&& r) { bind<&m::mask_email, "v">(std::move(r)); }
void handle_mask_iban(InvokeRequest&& r) { bind<&m::mask_iban, "v">(std::move(r)); }
void handle_mask_name(InvokeRequest&& r) { bind<&m::mask_name, "v">(std::move(r)); }
// The salt comes from the request beside the input, while the fake_ functions below are given one
// seed.
void handle_consistent_fake(InvokeRequest&& r) { bind<&m::consistent_fake, "input", "salt">(std::move(r)); }
// Binds table, column and key names but no handle, so this handler has no session on which the SQL
// could run.
void handle_generate_mask_update_sql(InvokeRequest&& r) {
  bind<&m::format_mask_update_sql, "table", "column", "pkColumn", "maskType">(std::move(r));
}
void handle_generate_fake_tckn(InvokeRequest&& r) { bind<&m::fake_tckn_digits, "seed">(std::move(r)); }
void handle_generate_fake_phone(InvokeRequest&& r) { bind<&m::fake_phone_number, "seed">(std::move(r)); }
void handle_generate_fake_email(InvokeRequest&& r) { bind<&m::fake_email, "seed">(std::move(r)); }
void handle_generate_fake_iban(InvokeRequest&& r) { bind<&m::fake_iban, "seed">(std::move(r)); }

}  // namespace dv::commands
