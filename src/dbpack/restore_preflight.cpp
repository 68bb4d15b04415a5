/*
 * Turns two server descriptions into a list of findings for the page. analyze_preflight gathers
 * the target's side through the manager, its description first and then its database names, and
 * hands both to preflight_report, which works from its arguments alone and asks no server. A
 * family mismatch is the one finding that clears compatible; the others inform or warn.
 */
#include "dbpack/restore_preflight.h"

#include <fmt/format.h>

#include "core/text/ascii.h"
#include "core/text/unicode.h"
#include "db/manager/manager.h"
#include "dbpack/server_info.h"

namespace dv::dbpack {

namespace {

// The comparison is exact, so the caller lower-cases the engine word first; "MySQL" as written
// would not match.
bool mysql_family(const std::string& word) { return word == "mysql" || word == "mariadb"; }

}  // namespace

// Findings come in a fixed order: engine, table-name case, packet size, then databases in the
// order of DATABASES. A mismatch of engines does not end the report; the later checks still run
// and add theirs.
RestorePreflightReport preflight_report(const ServerInfo& source, const ServerInfo& target,
                                        const std::vector<std::string>& target_names,
                                        const std::vector<std::string>& databases) {
  RestorePreflightReport r;
  const std::string from = dv::text::to_lower_text(source.engine);
  const std::string to = dv::text::to_lower_text(target.engine);
  if (mysql_family(from) && mysql_family(to)) {
    r.checks.push_back({"info", "Motor Uyumluluğu",
                        fmt::format("Kaynak ({} {}) ve hedef ({} {}) MySQL ailesi ile uyumlu.", source.engine,
                                    source.version, target.engine, target.version),
                        std::nullopt});
    // One direction only: a MariaDB source going to MySQL gets the info line above and no
    // mappings.
    if (from == "mysql" && to == "mariadb") {
      // Keys are source names and values target names, the same direction as
      // RestoreOptions::collation_mappings. RestoreSteps builds its map from those options, not
      // from this report.
      r.collation_mappings = {{"utf8mb4_0900_ai_ci", "utf8mb4_general_ci"},
                              {"utf8mb4_tr_0900_ai_ci", "utf8mb4_turkish_ci"},
                              {"utf8mb4_0900_as_cs", "utf8mb4_bin"}};
      r.checks.push_back(
          {"warning", "MySQL 8 ➔ MariaDB Collation Uyumsuzluğu",
           "Hedef MariaDB sunucusunda MySQL 8 UCA collation'ları (utf8mb4_0900_ai_ci vb.) bulunmamaktadır. Otomatik "
           "eşleme uygulanacaktır.",
           "utf8mb4_0900_ai_ci ➔ utf8mb4_general_ci, utf8mb4_tr_0900_ai_ci ➔ utf8mb4_turkish_ci olarak "
           "dönüştürülecek."});
    }
  } else if (from != to) {
    // Reached when the words differ and at least one is outside the MySQL family. Two equal words
    // of another engine, such as "postgres" twice, give no engine finding at all.
    r.compatible = false;
    r.checks.push_back({"error", "Farklı Motor Aileleri",
                        fmt::format("Kaynak motoru '{}' ile hedef motoru '{}' doğrudan yedek aktarımı için uyumlu "
                                    "değildir.",
                                    source.engine, target.engine),
                        "Farklı motorlar arasında veri aktarımı için Migration / Tablo Kopyalama aracını kullanın."});
  }
  // Both sides must have reported a value; an engine without this variable leaves it unset and the
  // check is passed over.
  if (source.lower_case_table_names && target.lower_case_table_names &&
      *source.lower_case_table_names != *target.lower_case_table_names)
    r.checks.push_back({"warning", "Tablo Adı Harf Duyarlılığı Farkı",
                        fmt::format("Kaynak lower_case_table_names={}, hedef={}. Büyük/küçük harf içeren tablo "
                                    "adlarında çakışma olabilir.",
                                    *source.lower_case_table_names, *target.lower_case_table_names),
                        "Tablo isimlerinde büyük/küçük harf tutarlılığını kontrol edin."});
  // Equal sizes raise nothing. The text shows whole megabytes by integer division: 67108864 prints
  // as 64, and 1572864 as 1.
  if (source.max_allowed_packet && target.max_allowed_packet && *target.max_allowed_packet < *source.max_allowed_packet)
    r.checks.push_back({"warning", "Hedef max_allowed_packet Değeri Düşük",
                        fmt::format("Hedef sunucu paketi ({} MB) kaynak sunucudan ({} MB) daha küçük. Büyük "
                                    "BLOB/INSERT işlemlerinde hata alınabilir.",
                                    *target.max_allowed_packet / 1048576, *source.max_allowed_packet / 1048576),
                        "Hedef sunucuda 'SET GLOBAL max_allowed_packet = ...' komutu ile paket boyutunu "
                        "artırabilirsiniz."});
  // Names match without regard to ASCII case, so "Shop" is reported against an existing "shop"
  // even where the server keeps the two apart.
  for (const auto& name : databases)
    for (const auto& existing : target_names)
      if (dv::text::ascii_iequals(existing, name)) {
        r.checks.push_back({"warning", "Mevcut Veritabanı Çakışması: '" + name + "'",
                            "Hedef sunucuda '" + name + "' adında bir veritabanı zaten mevcut.",
                            "Geri yükleme seçeneklerinden 'Mevcut DB'yi sil/üzerine yaz' veya 'Atla' seçeneğini "
                            "belirleyin."});
        // One finding for a requested name is enough, even if several target names match it in
        // different case.
        break;
      }
  return r;
}

dv::Expected<RestorePreflightReport> analyze_preflight(dv::db::DbManager& manager,
                                                       const dv::db::ConnectionHandle& target,
                                                       const ServerInfo& source,
                                                       const std::vector<std::string>& databases) {
  // The engine kind decides which description is asked for below; an unknown session ends here
  // with the manager's message.
  auto kind = manager.lookup_engine_kind(target.session_id);
  if (!kind) return dv::unexpected(kind.error().message());
  // Another engine is named by its own word, never passed off as MySQL.
  auto described = *kind == dv::db::EngineKind::Mysql ? collect_mysql_server_info(manager, target)
                                                      : get_server_info(manager, target);
  if (!described) return dv::unexpected(std::move(described).error());
  std::vector<std::string> names;
  // A failed listing is not an error: names stays empty and the report comes out without findings
  // about existing databases.
  if (auto listed = manager.list_databases(target))
    for (auto& e : *listed) names.push_back(std::move(e.name));
  return preflight_report(source, *described, names, databases);
}

}  // namespace dv::dbpack
