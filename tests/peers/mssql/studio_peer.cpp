// A scripted SQL Server for the studio's browser test: databases "master"
// and "satis", in "satis" one table "musteri" (id int key, ad nvarchar(40)),
// answered as the SQL Server engine asks; an UPDATE of ad by id changes the
// row. Prints "port N" first, then each request as one JSON line
// {rpc, sql, params}; ends when its standard input closes.
#include <iostream>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "peers/mssql/tds_replies.h"

namespace dv::test::tds {
namespace {

bool starts(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

class Satis {
 public:
  Reply answer(const Request& q) {
    log(q);
    const std::string& s = q.sql;
    if (!q.rpc) {
      if (s == "SELECT @@VERSION") return version_reply();
      if (s == "SELECT 1") return Reply().columns({intn("", 4)}).row({int_v(4, 1)}).done(1);
      // A query tab's text goes as a plain batch.
      if (s == "SELECT @@TRANCOUNT") return Reply().columns({intn("", 4)}).row({int_v(4, 0)}).done(1);
      if (s == "SELECT id, ad FROM musteri ORDER BY id") return rows();
      if (s.find("yok_boyle_tablo") != std::string::npos) return Reply().error(208, "Invalid object name 'yok_boyle_tablo'.").done(0);
      return Reply().done(0, false, false);  // USE, BEGIN and COMMIT TRANSACTION
    }
    if (starts(s, "SELECT name FROM sys.databases"))
      return result_set({nvarchar("name")}, {{nvarchar_v("master")}, {nvarchar_v("satis")}});
    if (starts(s, "SELECT TABLE_NAME, TABLE_TYPE FROM [satis].INFORMATION_SCHEMA.TABLES"))
      return result_set({nvarchar("TABLE_NAME"), varchar("TABLE_TYPE")}, {{nvarchar_v("musteri"), varchar_v("BASE TABLE")}});
    if (starts(s, "SELECT o.name, o.type")) {
      std::vector<Column> cols;
      for (const char* n : {"name", "type", "definer", "security", "created", "modified"}) cols.push_back(nvarchar(n));
      cols.push_back(nvarchar("params", 0xFFFF));
      cols.push_back(nvarchar("deps", 0xFFFF));
      return result_set(cols, {});
    }
    if (starts(s, "SELECT name, CASE WHEN name = SUSER_SNAME()"))
      return result_set({nvarchar("name"), intn("", 4)}, {{nvarchar_v("sa"), int_v(4, 1)}});
    if (starts(s, "SELECT COLUMN_NAME, DATA_TYPE") && s.find("[satis].") != std::string::npos) {
      return result_set({nvarchar("COLUMN_NAME"), nvarchar("DATA_TYPE"), varchar("IS_NULLABLE"), nvarchar("COLUMN_DEFAULT"),
                         intn("CHARACTER_MAXIMUM_LENGTH", 4), intn("NUMERIC_PRECISION", 1), intn("NUMERIC_SCALE", 4),
                         intn("IsIdentity", 4)},
                        {{nvarchar_v("id"), nvarchar_v("int"), varchar_v("NO"), null_short(), null_n(), int_v(1, 10),
                          int_v(4, 0), int_v(4, 0)},
                         {nvarchar_v("ad"), nvarchar_v("nvarchar"), varchar_v("YES"), null_short(), int_v(4, 40), null_n(),
                          null_n(), int_v(4, 0)}});
    }
    if (starts(s, "SELECT kcu.COLUMN_NAME FROM [satis].")) return result_set({nvarchar("COLUMN_NAME")}, {{nvarchar_v("id")}});
    if (starts(s, "SELECT * FROM [satis].[dbo].[musteri]") || s == "SELECT id, ad FROM musteri ORDER BY id")
      return rows();
    if (starts(s, "SELECT COUNT(*) FROM [satis].[dbo].[musteri]")) {
      std::lock_guard lock(mutex_);
      return result_set({intn("", 4)}, {{int_v(4, static_cast<std::int64_t>(rows_.size()))}});
    }
    if (s == "UPDATE [satis].[dbo].[musteri] SET [ad] = @P1 WHERE [id] = @P2" && q.params.size() == 4) {
      std::lock_guard lock(mutex_);
      auto row = rows_.find(std::stoi(q.params[3].text));
      if (row == rows_.end()) return changed(0);
      row->second = q.params[2].text;
      return changed(1);
    }
    if (s.find("yok_boyle_tablo") != std::string::npos) {
      Reply r;
      r.error(208, "Invalid object name 'yok_boyle_tablo'.").done_in_proc(0);
      return end_proc(r);
    }
    return changed(0);  // no rows: the other database's catalogue, triggers
  }

 private:
  Reply rows() {
    std::lock_guard lock(mutex_);
    std::vector<std::vector<Bytes>> out;
    for (const auto& [id, ad] : rows_) out.push_back({int_v(4, id), nvarchar_v(ad)});
    return result_set({intn("id", 4), nvarchar("ad", 80)}, out);
  }

  void log(const Request& q) {
    nlohmann::json params = nlohmann::json::array();
    // sp_executesql's own two (the statement and its declarations) are left out.
    for (std::size_t i = q.rpc ? 2 : 0; i < q.params.size(); ++i) params.push_back(q.params[i].text);
    std::lock_guard lock(mutex_);
    std::cout << nlohmann::json{{"rpc", q.rpc}, {"sql", q.sql}, {"params", params}}.dump() << std::endl;
  }

  std::mutex mutex_;
  std::map<int, std::string> rows_{{1, "Ayşe"}, {2, "Çetin"}};
};

}  // namespace
}  // namespace dv::test::tds

int main() {
  dv::test::tds::Satis satis;
  dv::test::tds::Peer peer;
  peer.script([&](const dv::test::tds::Request& q) { return satis.answer(q); });
  std::cout << "port " << peer.port() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}
