// Account names and password statements of the administration commands:
// pure texts per server family, or one Turkish refusal.
#pragma once

#include <string>
#include <string_view>

#include "core/expected.h"
#include "db/server_version.h"

namespace dv::db {

// How a password literal is written: Reveal only into statements sent to a
// server, Mask into everything shown, logged or quoted back in an error.
enum class PasswordDisplay { Reveal, Mask };

// The one mask. It cannot pass for a typed password of asterisks.
inline constexpr std::string_view kPasswordMask = "[REDACTED]";

// The quoted account: 'name'@'host' (or 'name' without a host) on MySQL and
// MariaDB, [name] on SQL Server, "name" on PostgreSQL and Firebird. Name and
// host are trimmed; a blank host is none. SQLite is refused after the name
// checks.
dv::Expected<std::string> format_user_account(ServerFlavour family, std::string_view user, std::string_view host);

// The password literal, quotes included. A PostgreSQL password holding a
// backslash is written E'...' with backslashes doubled too, so it reads the
// same under either standard_conforming_strings.
std::string password_literal(ServerFlavour family, std::string_view password, PasswordDisplay display);

// The statement that sets an existing account's password.
dv::Expected<std::string> build_password_change(ServerFlavour family, std::string_view user, std::string_view host,
                                                std::string_view password, PasswordDisplay display);

// TEXT with the password, as typed and as escaped inside its literal,
// replaced by the mask: servers quote the failing statement in their errors.
std::string mask_password(std::string text, ServerFlavour family, std::string_view password);

}  // namespace dv::db
