// The whole road of a transfer as a user takes it: a work directory made by
// daxi-workdir (port loop, dsz), daxi's menu, one key, and the file arrives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "transfer_fixture.hh"

namespace daxi::test {
namespace {

using namespace std::chrono_literals;

TEST(MenuTransfer, OneKeySendsAndReceivesThroughTheLoopback)
{
    struct Case {
        const char* name;
        std::string key;
        bool upload;
    };
    for (const Case& c : {Case{"Ctrl+Z sends", ctrl('z'), true}, Case{"Alt+Z receives", alt('z'), false}}) {
        SCOPED_TRACE(c.name);
        TempDir root;
        std::string work = root / "work";
        int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        Child workdir({bin_path("daxi-workdir"), work}, root.path(), -1, quiet);
        ::close(quiet);
        ASSERT_EQ(workdir.wait(30s), 0);
        make_folder(work + "/remote/outbox");
        std::string source = c.upload ? work + "/upload/FILE.ZIP" : work + "/remote/outbox/FILE.ZIP";
        std::string bytes = write_random_file(source, 300'000, 21);
        std::string target = c.upload ? work + "/remote/inbox/FILE.ZIP" : work + "/download/FILE.ZIP";

        PtySession menu({{bin_path("daxi")}, default_env(), work, 80, 25});
        auto at_menu = [&] {
            return menu.cursor() == std::make_pair(5, 20) && menu.screen_text().find("loop") != std::string::npos;
        };
        ASSERT_TRUE(menu.wait_until(at_menu, 15s)) << menu.screen_text();
        menu.wait_quiet(100ms, 2s);
        menu.send(c.key);
        if (c.upload) {
            auto at_prompt = [&] {
                return menu.text_at(1, 2, 10) == "Filename: " && menu.cursor() == std::make_pair(11, 2);
            };
            ASSERT_TRUE(menu.wait_until(at_prompt, 10s)) << menu.screen_text();
            menu.send("FILE.ZIP\r");
        }
        ASSERT_TRUE(menu.wait_until([&] { return read_file(target) == bytes; }, 30s)) << menu.screen_text();

        // The menu comes back and quits on F4.
        ASSERT_TRUE(menu.wait_until(at_menu, 15s)) << menu.screen_text();
        menu.wait_quiet(100ms, 2s);
        menu.send_key(Key::f4);
        EXPECT_EQ(menu.wait_exit(10s), 1);
    }
}

} // namespace
} // namespace daxi::test
