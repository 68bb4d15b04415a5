/*
 * Guards the fixed table of command names and the exact-match lookup over it. One pass over the
 * table checks its counts, spelling and name lengths; further tests check chosen kinds and try
 * near misses of every name. The last goes through `find_command` and then `dispatch_command`, but
 * dispatches just the names that were refused, to show that the request comes back usable. Adding,
 * removing or renaming a command, or changing its kind, can mean updating the numbers here.
 */
#include "app/dispatch/command_table.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/dispatch/dispatch.h"
#include "support/reply_capture.h"

namespace {

using dv::app::CommandKind;
using dv::app::find_command;

TEST(CommandTable, HoldsTheFixedSetOfNames) {
  const auto table = dv::app::command_table();
  ASSERT_EQ(table.size(), 306u);

  // Duplicates collapse in this set, so its size matching the table's proves the names distinct.
  std::set<std::string_view> names;
  std::map<std::size_t, int> per_length;
  std::size_t sync = 0;
  for (const auto& e : table) {
    names.insert(e.name);
    ++per_length[e.name.size()];
    sync += e.kind == CommandKind::sync ? 1 : 0;
    const bool snake = std::all_of(e.name.begin(), e.name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    EXPECT_TRUE(snake) << e.name;
    const bool digits = std::any_of(e.name.begin(), e.name.end(), [](char c) { return c >= '0' && c <= '9'; });
    // One name is allowed digits; the comparison fails both when another name has them and when
    // that one loses them.
    EXPECT_EQ(digits, e.name == "list_tables_utf8mb3") << e.name;
  }
  EXPECT_EQ(names.size(), 306u);
  EXPECT_EQ(sync, 112u);
  EXPECT_EQ(table.size() - sync, 194u);

  // The map is ordered by length, so its two ends are the shortest and the longest name.
  EXPECT_EQ(per_length.begin()->first, 4u);
  EXPECT_EQ(per_length.rbegin()->first, 36u);
  EXPECT_EQ(per_length[4], 1);
  EXPECT_EQ(per_length[36], 1);
  // Uses `count` because indexing with a missing length would insert it.
  for (std::size_t missing : {6u, 32u, 33u, 35u}) EXPECT_EQ(per_length.count(missing), 0u) << missing;
  // Selection compares at most the names of one length.
  EXPECT_EQ(std::max_element(per_length.begin(), per_length.end(),
                             [](auto& a, auto& b) { return a.second < b.second; })->second,
            28);
}

TEST(CommandTable, KindsFollowWhetherTheCommandWaitsOnAServer) {
  // The wording of a name does not settle its kind: `preview_trigger_recipe` is sync, while
  // `preview_crud_procedures_with_options` is async.
  const std::pair<const char*, CommandKind> cases[] = {
      {"greet", CommandKind::sync},
      {"preview_trigger_recipe", CommandKind::sync},
      {"cancel_job", CommandKind::sync},
      {"inspect_pack", CommandKind::sync},
      {"save_diagram_layout", CommandKind::sync},
      {"ping", CommandKind::async},
      {"connect", CommandKind::async},
      {"query_tab_run", CommandKind::async},
      {"query_tab_stop", CommandKind::async},
      {"bak_offline_inspect", CommandKind::async},
      {"start_local_backup", CommandKind::async},
      {"apply_trigger_recipe", CommandKind::async},
      {"preview_crud_procedures_with_options", CommandKind::async},
  };
  for (const auto& [name, kind] : cases) {
    const auto* e = find_command(name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->kind, kind) << name;
  }
}

// Every name is found as itself, and no near miss of it is: case flipped at
// any byte, a byte dropped at either end, a byte added at either end.
TEST(CommandTable, MatchesExactlyAndNothingNear) {
  for (const auto& e : dv::app::command_table()) {
    const std::string name(e.name);
    // Compares addresses, so the lookup must return the table's own entry and not a copy, and the
    // table must stay in place between calls.
    ASSERT_EQ(find_command(name), &e) << name;
    // For `ping` this collects ten variants: four with one letter raised, two cut short and four
    // lengthened.
    std::vector<std::string> near;
    for (std::size_t i = 0; i < name.size(); ++i) {
      // Underscores and digits have no upper case; flipping them would give back the name itself,
      // which does match.
      if (!std::islower(static_cast<unsigned char>(name[i]))) continue;
      std::string v = name;
      v[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(v[i])));
      near.push_back(v);
    }
    near.push_back(name.substr(1));
    near.push_back(name.substr(0, name.size() - 1));
    near.push_back(" " + name);
    near.push_back(name + " ");
    near.push_back(name + "s");
    // Built by count, since appending a `"\0"` literal would add nothing.
    near.push_back(name + std::string(1, '\0'));
    for (const auto& v : near) {
      const auto* hit = find_command(v);
      // Dropping or adding a byte can land on another real name.
      if (hit != nullptr) {
        EXPECT_EQ(hit->name, v);
      }
      // Whatever else a variant hits, it must not reach the entry it was derived from.
      EXPECT_NE(hit, &e) << "'" << v << "' matched " << name;
    }
  }
}

TEST(Dispatch, SelectsByExactNameWithinTheLengthBounds) {
  // Names run from 4 to 36 bytes, so the rows probe 3 and 37 just outside, lengths inside that
  // range which no name has, and wrong names of a length that does occur.
  const struct {
    std::string name;
    bool handled;
  } cases[] = {
      {"ping", true},
      {"Ping", false},
      {"PING", false},
      {" ping", false},
      {"ping ", false},
      {"", false},
      {"pin", false},                                       // 3
      {"gree", false},                                      // 4, no such name
      {"greet_", false},                                    // 6
      {std::string(6, 'a'), false},
      {"list_tables_with_check_constrain", false},          // 32
      {"list_tables_with_check_constraint", false},         // 33
      {"list_tables_with_check_constraints_", false},       // 35
      {"list_tables_utf8mb3", true},
      {"list_tables_utf8mb4", false},
      {"preview_crud_procedures_with_options", true},       // 36
      {"preview_crud_procedures_with_optionss", false},     // 37
      {std::string(37, 'a'), false},
      {"list_tables_with_check_constraints", true},         // 34
      {std::string("ping\0", 5), false},
  };
  for (const auto& c : cases) {
    // Quotes and the byte count make spaces and a trailing zero visible in a failure message.
    SCOPED_TRACE("'" + c.name + "' (" + std::to_string(c.name.size()) + " bytes)");
    const auto* entry = find_command(c.name);
    EXPECT_EQ(entry != nullptr, c.handled);
    if (entry != nullptr) {
      EXPECT_EQ(entry->name, c.name);
      continue;
    }
    // Refused names are left to the shell, untouched and unanswered. (Handled
    // ones are not dispatched here: their handlers belong to other tests.)
    dv::test::ReplyCapture capture;
    auto request = capture.request(c.name);
    // `std::move` is just a cast here; a refusing dispatch must not take anything out of the
    // request, which is why it can still be read below.
    EXPECT_FALSE(dv::app::dispatch_command(std::move(request)));
    EXPECT_EQ(request.name, c.name);
    // The reply has to be still open, or the shell could not answer the call itself.
    EXPECT_FALSE(request.reply.settled());
    EXPECT_EQ(capture.count(), 0);
  }
}

}  // namespace
