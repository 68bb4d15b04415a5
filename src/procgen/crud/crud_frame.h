// The frame every CRUD procedure is written into (header line, definer and
// SQL SECURITY, the exit handler), its names, parameters and accounts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"
#include "procgen/crud/crud_options.h"

namespace dv::procgen::crud {

enum class CrudKind { Insert, InsertFull, Upsert, UpsertFull, Update, Patch, Get, Delete, List, ArchiveBatch, PurgeBatch };

std::string_view crud_kind_text(CrudKind kind);
// "sp_" + table + "_" + kind, shortened to 64 bytes with a hash of the name.
std::string crud_procedure_name(std::string_view table, CrudKind kind);

// A header value with "%", ";" and control characters as %XX, so that a
// name can neither end the comment line nor cut the value short.
std::string encode_header_value(std::string_view text);
std::string decode_header_value(std::string_view text);

// "IN `p_name` TYPE", or the unsafe-type text.
dv::Expected<std::string> crud_param_declaration(const dv::db::ColumnDef& column, std::string_view prefix = "p_");
// 'user'@'host', or the unsafe or invalid account text.
dv::Expected<std::string> crud_account_literal(std::string_view text);

// One generated procedure: its plain name and its statement.
struct CrudProcedure {
  std::string name;
  std::string statement;
};

// Header line, line feed, procedure text. BODY follows the frame's two
// spaces; its later lines carry their own indentation.
dv::Expected<CrudProcedure> build_crud_procedure(const CrudSettings& s, CrudKind kind,
                                                 const std::vector<std::string>& parameters,
                                                 const std::vector<std::string>& declarations, std::string_view body);

}  // namespace dv::procgen::crud
