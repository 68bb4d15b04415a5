/*
 * Builds the migration report as one HTML string with its styles inline. render_migration_report
 * first turns the verification results and the warnings into table rows, then appends head,
 * summary and the two tables in page order. Text from the report goes through escape before it
 * joins the markup, while badges and numbers go in as they are.
 */
#include <fmt/format.h>

#include "core/text/markup.h"
#include "migrate/migration_report.h"

namespace dv::migrate {

namespace {

// The report's texts are the page's: none may open a tag or end an attribute.
std::string escape(std::string_view s) { return dv::text::html_escape(s); }

// The result is markup and must not be escaped. A value outside the enum also ends at the return
// below and shows as a warning.
std::string_view status_badge(VerifyStatus s) {
  switch (s) {
    case VerifyStatus::Pass: return "<span style='color:#198754;font-weight:bold;'>GEÇTİ</span>";
    case VerifyStatus::Fail: return "<span style='color:#dc3545;font-weight:bold;'>BAŞARISIZ</span>";
    case VerifyStatus::Warning: break;
  }
  return "<span style='color:#fd7e14;font-weight:bold;'>UYARI</span>";
}

// Here the fallback is the Danger badge, so a value outside the enum shows as the most severe
// level.
std::string_view severity_badge(WarningSeverity s) {
  switch (s) {
    case WarningSeverity::Info: return "<span style='color:#0d6efd;font-weight:bold;'>BİLGİ</span>";
    case WarningSeverity::Warning: return "<span style='color:#fd7e14;font-weight:bold;'>UYARI</span>";
    case WarningSeverity::Danger: break;
  }
  return "<span style='color:#dc3545;font-weight:bold;'>HATA</span>";
}

// Cells are inserted verbatim, so the caller escapes text first. The comma fold appends them left
// to right, in the order of the table's header cells.
template <class... A>
std::string row(const A&... cells) {
  std::string out = "<tr>";
  ((out += "<td>", out += cells, out += "</td>"), ...);
  return out + "</tr>";
}

}  // namespace

std::string render_migration_report(const MigrationReport& r) {
  std::string checks, warnings;
  for (const auto& v : r.verification.results) {
    // The newline goes between rows, not after the last one; with no results the table body stays
    // empty.
    if (!checks.empty()) checks += '\n';
    checks += row(escape(v.table_name), std::to_string(v.source_row_count), std::to_string(v.target_row_count),
                  std::string(status_badge(v.status)), escape(v.details));
  }
  for (const auto& w : r.warnings) {
    if (!warnings.empty()) warnings += '\n';
    // A warning without a column concerns the table as a whole and shows "-" in that cell.
    warnings += row(std::string(severity_badge(w.severity)), escape(w.table), w.column ? escape(*w.column) : "-",
                    escape(w.code), escape(w.message));
  }
  std::string out;
  out += "<!DOCTYPE html>\n<html lang=\"tr\">\n<head>\n  <meta charset=\"utf-8\">\n";
  out += "  <title>" + escape(r.title) + "</title>\n";
  // Appended as a plain literal: in fmt::format the braces of the CSS would be taken for
  // replacement fields.
  out +=
      "  <style>\n"
      "    body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, Helvetica, Arial, sans-serif; "
      "margin: 30px; color: #212529; background-color: #ffffff; line-height: 1.5; }\n"
      "    h1, h2, h3 { color: #0d6efd; }\n"
      "    .summary-card { background: #f8f9fa; border: 1px solid #dee2e6; border-radius: 6px; padding: 20px; "
      "margin-bottom: 25px; }\n"
      "    table { width: 100%; border-collapse: collapse; margin-top: 15px; margin-bottom: 30px; font-size: 14px; }\n"
      "    th, td { border: 1px solid #dee2e6; padding: 10px 12px; text-align: left; }\n"
      "    th { background-color: #f1f3f5; font-weight: 600; }\n"
      "    tr:nth-child(even) { background-color: #fcfcfc; }\n"
      "  </style>\n</head>\n<body>\n"
      "  <h1>Dravolin Dönüştürme ve Taşıma Raporu</h1>\n"
      "  <div class=\"summary-card\">\n";
  // The values are passed as arguments, so braces inside an engine name are printed and not parsed
  // as format fields.
  out += fmt::format("    <p><strong>Kaynak Motor:</strong> {} &rarr; <strong>Hedef Motor:</strong> {}</p>\n",
                     escape(r.source_engine), escape(r.target_engine));
  // Two decimals are fixed, so 75.5 seconds prints as 75.50.
  out += fmt::format("    <p><strong>Başlangıç / Bitiş:</strong> {} / {} (Süre: {:.2f} sn)</p>\n", escape(r.start_time),
                     escape(r.end_time), r.duration_seconds);
  out += fmt::format("    <p><strong>Toplam Tablo:</strong> {} | <strong>Toplam Aktarılan Satır:</strong> {}</p>\n",
                     r.total_tables, r.total_rows_copied);
  // These totals are printed as the report carries them and are not recounted from the rows, so
  // whoever fills the report must keep them in agreement.
  out += fmt::format("    <p><strong>Doğrulama:</strong> {} / {} Tablo Başarılı</p>\n", r.verification.passed_tables,
                     r.verification.total_tables);
  out += "  </div>\n\n  <h2>1. Doğrulama Karnesi (Kayıt Sayısı / Checksum)</h2>\n  <table>\n";
  out += "    <thead><tr><th>Tablo</th><th>Kaynak Satır</th><th>Hedef Satır</th><th>Durum</th><th>Detay</th></tr></thead>\n";
  // The row order of `checks` follows verification.results; nothing is sorted or filtered here.
  out += "    <tbody>" + checks + "</tbody>\n  </table>\n\n  <h2>2. Dönüşüm Uyarıları</h2>\n  <table>\n";
  out += "    <thead><tr><th>Seviye</th><th>Tablo</th><th>Kolon</th><th>Kod</th><th>Açıklama</th></tr></thead>\n";
  out += "    <tbody>" + warnings + "</tbody>\n  </table>\n</body>\n</html>";
  return out;
}

}  // namespace dv::migrate
