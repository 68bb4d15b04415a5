// A SQL Server session on the scripted peer whose catalog answers are
// canned by a fragment of each query's text, with the order the queries
// came in.
#pragma once

#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "db/manager/manager.h"
#include "peers/mssql/mssql_fixture.h"

namespace dv::test::tds {

struct Canned {
  std::string name;      // what the list of asked queries shows
  std::string fragment;  // the first entry whose fragment the text holds answers
  Reply reply;
};

// Names of the catalog queries, by a fragment only that query's text holds.
inline const std::vector<std::pair<std::string, std::string>>& catalog_fragments() {
  static const std::vector<std::pair<std::string, std::string>> f = {
      {"clr modules", "o.type IN ('AF', 'FS'"},
      {"synonyms", ".sys.synonyms"},
      {"sequences", ".sys.sequences"},
      {"special tables", "t.temporal_type"},
      {"hidden modules", "m.definition IS NULL"},
      {"column types", "ty.is_assembly_type"},
      {"database triggers", "parent_class = 0"},
      {"schemas", "SELECT DISTINCT s.name"},
      {"tables", "SELECT s.name, t.name FROM"},
      {"keys", "i.is_hypothetical"},
      {"identity", ".sys.identity_columns"},
      {"modules", "SELECT o.object_id, o.type"},
      {"dependencies", ".sys.sql_expression_dependencies"},
      {"foreign keys", ".sys.foreign_keys fk"},
      {"columns", "c.max_length"},
      {"writable", "c.is_computed = 0"},
      {"table indexes", "o.type = 'U'"},
      {"view indexes", "o.type = 'V'"},
      {"checks", ".sys.check_constraints"},
      {"triggers", ".sys.triggers tr"},
      {"permissions", "HAS_PERMS_BY_NAME"},
      {"size", ".sys.allocation_units"},
  };
  return f;
}

// " schema.table" of the table a per-table query names, else nothing.
inline std::string table_named(const std::string& sql) {
  static const std::regex object(R"(OBJECT_ID\(N'\[([^\]]*)\]\.\[([^\]]*)\]'\))");
  std::smatch m;
  if (!std::regex_search(sql, m, object)) return {};
  return " " + m[1].str() + "." + m[2].str();
}

class ScriptPeer {
 public:
  ScriptPeer() : state_(std::make_shared<State>()) {
    peer.script([state = state_](const Request& q) {
      if (!q.rpc && q.sql == "SELECT @@VERSION") return version_reply();
      if (!q.rpc) return Reply().done(0);  // the USE before each query
      std::lock_guard lock(state->mutex);
      if (state->on_query) state->on_query(q.sql);
      for (const auto& c : state->canned)
        if (q.sql.find(c.fragment) != std::string::npos) {
          state->asked.push_back(c.name);
          return c.reply;
        }
      std::string name = q.sql;
      for (const auto& [label, fragment] : catalog_fragments())
        if (q.sql.find(fragment) != std::string::npos) {
          name = label + table_named(q.sql);
          break;
        }
      state->asked.push_back(name);
      // Nothing found.
      return result_set({nvarchar("none")}, {});
    });
    auto h = manager.connect(peer_profile(peer.port()));
    EXPECT_TRUE(h) << h.error().message();
    if (h) handle = *h;
  }
  ~ScriptPeer() { (void)manager.disconnect(handle); }

  // Answers queries holding FRAGMENT (a catalog query by its name, or any text).
  void answer(const std::string& what, Reply reply) {
    std::string fragment = what;
    for (const auto& [label, f] : catalog_fragments())
      if (label == what) fragment = f;
    std::lock_guard lock(state_->mutex);
    state_->canned.push_back({what, fragment, std::move(reply)});
  }
  // A query about one table: "keys", "identity", "columns" or "writable".
  void answer_table(const std::string& kind, const std::string& schema, const std::string& table, Reply reply) {
    const std::string object = "OBJECT_ID(N'[" + schema + "].[" + table + "]')";
    const std::string fragment = kind == "keys"       ? "i.object_id = " + object
                                 : kind == "identity" ? "identity_columns WHERE object_id = " + object
                                 : kind == "columns"  ? object + " ORDER BY c.column_id"
                                                      : object + " AND c.is_computed = 0";
    std::lock_guard lock(state_->mutex);
    state_->canned.push_back({kind + " " + schema + "." + table, fragment, std::move(reply)});
  }
  void on_query(std::function<void(const std::string&)> f) {
    std::lock_guard lock(state_->mutex);
    state_->on_query = std::move(f);
  }
  // The queries asked since the last call, by name (or whole text).
  std::vector<std::string> asked() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->asked, {});
  }
  // Every query text the peer received, USE batches left out.
  std::vector<std::string> query_texts() const {
    std::vector<std::string> out;
    for (const auto& r : peer.requests())
      if (r.rpc) out.push_back(r.sql);
    return out;
  }

  Peer peer;
  dv::db::DbManager manager;
  dv::db::ConnectionHandle handle;

 private:
  struct State {
    std::mutex mutex;
    std::vector<Canned> canned;
    std::vector<std::string> asked;
    std::function<void(const std::string&)> on_query;
  };
  std::shared_ptr<State> state_;
};

inline std::vector<Column> text_columns(std::size_t n) {
  std::vector<Column> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(nvarchar("c" + std::to_string(i)));
  return out;
}

}  // namespace dv::test::tds
