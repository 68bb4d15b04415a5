/*
 * Builds the parts common to the generated CRUD procedures: name, parameter declarations, security
 * clause, error handler and header. The body builders hand their parameters and statement to
 * build_crud_procedure, which wraps them, hashes the result and puts the header line on top.
 * Header values are percent-encoded on the way in, and crud_drift reads them back, so both sides
 * must agree on the format.
 */
#include "procgen/crud/crud_frame.h"

#include <algorithm>

#include "core/text/ascii.h"
#include "core/text/blank.h"
#include "core/text/join.h"
#include "db/quoting/quoting.h"
#include "procgen/procgen_names.h"

namespace dv::procgen::crud {

namespace {

using Kind = dv::db::DataType::Kind;

constexpr std::string_view kHeaderStart = "-- dravolin:kind=crud_procedure;version=1;table=";
constexpr std::string_view kSecurityText = "SQL SECURITY yalnızca INVOKER veya DEFINER olabilir: ";

// A raw type passes through trimmed, in the server's own words; an empty result makes
// crud_param_declaration refuse the column.
std::string param_type_text(const dv::db::DataType& t) {
  switch (t.kind) {
    case Kind::Int: return "INT";
    case Kind::BigInt: return "BIGINT";
    case Kind::Float: return "FLOAT";
    case Kind::Double: return "DOUBLE";
    case Kind::Decimal:
      return "DECIMAL(" + std::to_string(t.precision) + "," + std::to_string(t.scale) + ")";
    case Kind::Varchar: return "VARCHAR(" + std::to_string(t.length) + ")";
    case Kind::Text: return "TEXT";
    case Kind::Boolean: return "BOOLEAN";
    case Kind::Date: return "DATE";
    case Kind::DateTime: return "DATETIME";
    case Kind::Time: return "TIME";
    case Kind::Timestamp: return "TIMESTAMP";
    case Kind::Blob: return "BLOB";
    case Kind::Raw: return std::string(dv::text::trim(t.raw));
  }
  return {};
}

// The type goes into the statement unquoted, so it is held to this set: "enum('a','b')" passes,
// while a semicolon, a backtick, a slash or a letter outside ASCII is refused.
bool is_type_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view(" '()+,-._").find(c) != std::string_view::npos;
}

std::string_view strip_quotes(std::string_view s) {
  s = dv::text::trim(s);
  while (!s.empty() && s.front() == '\'') s.remove_prefix(1);
  while (!s.empty() && s.back() == '\'') s.remove_suffix(1);
  return s;
}

// definer_clause ends in a space when it is not empty, since it stands directly before PROCEDURE.
// clause views a string literal, so it needs no owner.
struct Security {
  std::string definer_clause;
  std::string_view clause;
};

dv::Expected<Security> resolve_security(const CrudSettings& s) {
  const std::string option = s.sql_security.value_or("invoker");
  if (option.empty()) return dv::unexpected(std::string(kSecurityText));
  const std::string lower = dv::text::ascii_lower(option);
  // ascii_lower leaves letters outside ASCII alone, so the spelling with a dotless i, the Turkish
  // small form of I, is accepted by its bytes. An unset option means invoker, but an empty one was
  // refused above.
  if (lower == "invoker" || lower == "\xC4\xB1nvoker") return Security{"", "SQL SECURITY INVOKER"};
  if (lower != "definer") return dv::unexpected(std::string(kSecurityText) + option);
  if (!s.definer || dv::text::is_blank(*s.definer))
    return dv::unexpected(std::string("DEFINER seçildiğinde definer hesabı zorunludur."));
  auto account = crud_account_literal(*s.definer);
  if (!account) return dv::unexpected(std::move(account).error());
  return Security{"DEFINER = " + *account + " ", "SQL SECURITY DEFINER"};
}

}  // namespace

// These words become part of the procedure names, so changing one makes the next generation create
// a procedure under another name beside the old one.
std::string_view crud_kind_text(CrudKind kind) {
  switch (kind) {
    case CrudKind::Insert: return "insert";
    case CrudKind::InsertFull: return "insert_full";
    case CrudKind::Upsert: return "upsert";
    case CrudKind::UpsertFull: return "upsert_full";
    case CrudKind::Update: return "update";
    case CrudKind::Patch: return "patch";
    case CrudKind::Get: return "get";
    case CrudKind::Delete: return "delete";
    case CrudKind::List: return "list";
    case CrudKind::ArchiveBatch: return "archive_batch";
    case CrudKind::PurgeBatch: return "purge_batch";
  }
  return {};
}

std::string crud_procedure_name(std::string_view table, CrudKind kind) {
  return shortened_procedure_name("sp_", table, "_" + std::string(crud_kind_text(kind)), 52);
}

// The header is one line cut at semicolons, so separators and control characters must not appear
// in a value: "a;b" becomes "a%3Bb". The percent sign is escaped too, which lets
// decode_header_value restore the exact text.
std::string encode_header_value(std::string_view text) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // As a signed char, a UTF-8 byte above 0x7F would be negative and pass for a control
    // character.
    const auto b = static_cast<unsigned char>(c);
    if (c == '%' || c == ';' || b < 0x20 || b == 0x7F) {
      out += '%';
      out += kUpperHex[b >> 4];
      out += kUpperHex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string decode_header_value(std::string_view text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "%3B" gives 3 * 16 + 11 = 59, the semicolon. A percent sign without two hex digits after it
    // is kept.
    if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 && digit(text[i + 2]) >= 0) {
      out += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

dv::Expected<std::string> crud_param_declaration(const dv::db::ColumnDef& column, std::string_view prefix) {
  const std::string type = param_type_text(column.data_type);
  if (type.empty() || !std::all_of(type.begin(), type.end(), is_type_char))
    return dv::unexpected("Desteklenmeyen veya güvensiz sütun türü: " + type);
  return "IN " + db::quote_identifier_by_family(db::ServerFlavour::Mysql, std::string(prefix) + column.name) + " " +
         type;
}

dv::Expected<std::string> crud_account_literal(std::string_view text) {
  const std::string_view t = dv::text::trim(text);
  if (t.empty() || t.find('\0') != std::string_view::npos || t.find(';') != std::string_view::npos)
    return dv::unexpected("Güvensiz kullanıcı hesabı: " + std::string(text));
  const auto at = t.find('@');
  // A name alone means any host: app becomes 'app'@'%'.
  if (at == std::string_view::npos) return db::quote_literal_doubled(db::ServerFlavour::Mysql, t) + "@'%'";
  // The first "@" divides the account. Quotes the user typed are taken off, as quoting them again
  // would make them part of the name.
  const std::string_view user = strip_quotes(t.substr(0, at));
  const std::string_view host = strip_quotes(t.substr(at + 1));
  if (user.empty() || host.empty()) return dv::unexpected("Geçersiz kullanıcı hesabı: " + std::string(text));
  return db::quote_literal_doubled(db::ServerFlavour::Mysql, user) + "@" +
         db::quote_literal_doubled(db::ServerFlavour::Mysql, host);
}

dv::Expected<CrudProcedure> build_crud_procedure(const CrudSettings& s, CrudKind kind,
                                                 const std::vector<std::string>& parameters,
                                                 const std::vector<std::string>& declarations, std::string_view body) {
  auto security = resolve_security(s);
  if (!security) return dv::unexpected(std::move(security).error());
  CrudProcedure p{crud_procedure_name(s.table, kind), {}};
  std::string text = "CREATE " + security->definer_clause + "PROCEDURE " + s.db + "." +
                     db::quote_identifier_by_family(db::ServerFlavour::Mysql, p.name) + "(" +
                     dv::text::join_texts(parameters, ", ") + ")\n";
  text += security->clause;
  text +=
      "\nBEGIN\n"
      "  DECLARE v_sqlstate CHAR(5);\n"
      "  DECLARE v_errno INT;\n"
      "  DECLARE v_message TEXT;\n";
  // MySQL wants variables and cursors declared before handlers, so the caller's declarations have
  // to stand here.
  for (const std::string& d : declarations) text += "  " + d + "\n";
  // GET DIAGNOSTICS comes first in the handler, before another statement can replace the error
  // details. RESIGNAL then passes the original error on to the caller.
  text +=
      "  DECLARE EXIT HANDLER FOR SQLEXCEPTION\n"
      "  BEGIN\n"
      "    GET DIAGNOSTICS CONDITION 1 v_sqlstate = RETURNED_SQLSTATE, v_errno = MYSQL_ERRNO, v_message = "
      "MESSAGE_TEXT;\n";
  if (s.error_log_table) {
    text += "    INSERT INTO " + s.db + "." +
            db::quote_identifier_by_family(db::ServerFlavour::Mysql, *s.error_log_table) +
            " (`procedure_name`, `sqlstate`, `errno`, `message`, `db_user`, `created_at`)\n";
    text += "    VALUES (" + db::quote_literal_doubled(db::ServerFlavour::Mysql, p.name) +
            ", v_sqlstate, v_errno, v_message, CURRENT_USER(), NOW());\n";
  }
  text +=
      "    ROLLBACK;\n"
      "    RESIGNAL;\n"
      "  END;\n  ";
  text += body;
  text += "\nEND";
  // The hash covers the text from CREATE to END, without the header. crud_procedure_drift rebuilds
  // exactly this, so text added after the hash is taken would show as an edit.
  p.statement = std::string(kHeaderStart) + encode_header_value(s.table) + ";schema=" + s.schema_hash +
                ";procedure=" + encode_header_value(p.name) + ";hash=" + short_sha256_hex(text) + "\n" + text;
  return p;
}

}  // namespace dv::procgen::crud
