// What trigger texts read and write, and the cascade across them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/writer.h"
#include "schema_core/trigger_recipes/text_analysis.h"

namespace dv::schema_core::trigger_recipes {
namespace {

using Names = std::vector<std::string>;

constexpr std::string_view kSelf = "Trigger kendi tablosuna yazıyor; özyineleme/recursive trigger riski var.";
constexpr std::string_view kSignal = "SIGNAL kullanılıyor: uygulama hata mesajını kullanıcıya göstermeli.";

TEST(AnalyzeTriggerText, NamesTablesReadsWritesAndWarnings) {
  struct Case {
    std::string text;
    std::string trigger, table;
    Names reads, writes, warnings;
  };
  const std::vector<Case> cases = {
      {"CREATE TRIGGER `trg_a` AFTER INSERT ON `orders` FOR EACH ROW INSERT INTO audit SELECT * FROM orders",
       "trg_a", "orders", {"orders"}, {"audit"}, {}},
      // UPDATE ON of the definition is no write; the body's UPDATE is.
      {"CREATE TRIGGER t BEFORE UPDATE ON stock FOR EACH ROW UPDATE totals SET n = n + 1",
       "t", "stock", {}, {"totals"}, {}},
      // Without FOR EACH ROW the whole text is searched: ON is taken.
      {"create trigger t before update on stock begin end", "t", "stock", {}, {"on"}, {}},
      {"CREATE TRIGGER t AFTER DELETE ON a FOR EACH ROW DELETE FROM b WHERE id = OLD.id", "t", "a", {"b"}, {"b"}, {}},
      // Qualified names and names glued to "(" or "," are not safe; quotes go.
      {"CREATE TRIGGER [t] AFTER INSERT ON \"a\" FOR EACH ROW BEGIN INSERT INTO db.log VALUES (1); "
       "INSERT INTO log2(x) VALUES (1); INSERT INTO `log3` VALUES (1); SELECT 1 FROM x, y; END",
       "t", "a", {}, {"log3"}, {}},
      // valid_from followed by a blank counts the next word as read.
      {"CREATE TRIGGER t AFTER INSERT ON a FOR EACH ROW SET @x = NEW.valid_from   other", "t", "a", {"other"}, {},
       {}},
      // Reads repeat case-sensitively; the self-write compares ignoring case.
      {"CREATE TRIGGER t AFTER INSERT ON Orders FOR EACH ROW BEGIN SELECT 1 FROM Orders WHERE 1; SELECT 1 FROM orders WHERE 1; "
       "UPDATE orders SET x = 1; END",
       "t", "Orders", {"Orders", "orders"}, {"orders"}, {std::string(kSelf)}},
      {"CREATE TRIGGER t BEFORE INSERT ON a FOR EACH ROW BEGIN UPDATE a SET n = 1; "
       "SIGNAL SQLSTATE '45000'; END",
       "t", "a", {}, {"a"}, {std::string(kSelf), std::string(kSignal)}},
      // Writes: all INSERT INTO names, then UPDATE, then DELETE FROM.
      {"CREATE TRIGGER t AFTER INSERT ON a FOR EACH ROW BEGIN DELETE FROM d WHERE 1; UPDATE u SET x=1; INSERT INTO i VALUES(1); "
       "INSERT INTO i VALUES(2); END",
       "t", "a", {"d"}, {"i", "u", "d"}, {}},
      // The definition breaks the line before ON: the next " on " is taken.
      {"CREATE TRIGGER t AFTER INSERT\nON a FOR EACH ROW INSERT INTO b SELECT * FROM c JOIN d on c.id = d.id",
       "t", "c.id", {"c"}, {"b"}, {}},
      {"INSERT INTO x VALUES (1)", "(bilinmeyen)", "", {}, {"x"}, {}},
      {"", "(bilinmeyen)", "", {}, {}, {}},
  };
  for (const auto& c : cases) {
    const auto a = analyze_trigger_text(c.text);
    EXPECT_EQ(a.trigger, c.trigger) << c.text;
    EXPECT_EQ(a.table, c.table) << c.text;
    EXPECT_EQ(a.reads, c.reads) << c.text;
    EXPECT_EQ(a.writes, c.writes) << c.text;
    EXPECT_EQ(a.warnings, c.warnings) << c.text;
  }
}

TEST(AnalyzeTriggerText, KeysInOrder) {
  const auto a = analyze_trigger_text("CREATE TRIGGER t AFTER INSERT ON a FOR EACH ROW INSERT INTO b VALUES (1)");
  EXPECT_EQ(dv::json::write(a).dump(),
            R"({"trigger":"t","table":"a","reads":[],"writes":["b"],"warnings":[]})");
}

std::string trig(const std::string& on, const std::string& body) {
  return "CREATE TRIGGER t_" + on + " AFTER INSERT ON " + on + " FOR EACH ROW " + body;
}

TEST(FollowTriggerChain, PathsCyclesAndDepth) {
  struct Case {
    std::vector<std::string> texts;
    std::string start;
    Names path;
    bool cycle;
  };
  const std::vector<Case> cases = {
      {{}, "a", {"a"}, false},
      {{trig("b", "INSERT INTO c VALUES (1)")}, "a", {"a"}, false},
      {{trig("a", "INSERT INTO b VALUES (1)"), trig("b", "INSERT INTO c VALUES (1)")}, "a", {"a", "b", "c"}, false},
      {{trig("a", "INSERT INTO b VALUES (1)"), trig("b", "INSERT INTO A VALUES (1)")}, "a", {"a", "b", "A"}, true},
      // A self-only writer is passed over for the next trigger on the table.
      {{trig("a", "UPDATE a SET x = 1"), trig("A", "UPDATE a SET x = 1; INSERT INTO z VALUES (1)")},
       "a", {"a", "z"}, false},
      // An UPDATE trigger's own UPDATE ON does not step to a table "ON".
      {{"CREATE TRIGGER u AFTER UPDATE ON a FOR EACH ROW UPDATE b SET y = 1"}, "a", {"a", "b"}, false},
  };
  for (const auto& c : cases) {
    const auto r = follow_trigger_chain(analyze_trigger_texts(c.texts), c.start);
    EXPECT_EQ(r.start_table, c.start);
    EXPECT_EQ(r.path, c.path) << c.start << " " << c.texts.size();
    EXPECT_EQ(r.cycle, c.cycle) << c.texts.size();
    EXPECT_EQ(r.depth, c.path.size() - 1);
  }
  EXPECT_EQ(dv::json::write(follow_trigger_chain({}, "Orders")).dump(),
            R"({"start_table":"Orders","path":["Orders"],"cycle":false,"depth":0})");
}

}  // namespace
}  // namespace dv::schema_core::trigger_recipes
