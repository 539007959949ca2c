// The desktop settings files and the commands over them, through the
// dispatcher and directly, in a temp HOME.
#include <filesystem>

#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "parvix/core/files.hpp"
#include "parvix/desktop/settings_commands.hpp"
#include "parvix/desktop/settings_files.hpp"
#include "parvix/desktop/settings_forms.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::desktop {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::js;

std::string file_text(const fs::path& p) { return core::files::read_file(p).value_or("<missing>"); }

struct SettingsTest : ::testing::Test {
  parvix::testing::ScopedHome home;
  parvix::testing::ScopedEnv env;
  CommandHarness h;
  SettingsTest() { env.unset("PARVIX_DB_PATH"); }
  std::string default_db() const { return (home.path() / "Documents" / "parvix.db").string(); }
};

TEST_F(SettingsTest, DatabasePathDefaultsAndDamagedFiles) {
  auto a = h.call("get_db_path");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, js(default_db()));
  // A first read already created the application data folder.
  EXPECT_TRUE(fs::is_directory(home.app_data_dir()));

  struct Case {
    const char* content;
    bool stored;
  };
  for (auto c : {Case{R"({"path": null})", false}, Case{R"({})", false}, Case{"", false},
                 Case{R"({"path": "/a.db", "path": "/b.db"})", false}, Case{R"({"path": "/a.db"} x)", false},
                 Case{R"({"path": 5})", false}, Case{R"(["/a.db"])", false},
                 Case{R"( {"path": "/data/x.db", "extra": 1} )", true}}) {
    home.write_app_file("db_config.json", c.content);
    EXPECT_EQ(settings::load_db_config().path, c.stored ? "/data/x.db" : default_db()) << c.content;
  }

  // The environment names the default; an empty value names no file and is unset.
  fs::remove(home.app_data_dir() / "db_config.json");
  env.set("PARVIX_DB_PATH", "/srv/parvix.db");
  EXPECT_EQ(h.call("get_db_path").text, js("/srv/parvix.db"));
  env.set("PARVIX_DB_PATH", "");
  EXPECT_EQ(h.call("get_db_path").text, js(default_db()));
}

TEST_F(SettingsTest, DamagedDatabaseConfigIsKeptBesideIt) {
  home.write_app_file("db_config.json", R"({"path": "/data/x.db")");
  EXPECT_EQ(settings::load_db_config().path, default_db());
  bool kept = false;
  for (auto& e : fs::directory_iterator(home.app_data_dir()))
    if (e.path().filename().string().starts_with("db_config.json.unreadable-"))
      kept = file_text(e.path()) == R"({"path": "/data/x.db")";
  EXPECT_TRUE(kept);
}

TEST_F(SettingsTest, SetPathsRequireAbsolutePathsAndWriteIndentedFiles) {
  for (const char* bad : {"", "relative/parvix.db", "parvix.db", "./x.db"}) {
    auto a = h.call("set_db_path", {{"path", bad}});
    EXPECT_FALSE(a.ok) << bad;
    EXPECT_EQ(a.text, js("The database path must be an absolute path"));
    a = h.call("set_attachment_storage_path", {{"path", bad}});
    EXPECT_EQ(a.text, js("The attachment folder must be an absolute path"));
  }
  EXPECT_FALSE(fs::exists(home.app_data_dir() / "db_config.json"));
  EXPECT_EQ(h.call("set_db_path", json::Value::object()).text,
            js("invalid args `path` for command `set_db_path`: command set_db_path missing required key path"));

  auto a = h.call("set_db_path", {{"path", "/data/dir \"q\"/ü.db"}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "null");
  EXPECT_EQ(file_text(home.app_data_dir() / "db_config.json"), "{\n  \"path\": \"/data/dir \\\"q\\\"/ü.db\"\n}");
  EXPECT_EQ(h.call("get_db_path").text, js("/data/dir \"q\"/ü.db"));
  EXPECT_EQ(settings::daemon_db_path_argument(settings::load_db_config()), "--db-path=/data/dir \"q\"/ü.db");

  EXPECT_EQ(h.call("get_attachment_storage_path").text,
            js((home.path() / "Documents" / "parvix" / "documents").string()));
  ASSERT_TRUE(h.call("set_attachment_storage_path", {{"path", "/mnt/att"}}).ok);
  EXPECT_EQ(file_text(home.app_data_dir() / "attachment_storage.json"), "{\n  \"path\": \"/mnt/att\"\n}");
  EXPECT_EQ(h.call("get_attachment_storage_path").text, js("/mnt/att"));
  // The folder itself is not created.
  EXPECT_FALSE(fs::exists("/mnt/att"));
}

TEST_F(SettingsTest, WriteFailureIsAnsweredAndLeavesTheFile) {
  home.write_app_file("email_source.json", R"({"source": "gmail"})");
  fs::create_directory(home.app_data_dir() / "db_config.json");  // cannot be replaced by a file
  auto a = h.call("set_db_path", {{"path", "/x.db"}});
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.text.find("db_config.json"), std::string::npos) << a.text;
  EXPECT_EQ(h.call("get_db_path").text, js(default_db()));
}

TEST_F(SettingsTest, ActiveEmailSource) {
  EXPECT_EQ(h.call("get_active_email_source").text, "null");
  ASSERT_TRUE(h.call("set_active_email_source", {{"source", "classic_outlook"}}).ok);
  EXPECT_EQ(file_text(home.app_data_dir() / "email_source.json"), "{\n  \"source\": \"classic_outlook\"\n}");
  EXPECT_EQ(h.call("get_active_email_source").text, js("classic_outlook"));
  // Any text is kept; a missing key clears the choice like an explicit null.
  ASSERT_TRUE(h.call("set_active_email_source", {{"source", "imap"}}).ok);
  EXPECT_EQ(h.call("get_active_email_source").text, js("imap"));
  ASSERT_TRUE(h.call("set_active_email_source", json::Value::object()).ok);
  EXPECT_EQ(file_text(home.app_data_dir() / "email_source.json"), "{\n  \"source\": null\n}");
  ASSERT_TRUE(h.call("set_active_email_source", {{"source", "gmail"}}).ok);
  ASSERT_TRUE(h.call("set_active_email_source", {{"source", nullptr}}).ok);
  EXPECT_EQ(h.call("get_active_email_source").text, "null");
  for (const char* content : {"{}", R"({"source": null})", R"({"source": 3})", "nonsense"}) {
    home.write_app_file("email_source.json", content);
    EXPECT_EQ(settings::load_email_source(), std::nullopt) << content;
  }
}

TEST_F(SettingsTest, ClassicOutlookIsNeverInstalledHere) {
  // Even a stored connected status does not make the application appear.
  home.write_app_file("classic_outlook_status.json", R"({"available": true, "connected": true})");
  auto a = h.call("check_classic_outlook");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.text, R"({"available":false,"connected":false,"profile_name":null,"data_file_path":null,)"
                    R"("error":"Classic Outlook app not found"})");
  EXPECT_EQ(file_text(home.app_data_dir() / "classic_outlook_status.json"), R"({"available": true, "connected": true})");

  // Without the data folder nothing is recorded.
  fs::remove(home.app_data_dir() / "classic_outlook_status.json");
  a = h.call("connect_classic_outlook");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.value()["connected"], false);
  EXPECT_EQ(a.value()["available"], true);
  EXPECT_EQ(a.value()["error"], "Outlook data not found. Please open Outlook first.");
  EXPECT_FALSE(fs::exists(home.app_data_dir() / "classic_outlook_status.json"));

  EXPECT_EQ(h.call("set_classic_outlook_data_file_path", {{"path", "/x.pst"}}).text,
            js("Outlook data file path is only supported on Windows"));
  EXPECT_EQ(h.call("get_classic_outlook_data_file_path").text, "null");
  home.write_app_file("classic_outlook_status.json",
                      R"({"available": true, "connected": true, "data_file_path": "/d/o.olm"})");
  EXPECT_EQ(h.call("get_classic_outlook_data_file_path").text, js("/d/o.olm"));
  // Lacking a required key, the stored status does not exist.
  home.write_app_file("classic_outlook_status.json", R"({"available": true, "data_file_path": "/d/o.olm"})");
  EXPECT_EQ(settings::load_classic_outlook_status(), std::nullopt);
}

TEST_F(SettingsTest, ConnectRecordsTheFirstProfileFolderAndReportsAFailedWrite) {
  fs::path data = commands::classic_outlook_data_dir();
  fs::create_directories(data / "Outlook 15 Profiles");
  core::files::write_file_atomic(data / "Outlook 15 Profiles" / "notes.txt", "x").value();
  auto a = h.call("connect_classic_outlook");
  EXPECT_EQ(a.text, R"({"available":true,"connected":true,"profile_name":null,"data_file_path":null,"error":null})");
  fs::create_directories(data / "Outlook 15 Profiles" / "Main Profile");
  a = h.call("connect_classic_outlook");
  EXPECT_EQ(a.value()["profile_name"], "Main Profile");
  EXPECT_EQ(settings::load_classic_outlook_status()->profile_name, "Main Profile");

  fs::remove(home.app_data_dir() / "classic_outlook_status.json");
  fs::create_directory(home.app_data_dir() / "classic_outlook_status.json");
  a = h.call("connect_classic_outlook");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.value()["connected"], false);
  EXPECT_TRUE(a.value()["error"].get<std::string>().starts_with("Could not save the classic Outlook connection: "));
}

TEST_F(SettingsTest, DisconnectClearsOnlyClassicOutlookAsSource) {
  ASSERT_TRUE(h.call("set_active_email_source", {{"source", "gmail"}}).ok);
  ASSERT_TRUE(h.call("disconnect_classic_outlook").ok);
  EXPECT_EQ(file_text(home.app_data_dir() / "classic_outlook_status.json"),
            "{\n  \"available\": true,\n  \"connected\": false,\n  \"profile_name\": null,\n"
            "  \"data_file_path\": null,\n  \"error\": null\n}");
  EXPECT_EQ(h.call("get_active_email_source").text, js("gmail"));

  ASSERT_TRUE(h.call("set_active_email_source", {{"source", "classic_outlook"}}).ok);
  ASSERT_TRUE(h.call("disconnect_classic_outlook").ok);
  EXPECT_EQ(file_text(home.app_data_dir() / "email_source.json"), "{\n  \"source\": null\n}");

  // A failed status write stops before the source is touched.
  ASSERT_TRUE(h.call("set_active_email_source", {{"source", "classic_outlook"}}).ok);
  fs::remove(home.app_data_dir() / "classic_outlook_status.json");
  fs::create_directory(home.app_data_dir() / "classic_outlook_status.json");
  EXPECT_FALSE(h.call("disconnect_classic_outlook").ok);
  EXPECT_EQ(h.call("get_active_email_source").text, js("classic_outlook"));
}

TEST_F(SettingsTest, GreetIsOneSentenceWithTheName) {
  auto a = h.call("greet", {{"name", "Ada"}});
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.text, js("Hello, Ada, and welcome to Parvix!"));
  EXPECT_EQ(*commands::greet(""), "Hello, , and welcome to Parvix!");
}

}  // namespace
}  // namespace parvix::desktop

namespace parvix::desktop {
namespace {

TEST(SettingsForms, AiReply) {
  AiConfigWithSecretStatus reply;
  auto text = json::to_compact(reply);
  EXPECT_TRUE(text.starts_with(R"({"config":{)")) << text;
  EXPECT_TRUE(text.ends_with(R"(},"has_api_key":false})")) << text;
  reply.keychain_error = "locked";
  EXPECT_TRUE(json::to_compact(reply).ends_with(R"("has_api_key":false,"keychain_error":"locked"})"));
}

}  // namespace
}  // namespace parvix::desktop
