/*
 * Wraps the JSON reader and writer for the apply records, putting the argument's label before a
 * reader's error so that the page can tell which text was refused.
 */
#include "schema_core/apply/apply_records.h"

#include <utility>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/text/blank.h"

namespace dv::schema_core {
namespace {

template <class T>
Expected<T> read_labelled(std::string_view text, std::string_view label) {
  auto value = json::read_text<T>(text);
  if (!value) return unexpected(std::string(label) + " JSON hatası: " + value.error());
  return value;
}

template <class T>
Expected<T> read_optional_labelled(const std::optional<std::string>& text, std::string_view label) {
  // Value-initialising T applies its member defaults, so absent ApplyOptions mean transaction mode
  // and cancel on conflict. Blank text never reaches the reader, which therefore cannot refuse it.
  if (!text || text::is_blank(*text)) return T{};
  return read_labelled<T>(*text, label);
}

}  // namespace

// Leaves the reader's message without a label, unlike the argument variants below.
Expected<ApplyOptions> read_apply_options(std::string_view text) { return json::read_text<ApplyOptions>(text); }

Expected<ApplyOptions> read_apply_options_arg(const std::optional<std::string>& text) {
  return read_optional_labelled<ApplyOptions>(text, "Apply seçenekleri");
}

Expected<DdlPlan> read_ddl_plan_arg(std::string_view text) { return read_labelled<DdlPlan>(text, "DDL planı"); }

Expected<GenOptions> read_gen_options(const std::optional<std::string>& text, std::string_view label) {
  return read_optional_labelled<GenOptions>(text, label);
}

std::string_view write_apply_mode(ApplyMode mode) { return json::enum_text(mode); }

Expected<std::string> write_apply_report(const ApplyReport& report) {
  return json::dump_compact(json::write(report));
}

}  // namespace dv::schema_core
