/*
 * Maps a server's refusal of a DDL statement to a rule code and a Turkish message.
 * classify_ddl_failure first looks for the driver code in the dialect's own table. Failing that,
 * it searches the lower-cased message for known words, and last it falls back to a general text
 * without a code.
 */
#include "schema_core/ddl/ddl_failure.h"

#include <span>

#include "core/text/unicode.h"

namespace dv::schema_core {
namespace {

// driver_code is compared as text, which lets numeric codes and SQLSTATEs such as 42P07 share one
// row type.
struct CodeRow {
  std::string_view driver_code;
  std::string_view code;
  std::string_view message;
};

constexpr CodeRow kMssql[] = {
    {"1785", "M001", "Yabancı anahtar birden fazla cascade yolu oluşturuyor."},
    {"1786", "M002", "Cascade grafiğinde döngü var."},
    {"1750", "C013", "Constraint veya index adı zaten kullanılıyor."},
    {"2714", "C002", "Aynı ada sahip tablo zaten var."},
    {"2627", "C013", "Benzersizlik kısıtı ihlal edildi."},
    {"2601", "C013", "Benzersizlik kısıtı ihlal edildi."},
    {"8152", "M006", "Değer kolon uzunluğunu aşıyor."},
    {"1919", "C012", "Identifier çok uzun."},
    {"1709", "M005", "Index anahtar boyutu sınırı aşıldı."},
};

// Several driver codes may lead to one rule code: 1215 and 1822 both give Y003, each with its own
// message.
constexpr CodeRow kMysql[] = {
    {"121", "Y010", "DDL transaction içinde çalıştırılamaz."},
    {"1215", "Y003", "Yabancı anahtar oluşturulamadı (tip/kolon uyumsuzluğu)."},
    {"1216", "C008", "Yabancı anahtar ihlali."},
    {"1452", "C008", "Yabancı anahtar ihlali."},
    {"1822", "Y003", "FK kolonu için uygun index yok."},
    {"1062", "C013", "Benzersizlik kısıtı ihlal edildi."},
    {"1050", "C002", "Tablo zaten var."},
    {"1059", "C012", "Identifier çok uzun."},
    {"1071", "Y007", "Index anahtar uzunluğu sınırı aşıldı."},
    {"1118", "Y006", "Satır boyutu sınırı aşıldı."},
    {"1005", "Y013", "Tablo motoru yabancı anahtarı desteklemiyor."},
    {"1006", "Y013", "Tablo motoru yabancı anahtarı desteklemiyor."},
};

// SQLITE_ERROR (1) is also "already exists" and "no such table": it is left
// to the message words, only constraint codes count here.
constexpr CodeRow kSqlite[] = {
    {"19", "S008", "SQLite kısıt ihlali (FK/UNIQUE)."},
    {"1555", "S008", "PRIMARY KEY/UNIQUE ihlali."},
};

constexpr CodeRow kPostgres[] = {
    {"23505", "C013", "Benzersizlik kısıtı ihlal edildi."},
    {"42P07", "C002", "Aynı ada sahip nesne zaten var."},
    {"42710", "C013", "Constraint/index adı zaten kullanılıyor."},
    {"42P01", "C009", "Referans verilen tablo yok."},
    {"23503", "C008", "Yabancı anahtar ihlali."},
    {"54000", "P001", "Satır veya identifier boyutu sınırı aşıldı."},
};

// An unknown dialect gets an empty span, so its driver code matches nothing and the message words
// decide.
std::span<const CodeRow> table_for(std::string_view dialect) {
  if (dialect == "mssql") return kMssql;
  if (dialect == "mysql" || dialect == "mariadb") return kMysql;
  if (dialect == "sqlite") return kSqlite;
  if (dialect == "postgres") return kPostgres;
  return {};
}

// The words must be in lower case, because they are sought in a lower-cased message.
struct WordGroup {
  std::initializer_list<std::string_view> words;
  std::string_view code;
  std::string_view message;
};

}  // namespace

DdlFailureClass classify_ddl_failure(std::string_view dialect, std::string_view driver_code,
                                     std::string_view message) {
  const std::string_view code = text::trim_white_space(driver_code);
  if (!code.empty()) {
    // A code missing from the table is not an answer yet: SQLite's 1 with "table users already
    // exists" falls through to the word groups and gives C002.
    for (const CodeRow& row : table_for(dialect)) {
      if (row.driver_code == code) return {std::string(row.code), std::string(row.message)};
    }
  }
  const std::string lower = text::to_lower_text(message);
  static const WordGroup kGroups[] = {
      {{"duplicate", "already exists", "zaten var"}, "C002", "Nesne zaten mevcut."},
      {{"foreign key", "yabancı anahtar"}, "C008", "Yabancı anahtar hatası."},
      {{"too long", "too large"}, "C012", "Ad veya değer çok uzun."},
  };
  // Groups are tried in order and the first hit wins, so "duplicate foreign key" gives C002, not
  // C008.
  for (const WordGroup& g : kGroups) {
    for (std::string_view w : g.words) {
      if (lower.find(w) != std::string::npos) return {std::string(g.code), std::string(g.message)};
    }
  }
  return {std::nullopt, "Veritabanı DDL ifadesini reddetti. Ayrıntı için teknik mesaja bakın."};
}

}  // namespace dv::schema_core
