/*
 * Runs the save, delete and list command handlers in-process and compares their replies with the
 * JSON session file on disk. invoke builds a request, hands it to a handler and captures the
 * reply; save, remove and list wrap it for one command each. The fixture points the XDG variables
 * into its own temporary folder, so the handlers work on files that the tests can plant, damage,
 * lock or inspect. Those variables belong to the whole process and must be set before a handler
 * runs. Two further tests call the id functions and the file reader directly.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "support/temp_dir.h"
#include "support/files.h"
#include "profiles/session_store.h"
#include "commands/profiles/profile_commands.h"
#include "platform/shell/invoke.h"
#include "platform/protect/secret_protection.h"

namespace {

using dv::test::read_file;
using dv::test::write_file;
using dv::test::file_mode;

namespace fs = std::filesystem;
using dv::shell::Json;

// ok starts false, so a handler that sends no reply looks like a failure with a null body.
struct Outcome {
  bool ok = false;
  Json body;
};

// The reply callback writes into the local out by reference, so this works for handlers that reply
// before they return; a later reply would write to a dead object. Json::parse throws on a reply
// that is not JSON text, which fails the test.
Outcome invoke(std::string name, void (*handler)(dv::shell::InvokeRequest&&), Json args = Json::object()) {
  Outcome out;
  dv::shell::InvokeRequest req;
  req.name = std::move(name);
  req.args = std::move(args);
  req.reply = dv::shell::Reply([&](bool ok, std::string body) {
    out.ok = ok;
    out.body = Json::parse(body);
  });
  handler(std::move(req));
  return out;
}

// On success the body is the whole list after the save, and on failure it is an error string.
// Tests therefore index the body as an array or compare it with text.
Outcome save(Json session) { return invoke("save_session", dv::commands::handle_save_session, Json{{"session", std::move(session)}}); }
Outcome remove(const std::string& id) { return invoke("delete_session", dv::commands::handle_delete_session, Json{{"id", id}}); }
Outcome list() { return invoke("list_sessions", dv::commands::handle_list_sessions); }

// dir_ and file_ repeat the path that the store derives from XDG_CONFIG_HOME, so they have to
// change together with it.
class ProfileStore : public ::testing::Test {
 protected:
  // Sets paths but creates no folder, which lets a test check that listing leaves the disk
  // untouched. setenv copies its value, so the temporary path string may end with the statement.
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (tmp_.path() / "config").c_str(), 1);
    use_data_home("data");
    dir_ = tmp_.path() / "config" / "com.dravolin.studio";
    file_ = dir_ / "sessions.json";
  }
  // The secret key lives under this folder while the session file does not, so switching it in the
  // middle of a test changes the key and keeps the sessions.
  void use_data_home(const char* name) { setenv("XDG_DATA_HOME", (tmp_.path() / name).c_str(), 1); }
  dv::test::TempDir tmp_;
  fs::path dir_, file_;
};

TEST(SessionIds, WorkedValuesAndForm) {
  EXPECT_EQ(dv::profiles::session_id_from_nanos(0), "s-00000000000000009e3779b97f4a7c15");
  // Input 1 flips bits 0 and 13 of the result for 0: 7c15 xor 2001 gives 5c14.
  EXPECT_EQ(dv::profiles::session_id_from_nanos(1), "s-00000000000000009e3779b97f4a5c14");
  // A bit above the low 64 puts the same 2001 pattern in the upper half and leaves the low half as
  // it is for 0, so the full 128-bit input counts.
  EXPECT_EQ(dv::profiles::session_id_from_nanos(static_cast<unsigned __int128>(1) << 64),
            "s-00000000000020019e3779b97f4a7c15");
  dv::profiles::ProfileList taken(2);
  taken[0].id = dv::profiles::session_id_from_nanos(5);
  taken[1].id = dv::profiles::session_id_from_nanos(6);
  // 5 and 6 are taken, so the draw moves up one nanosecond at a time and settles on 7. In the next
  // check 9 is free and is used as it is.
  EXPECT_EQ(dv::profiles::draw_session_id(taken, 5), dv::profiles::session_id_from_nanos(7));
  EXPECT_EQ(dv::profiles::draw_session_id(taken, 9), dv::profiles::session_id_from_nanos(9));
  std::string id = dv::profiles::new_session_id();
  // Two characters of prefix and 32 hex digits make 34, leading zeros included.
  ASSERT_EQ(id.size(), 34u);
  EXPECT_EQ(id.substr(0, 2), "s-");
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 2), std::string::npos);
}

// A missing file counts as an empty list and not as an error. Deleting from it reports an unknown
// id and does not create the file either.
TEST_F(ProfileStore, ListWithoutFileIsEmptyAndCreatesNothing) {
  auto r = list();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.body, Json::array());
  EXPECT_FALSE(fs::exists(tmp_.path() / "config"));
  EXPECT_EQ(remove("x").body, "Oturum bulunamadı: x");
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(ProfileStore, SaveWritesTheLayoutAndRoundTrips) {
  // The input leaves out most fields, sets ssh port to 0 and adds the unknown key colour, so one
  // save shows the defaults, a zero that must not turn into null, and a key that is dropped.
  auto r = save({{"name", "yerel"}, {"db_type", "postgres"}, {"proxy", {{"kind", "socks5"}}},
                 {"ssh", {{"auth_method", "publickey"}, {"port", 0}}}, {"colour", "red"}});
  ASSERT_TRUE(r.ok) << r.body;
  ASSERT_EQ(r.body.size(), 1u);
  std::string id = r.body[0]["id"];
  EXPECT_EQ(id.size(), 34u);
  // The comparison is byte for byte: key order, two-space indent, explicit nulls and no newline at
  // the end. Defaults show up as net_type tcp, timeout 30 and use_ssl false.
  EXPECT_EQ(read_file(file_),
            "[\n  {\n    \"id\": \"" + id +
                "\",\n    \"name\": \"yerel\",\n    \"db_type\": \"postgres\",\n    \"net_type\": \"tcp\",\n"
                "    \"host\": \"\",\n    \"port\": null,\n    \"user\": \"\",\n    \"database\": null,\n"
                "    \"password\": null,\n    \"timeout\": 30,\n    \"use_ssl\": false,\n    \"ssl\": null,\n"
                "    \"ssh\": {\n      \"host\": \"\",\n      \"port\": 0,\n      \"user\": \"\",\n"
                "      \"auth_method\": \"publickey\",\n      \"password\": null,\n      \"key_path\": null,\n"
                "      \"key_passphrase\": null\n    },\n"
                "    \"proxy\": {\n      \"kind\": \"socks5\",\n      \"host\": \"\",\n      \"port\": null,\n"
                "      \"username\": null,\n      \"password\": null\n    },\n"
                "    \"group\": null,\n    \"comment\": null\n  }\n]");
  // The folder is open to its owner alone and the file is not readable by others, because sessions
  // can hold credentials.
  EXPECT_EQ(file_mode(dir_), 0700u);
  EXPECT_EQ(file_mode(file_), 0600u);
  EXPECT_EQ(list().body, r.body);

  // Same id replaces, a new id appends.
  auto replaced = save({{"id", id}, {"name", "ikinci"}, {"db_type", "mysql"}});
  ASSERT_EQ(replaced.body.size(), 1u);
  EXPECT_EQ(replaced.body[0]["name"], "ikinci");
  auto appended = save({{"id", "own"}, {"name", "üçüncü"}, {"db_type", "sqlite"}});
  ASSERT_EQ(appended.body.size(), 2u);
  EXPECT_EQ(appended.body[1]["id"], "own");

  // Two sessions are stored here, so the reply holds the one that is left.
  EXPECT_EQ(remove(id).body.size(), 1u);
  auto last = remove("own");
  EXPECT_TRUE(last.ok);
  EXPECT_EQ(last.body, Json::array());
  // Removing the last session writes an empty array and keeps the file.
  EXPECT_EQ(read_file(file_), "[]");
  // Nothing left beside the file: temporaries are renamed or removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ProfileStore, IdsBlankOrWithBlanks) {
  // The last two are the UTF-8 bytes of a no-break space and an ideographic space, so blank covers
  // Unicode spaces as well as ASCII ones. A blank id is replaced by a generated one.
  for (const char* blank : {"", " \t", "\xC2\xA0", "\xE3\x80\x80"}) {
    auto r = save({{"id", blank}, {"name", "n"}, {"db_type", "mysql"}});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.body.back()["id"].get<std::string>().substr(0, 2), "s-") << blank;
  }
  auto ids = list().body;
  // Four saves gave four entries, so sessions with blank ids do not replace one another.
  EXPECT_EQ(ids.size(), 4u);
  // An id with visible characters keeps its outer blanks and is matched exactly: p does not find
  // it, while the padded form removes it and takes the list from five back to four.
  auto padded = save({{"id", " p "}, {"name", "n"}, {"db_type", "mysql"}});
  EXPECT_EQ(padded.body.back()["id"], " p ");
  EXPECT_EQ(remove("p").body, "Oturum bulunamadı: p");
  EXPECT_EQ(remove(" p ").body.size(), 4u);
}

// Ids in a file written by hand may repeat. A save replaces the first match and leaves the second,
// while a delete removes both.
TEST_F(ProfileStore, DuplicateIdsInTheFile) {
  write_file(file_, R"([{"id":"d","name":"1","db_type":"mysql"},{"id":"d","name":"2","db_type":"mysql"}])");
  auto r = save({{"id", "d"}, {"name", "3"}, {"db_type", "mysql"}});
  ASSERT_EQ(r.body.size(), 2u);
  EXPECT_EQ(r.body[0]["name"], "3");
  EXPECT_EQ(r.body[1]["name"], "2");
  EXPECT_EQ(remove("d").body, Json::array());
}

TEST_F(ProfileStore, UnusableFilesListEmptyAndAreNeverOverwritten) {
  // In order: empty, blanks, a byte order mark, an object, null, text after the array, a byte that
  // is not UTF-8, a second entry without name, and a repeated key. One bad entry spoils the whole
  // file, even when the first entry is good.
  const std::string files[] = {
      "",
      " \n\t",
      "\xEF\xBB\xBF[]",
      "{}",
      "null",
      R"([{"name":"a","db_type":"mysql"}] x)",
      "[\"\xff\"]",
      R"([{"name":"a","db_type":"mysql"},{"db_type":"mysql"}])",
      R"([{"name":"a","db_type":"mysql","name":"b"}])",
  };
  for (const auto& text : files) {
    write_file(file_, text);
    // Listing hides the problem behind an empty array. Saving from that empty view would wipe the
    // user's sessions, so save and remove must refuse and leave the bytes as they were.
    EXPECT_EQ(list().body, Json::array()) << text;
    auto saved = save({{"name", "n"}, {"db_type", "mysql"}});
    EXPECT_FALSE(saved.ok) << text;
    // rfind with position 0 is a starts-with test; the detail after the prefix differs between the
    // cases.
    EXPECT_EQ(saved.body.get<std::string>().rfind("Oturum dosyası okunamadı, üzerine yazılmadı: ", 0), 0u)
        << saved.body;
    EXPECT_FALSE(remove("x").ok);
    EXPECT_EQ(read_file(file_), text);
  }
}

TEST_F(ProfileStore, InterruptedWriteLeavesThePreviousFile) {
  ASSERT_TRUE(save({{"id", "a"}, {"name", "n"}, {"db_type", "mysql"}}).ok);
  std::string before = read_file(file_);
  // What a crash between writing and renaming leaves behind.
  write_file(dir_ / ".sessions.json.tmp-AbC123", "[{\"id\":\"a\",\"na");
  // The half-written temporary is not read, and it does not block the next save either.
  EXPECT_EQ(list().body.size(), 1u);
  EXPECT_EQ(read_file(file_), before);
  EXPECT_TRUE(save({{"id", "b"}, {"name", "n"}, {"db_type", "mysql"}}).ok);
  EXPECT_EQ(list().body.size(), 2u);
}

TEST_F(ProfileStore, WriteFailuresKeepTheFile) {
  write_file(file_, R"([{"id":"a","name":"n","db_type":"mysql"}])");
  // Renaming over a file needs write permission on the folder, not on the file, so the refusal
  // below shows that the store respects the file's own read-only mode.
  fs::permissions(file_, fs::perms::owner_read);
  EXPECT_EQ(list().body.size(), 1u);
  auto r = save({{"name", "n"}, {"db_type", "mysql"}});
  EXPECT_EQ(r.body.get<std::string>().rfind("Oturumlar yazılamadı: ", 0), 0u) << r.body;
  EXPECT_EQ(remove("a").body.get<std::string>().rfind("Oturumlar yazılamadı: ", 0), 0u);
  EXPECT_EQ(read_file(file_), R"([{"id":"a","name":"n","db_type":"mysql"}])");
  fs::remove(file_);

  // A folder now occupies the file's path. The save reports a write failure here, not the
  // unreadable-file message used for damaged content.
  fs::create_directories(file_);
  EXPECT_EQ(list().body, Json::array());
  r = save({{"name", "n"}, {"db_type", "mysql"}});
  EXPECT_EQ(r.body.get<std::string>().rfind("Oturumlar yazılamadı: ", 0), 0u) << r.body;
  fs::remove(file_);

  // With a plain file where the config folder belongs, the save already fails at creating the
  // folder and gives a third message.
  fs::remove_all(dir_);
  write_file(dir_, "x");
  r = save({{"name", "n"}, {"db_type", "mysql"}});
  EXPECT_EQ(r.body.get<std::string>().rfind("Config dizini oluşturulamadı: ", 0), 0u) << r.body;
}

TEST_F(ProfileStore, PlainSecretsReadAndAreProtectedAfterOneSave) {
  write_file(file_, R"([{"id":"a","name":"n","db_type":"mysql","password":"p1",
                  "ssl":{"client_key_passphrase":"p2"},
                  "ssh":{"auth_method":"password","password":"p3","key_passphrase":"p4"},
                  "proxy":{"password":"p5"}}])");
  auto listed = list().body;
  EXPECT_EQ(listed[0]["password"], "p1");
  EXPECT_EQ(listed[0]["ssh"]["key_passphrase"], "p4");

  // Saving b rewrites the complete list, so the five plain secrets of a are protected in the same
  // step although a was not edited. The reply still carries plain values.
  auto r = save({{"id", "b"}, {"name", "m"}, {"db_type", "mysql"}, {"password", "q"}});
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body[0]["proxy"]["password"], "p5");
  EXPECT_EQ(r.body[1]["password"], "q");
  std::string text = read_file(file_);
  // The search includes the quotes, so a short string such as p1 that happens to occur inside a
  // protected value does not count as a hit.
  for (const char* plain : {"\"p1\"", "\"p2\"", "\"p3\"", "\"p4\"", "\"p5\"", "\"q\""})
    EXPECT_EQ(text.find(plain), std::string::npos) << plain;
  auto stored = Json::parse(text);
  for (const auto& v : {stored[0]["password"], stored[0]["ssl"]["client_key_passphrase"], stored[0]["ssh"]["password"],
                        stored[0]["ssh"]["key_passphrase"], stored[0]["proxy"]["password"], stored[1]["password"]})
    EXPECT_TRUE(dv::protect::is_protected_blob(v.get<std::string>())) << v;
  // The key file appears under the data folder, apart from the sessions, with the same owner-only
  // modes.
  EXPECT_EQ(file_mode(tmp_.path() / "data" / "com.dravolin.studio" / "secret.key"), 0600u);
  EXPECT_EQ(file_mode(tmp_.path() / "data" / "com.dravolin.studio"), 0700u);
  EXPECT_EQ(list().body, r.body);

  // The backup program's reader gives the same plain values.
  auto file = dv::profiles::read_sessions_file(file_);
  ASSERT_EQ(file.state, dv::profiles::SessionsFileState::Read);
  EXPECT_EQ(file.profiles[0].ssl->client_key_passphrase, "p2");
}

TEST_F(ProfileStore, SecretOfAnotherUserFailsAloneAndIsKept) {
  ASSERT_TRUE(save({{"id", "theirs"}, {"name", "a"}, {"db_type", "mysql"}, {"user", "u"}, {"password", "x"}}).ok);
  // Taken from the file and not from a reply, so this is the protected form.
  std::string foreign = Json::parse(read_file(file_))[0]["password"];
  // Another user: another data folder, another key.
  use_data_home("other");
  auto listed = list().body;
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["user"], "u");
  // A secret that the current key cannot open is handed out in its stored form, and the rest of
  // the session stays usable.
  EXPECT_EQ(listed[0]["password"], foreign);
  ASSERT_TRUE(save({{"id", "mine"}, {"name", "b"}, {"db_type", "mysql"}, {"password", "y"}}).ok);
  auto stored = Json::parse(read_file(file_));
  // The save must write the unopened value back unchanged. Protecting it again under the second
  // key would lose it for the first user.
  EXPECT_EQ(stored[0]["password"], foreign);
  EXPECT_EQ(list().body[1]["password"], "y");
  // Back as the first user, the kept value opens again.
  use_data_home("data");
  EXPECT_EQ(list().body[0]["password"], "x");
}

TEST_F(ProfileStore, ArgumentErrors) {
  // The default argument is an empty object, so the session key itself is missing; the next call
  // has the key but an incomplete session.
  EXPECT_EQ(invoke("save_session", dv::commands::handle_save_session).body,
            "invalid args `session` for command `save_session`: command save_session missing required key session");
  EXPECT_EQ(save({{"name", "n"}}).body, "invalid args `session` for command `save_session`: missing field `db_type`");
  EXPECT_EQ(invoke("delete_session", dv::commands::handle_delete_session, Json{{"id", 1}}).body,
            "invalid args `id` for command `delete_session`: invalid type: integer `1`, expected a string");
  // Arguments are checked before the store is touched, so failed calls leave no file behind.
  EXPECT_FALSE(fs::exists(file_));
}

}  // namespace

// The reader returns a state and an error text, where the list command shows the same empty array
// for all four cases. Missing carries the system's own message, and a folder at the path counts as
// Unreadable.
TEST_F(ProfileStore, TheReaderTellsAFileItCannotReadFromOneItCannotParse) {
  using dv::profiles::SessionsFileState;
  auto missing = dv::profiles::read_sessions_file(file_);
  EXPECT_EQ(missing.state, SessionsFileState::Missing);
  EXPECT_EQ(missing.error, "No such file or directory (os error 2)");

  fs::create_directories(file_);
  auto folder = dv::profiles::read_sessions_file(file_);
  EXPECT_EQ(folder.state, SessionsFileState::Unreadable);
  EXPECT_EQ(folder.error, "düzenli bir dosya değil");
  fs::remove(file_);

  // Bytes that are not UTF-8 make the file Unreadable, whereas readable text of the wrong shape,
  // such as the object below, is Invalid and reports line and column.
  write_file(file_, "[\"\xff\"]");
  auto latin = dv::profiles::read_sessions_file(file_);
  EXPECT_EQ(latin.state, SessionsFileState::Unreadable);
  EXPECT_EQ(latin.error, dv::profiles::kSessionsFileNotUtf8);

  write_file(file_, "{}");
  auto object = dv::profiles::read_sessions_file(file_);
  EXPECT_EQ(object.state, SessionsFileState::Invalid);
  EXPECT_EQ(object.error, "invalid type: map, expected a sequence at line 1 column 1");
}
