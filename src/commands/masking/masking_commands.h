// The masking and fake-data commands (synchronous, pure but for the
// pseudonym secret).
#pragma once

#include "commands/support/invoke_fwd.h"

namespace dv::commands {

// The value is read from the argument "v", as it is for the four maskers that follow.
void handle_mask_tckn(dv::shell::InvokeRequest&& req);
void handle_mask_phone(dv::shell::InvokeRequest&& req);
void handle_mask_email(dv::shell::InvokeRequest&& req);
void handle_mask_iban(dv::shell::InvokeRequest&& req);
void handle_mask_name(dv::shell::InvokeRequest&& req);
void handle_consistent_fake(dv::shell::InvokeRequest&& req);
// Takes table, column, pkColumn and maskType from the request, and no connection handle.
void handle_generate_mask_update_sql(dv::shell::InvokeRequest&& req);
// Takes one argument, "seed", as do the three fakes after it.
void handle_generate_fake_tckn(dv::shell::InvokeRequest&& req);
void handle_generate_fake_phone(dv::shell::InvokeRequest&& req);
void handle_generate_fake_email(dv::shell::InvokeRequest&& req);
void handle_generate_fake_iban(dv::shell::InvokeRequest&& req);

}  // namespace dv::commands
