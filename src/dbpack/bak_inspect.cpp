/*
 * Asks the connected SQL Server to describe a backup file and turns its two result sets into one
 * record. inspect_bak_file checks the engine, runs the header and file list statements in turn and
 * gives up at the first error. bak_file_info then reads the cells by column name through a small
 * row view, so neither column order nor a missing column matters.
 */
#include "dbpack/bak_inspect.h"

#include <optional>

#include "core/text/ascii.h"
#include "core/text/number.h"
#include "db/manager/manager.h"
#include "db/quoting/quoting.h"
#include "dbpack/pack_members.h"

namespace dv::dbpack {

namespace {

// A row's cells by column name.
class Named {
 public:
  // Keeps references only, so the result and the row must outlive this view.
  Named(const dv::db::QueryResult& r, const dv::db::Row& row) : r_(r), row_(row) {}
  const dv::db::CellValue* cell(std::string_view name) const {
    // Bounded by both sizes, so a row shorter than the column list gives no cell rather than a
    // read past its end. Letter case is ignored, and the first of two equal names wins.
    for (std::size_t i = 0; i < r_.columns.size() && i < row_.size(); ++i)
      if (dv::text::ascii_iequals(r_.columns[i].name, name)) return &row_[i];
    return nullptr;
  }
  const std::string* text(std::string_view name) const {
    const auto* c = cell(name);
    return c ? std::get_if<std::string>(c) : nullptr;
  }
  // An integer that is not negative, or a text of decimal digits (one "+").
  std::optional<std::uint64_t> number(std::string_view name) const {
    const auto* c = cell(name);
    if (!c) return std::nullopt;
    // A negative integer counts as no number, since the cast to unsigned would turn -1 into a huge
    // value.
    if (const auto* n = std::get_if<std::int64_t>(c)) return *n >= 0 ? std::optional<std::uint64_t>(*n) : std::nullopt;
    if (const auto* b = std::get_if<bool>(c)) return *b ? 1u : 0u;
    const auto* t = std::get_if<std::string>(c);
    if (!t) return std::nullopt;
    // A whole numeric column (the file list's Size) reads as "N.0".
    std::string_view s = *t;
    // Cuts the fraction only when it is all zeros: "8192.0" becomes "8192", while "8192.5" keeps
    // its dot and goes to the parser whole.
    if (const auto dot = s.find('.'); dot != std::string_view::npos && dot + 1 < s.size() &&
                                      s.find_first_not_of('0', dot + 1) == std::string_view::npos)
      s = s.substr(0, dot);
    return dv::text::parse_unsigned_decimal(s);
  }
  std::optional<std::uint32_t> number32(std::string_view name) const {
    auto v = number(name);
    // A value above 32 bits gives nothing instead of being cut short, so the caller's default
    // stays.
    return v && *v <= 0xFFFFFFFFu ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*v)) : std::nullopt;
  }

 private:
  const dv::db::QueryResult& r_;
  const dv::db::Row& row_;
};

std::string backup_type_text(std::uint64_t n) {
  switch (n) {
    case 1: return "Full (Tam)";
    case 2: return "Log";
    case 5: return "Differential (Fark)";
    default: return "Diğer";
  }
}

}  // namespace

BakFileInfo bak_file_info(const dv::db::QueryResult& header, const dv::db::QueryResult& files, std::string now) {
  BakFileInfo info;
  info.backup_start_date = std::move(now);
  if (!header.rows.empty()) {
    // Only the first header row is read; a file holding several backups is described by its first
    // one.
    const Named h(header, header.rows[0]);
    if (const auto* t = h.text("DatabaseName")) info.database_name = *t;
    if (auto n = h.number("BackupType")) info.backup_type = backup_type_text(*n);
    if (const auto* t = h.text("BackupStartDate")) info.backup_start_date = *t;
    if (const auto* t = h.text("Collation")) info.collation = *t;
    info.compatibility_level = h.number32("CompatibilityLevel").value_or(info.compatibility_level);
    info.software_version_major = h.number32("SoftwareVersionMajor").value_or(info.software_version_major);
    // An absent or unreadable column compares unequal to 1, so the flag becomes false. A bool
    // true, an integer 1 and a text "1" all count as set.
    info.is_compressed = h.number("Compressed") == 1u;
    info.is_copy_only = h.number("IsCopyOnly") == 1u;
  }
  for (const auto& row : files.rows) {
    const Named f(files, row);
    BakFileListEntry e;
    if (const auto* t = f.text("LogicalName")) e.logical_name = *t;
    if (const auto* t = f.text("PhysicalName")) e.physical_name = *t;
    if (const auto* t = f.text("Type")) e.file_type = *t;
    e.size_bytes = f.number("Size").value_or(0);
    // Each row gives an entry, even when none of its columns could be read; such an entry keeps
    // the default type and a size of 0.
    info.files.push_back(std::move(e));
  }
  return info;
}

dv::Expected<BakFileInfo> inspect_bak_file(dv::db::DbManager& manager, const dv::db::ConnectionHandle& handle,
                                           const std::string& file_path) {
  auto kind = manager.lookup_engine_kind(handle.session_id);
  if (!kind) return dv::unexpected(kind.error().message());
  if (*kind != dv::db::EngineKind::Mssql)
    return dv::unexpected(
        "RESTORE HEADERONLY sorgusu yalnızca Microsoft SQL Server (MSSQL) bağlantılarında çalıştırılabilir. Şu an "
        "bağlı olduğunuz sunucu motoru '" +
        std::string(dv::profiles::engine_kind_name(*kind)) +
        "' (MariaDB/MySQL) olduğu için T-SQL komutları desteklenmemektedir. Lütfen bir MSSQL sunucusuna bağlanarak "
        "tekrar deneyin.");
  // The path becomes part of the statement text, so it has to be quoted as a literal before it is
  // joined on.
  const std::string path = dv::db::quote_literal_doubled(dv::db::ServerFlavour::Mssql, file_path, true);
  auto header = manager.run_query(handle, "RESTORE HEADERONLY FROM DISK = " + path, std::nullopt);
  if (!header) return dv::unexpected(header.error().message());
  auto files = manager.run_query(handle, "RESTORE FILELISTONLY FROM DISK = " + path, std::nullopt);
  if (!files) return dv::unexpected(files.error().message());
  // Refused here because bak_file_info accepts an empty header and would answer with a record made
  // of defaults, such as "UnknownDb".
  if (header->rows.empty()) return dv::unexpected(std::string("HEADERONLY sonucu boş"));
  return bak_file_info(*header, *files, local_now_rfc3339());
}

}  // namespace dv::dbpack
