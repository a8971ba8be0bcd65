// The fleet table in a real terminal (tmux) against a headless relay with a
// few pushed hosts: sorting, the name filter, opening a host and coming back
// to the same row, a stale host and two processes under one name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "e2e/tmux.h"
#include "net_test_util.h"
#include "tarn_process.h"

using namespace nettest;

namespace {

// The row of the table that starts with the host `name` (after the
// selection mark), or -1.
int hostRow(const Tmux::Screen &s, const std::string &name) {
    for (size_t i = 3; i + 1 < s.size(); ++i)
        if (s[i].size() > 1 && s[i].compare(1, name.size() + 1, name + " ") == 0)
            return static_cast<int>(i);
    return -1;
}

// A button-1 click as a terminal reports it (ESC [ M, button, column and
// row offset by 32, counted from 1): the press, then the release.
void click(const Tmux &t, int col, int row) {
    for (int button : {0, 3}) {
        char cmd[160];
        std::snprintf(cmd, sizeof cmd,
                      "tmux -L %s send-keys -t main -H 1b 5b 4d %x %x %x >/dev/null 2>&1",
                      t.dir().filename().c_str(), 32 + button, 33 + col, 33 + row);
        ASSERT_EQ(std::system(cmd), 0);
    }
}

bool selected(const Tmux::Screen &s, const std::string &name) {
    const int r = hostRow(s, name);
    return r > 0 && s[r][0] == '>';
}

TEST(FleetView, SortsFiltersOpensAndComesBackAndShowsStaleAndConflictingHosts) {
    const int port = freePort();
    TarnProcess relay({"-d", "-l", std::to_string(port), "-b", "127.0.0.1", "--push-token", "fleet",
                       "-i", "0.2"});
    ASSERT_TRUE(relay.waitForStderr("serving on 127.0.0.1:" + std::to_string(port)))
        << relay.stderrText();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/push";
    auto pusher = [&](const std::string &name) {
        return std::make_unique<TarnProcess>(
            std::vector<std::string>{"-d", "--push", url, "--push-token", "fleet",
                                     "--push-interval", "0.2", "--name", name});
    };
    auto alpha = pusher("alpha");
    auto bravo = pusher("bravo");
    auto gone = pusher("charlie");
    auto twinA = pusher("twin");
    auto twinB = pusher("twin");
    // Every host has pushed before the table opens, so that its first row
    // is the first name (a selection follows its host as others arrive).
    ASSERT_TRUE(eventually(
        [&] {
            const std::string hosts =
                bodyOf(roundTrip(port, "GET /api/hosts HTTP/1.1\r\nAuthorization: Bearer "
                                       "fleet\r\nConnection: close\r\n\r\n"));
            for (const char *name : {"alpha", "bravo", "charlie", "twin"})
                if (hosts.find(std::string("\"") + name + "\"") == std::string::npos) return false;
            return true;
        },
        30000))
        << relay.stderrText();

    constexpr int kW = 130, kH = 20;
    Tmux t(kW, kH);
    ASSERT_TRUE(t.ok());
    t.line(std::string(TARN_BINARY) + " -r 127.0.0.1:" + std::to_string(port) +
           "/ -t fleet; echo exit=$?");
    // Four names (the twins are one), sorted by name, the first selected.
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, 0, "tarn fleet @ 127.0.0.1:" + std::to_string(port)) &&
               rowHas(s, 0, "4 hosts") && hostRow(s, "alpha") == 3 && hostRow(s, "bravo") == 4 &&
               hostRow(s, "charlie") == 5 && hostRow(s, "twin") == 6;
    })) << t.text();
    EXPECT_TRUE(selected(t.screen(), "alpha")) << t.text();
    EXPECT_TRUE(rowHas(t.screen(), 2, "HOSTv")) << t.text();
    // The conflict shows beside the name and in the header.
    EXPECT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, 6, "twin x2") && rowHas(s, 0, "1 in conflict");
    })) << t.text();

    // A host that stops pushing turns stale (its age marked with "!").
    gone.reset();
    ASSERT_TRUE(t.waitFor(
        [&](const Tmux::Screen &s) {
            const int r = hostRow(s, "charlie");
            return r > 0 && s[r].find("s!") != std::string::npos && rowHas(s, 0, "1 stale");
        },
        15000))
        << t.text();

    // o cycles the sort column (AGE next: the stale host first), O reverses.
    t.key("o");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, 0, "sort: AGE") && hostRow(s, "charlie") == 3;
    })) << t.text();
    t.key("O");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, 0, "sort: AGE (reversed)") && hostRow(s, "charlie") == 6;
    })) << t.text();
    // Back to names: eleven more steps round the thirteen columns.
    for (int i = 0; i < 12; ++i) t.key("o");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, 0, "sort: HOST") && !rowHas(s, 0, "reversed") && hostRow(s, "alpha") == 3;
    })) << t.text();

    // The selection follows j, and the filter keeps it where it can.
    t.key("j");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) { return selected(s, "bravo"); })) << t.text();
    t.key("/");
    ASSERT_TRUE(t.waitForText("Filter hosts by name:")) << t.text();
    t.line("AV"); // any case
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, 0, "(1 shown)") && rowHas(s, 0, "filter: AV") &&
               hostRow(s, "bravo") == 3 && hostRow(s, "alpha") < 0;
    })) << t.text();
    t.key("/");
    ASSERT_TRUE(t.waitForText("Filter hosts by name:")) << t.text();
    t.key("Enter"); // empty: every host again
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return !rowHas(s, 0, "filter:") && hostRow(s, "alpha") == 3;
    })) << t.text();

    // Enter opens the selected host in full; Escape comes back to it.
    t.key("j");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) { return selected(s, "bravo"); })) << t.text();
    t.key("Enter");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, 0, "tarn@bravo") && rowHas(s, 1, "Esc: back to the fleet");
    })) << t.text();
    t.key("Escape");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) {
        return rowHas(s, 0, "tarn fleet @") && selected(s, "bravo");
    })) << t.text();

    // The mouse: a click selects, a second click opens.
    click(t, 1, hostRow(t.screen(), "twin"));
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) { return selected(s, "twin"); })) << t.text();
    click(t, 1, hostRow(t.screen(), "twin"));
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) { return rowHas(s, 0, "tarn@twin"); }))
        << t.text();
    t.key("Escape");
    ASSERT_TRUE(t.waitFor([&](const Tmux::Screen &s) { return selected(s, "twin"); })) << t.text();

    t.key("q");
    EXPECT_TRUE(t.waitForText("exit=0")) << t.text();
}

} // namespace
