// The scripted TDS peer answering every statement with the same 200,000
// rows x 10 columns, for bench/mssql/run.sh: it writes its port on the first
// line of standard output and serves until its standard input closes.
#include <cstdio>
#include <string>

#include "peers/mssql/tds_peer.h"

namespace tds = dv::test::tds;

namespace {

constexpr int kRows = 200000;

const std::vector<tds::Column>& columns() {
  static const std::vector<tds::Column> cols = {
      tds::intn("ID", 4),          tds::intn("I2", 8),         tds::fltn("D", 8),
      tds::decimaln("N", 18, 4),   tds::nvarchar("S", 200),    tds::varchar("C", 20),
      tds::daten("DT"),            tds::datetime2n("TS", 3),   tds::bitn("B"),
      tds::nvarchar("S2", 200)};
  return cols;
}

// The rows once; each answer copies the token stream around them.
tds::Reply rows_reply(bool rpc) {
  tds::Reply r;
  r.columns(columns());
  for (int i = 0; i < kRows; ++i) {
    const std::string n = std::to_string(i);
    r.row({tds::int_v(4, i), tds::int_v(8, std::int64_t{i} * 1000003), tds::flt_v(8, i / 7.0),
           tds::decimal_v(9, i % 3 == 0, static_cast<unsigned __int128>(i) * 12345),
           tds::nvarchar_v("satır " + n + " için biraz metin"), tds::varchar_v("c" + n),
           tds::date_v(738886 + i % 3650), tds::datetime2_v(3, static_cast<std::uint64_t>(i % 86400) * 1000 + 123, 738886),
           tds::bit_v(i % 2 == 0), i % 5 == 0 ? tds::null_short() : tds::nvarchar_v("ikinci " + n)});
  }
  if (!rpc) return r.done(kRows);
  r.done_in_proc(kRows);
  return r.return_status(0).done_proc(0, 0);
}

}  // namespace

int main() {
  const tds::Reply batch = rows_reply(false), rpc = rows_reply(true);
  tds::Peer peer;
  peer.script([&](const tds::Request& q) {
    if (q.sql == "SELECT @@VERSION")
      return tds::Reply().columns({tds::nvarchar("", 512)}).row({tds::nvarchar_v("bench peer")}).done(1);
    return q.rpc ? rpc : batch;
  });
  std::printf("%u\n", static_cast<unsigned>(peer.port()));
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}
