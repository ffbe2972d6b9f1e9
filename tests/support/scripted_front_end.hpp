#pragma once
// A front end for tests: keys come from a script, one entry per poll, and nothing is drawn.
// The ScriptedConsole fixture installs it with a steppable clock over a fresh window layer,
// and puts the headless front end and the host's clock back afterwards.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/front_end.hpp"
#include "console/headless_front_end.hpp"
#include "console/keys.hpp"
#include "console/window.hpp"

namespace norve::test {

class ScriptedFrontEnd final : public FrontEnd {
public:
    // What each poll finds: a key, or nothing (std::nullopt) for a poll that finds none.
    // Once the script has run out, polls find nothing and wait_key gives Esc.
    std::deque<std::optional<std::uint16_t>> polls;
    int presents = 0;
    Screen last_presented;  // the screen as the last present showed it
    std::string echoed;
    bool waits = true;
    bool report_left = false;  // leave_report was called

    void present(const Screen& screen) override {
        ++presents;
        last_presented = screen;
    }
    std::optional<std::uint16_t> poll_key(int) override {
        if (polls.empty()) return std::nullopt;
        auto key = polls.front();
        polls.pop_front();
        return key;
    }
    std::uint16_t wait_key() override {
        while (!polls.empty()) {
            auto key = polls.front();
            polls.pop_front();
            if (key) return *key;
        }
        return keys::esc;
    }
    void echo_status(std::string_view text) override { echoed.append(text); }
    void leave_report() override { report_left = true; }
    bool pauses_wait() const override { return waits; }
    void suspend() override {}
    void resume() override {}
    void shutdown() override {}
};

// A clock that gives the listed readings first and then counts on by step from the last.
struct ScriptedClock {
    std::deque<std::uint32_t> readings;
    std::uint32_t now = 0;
    std::uint32_t step = 1;
    int reads = 0;

    std::uint32_t next() {
        ++reads;
        if (!readings.empty()) {
            now = readings.front();
            readings.pop_front();
        } else if (reads > 1) {
            now += step;
        }
        return now;
    }
};

class ScriptedConsole : public ::testing::Test {
protected:
    void SetUp() override {
        auto fe = std::make_unique<ScriptedFrontEnd>();
        keyboard = fe.get();
        install_front_end(std::move(fe));
        set_tick_source([this] { return clock.next(); });
        reset_console();
    }
    void TearDown() override {
        reset_console();
        set_tick_source(nullptr);
        install_front_end(make_headless_front_end());
    }
    void type(std::initializer_list<std::uint16_t> keys) {
        for (std::uint16_t k : keys) keyboard->polls.emplace_back(k);
    }

    ScriptedFrontEnd* keyboard = nullptr;
    ScriptedClock clock;
};

// The text of screen row `row` from column `col`, `len` characters long.
inline std::string screen_text(int row, int col, int len) {
    std::string text;
    for (int c = col; c < col + len; ++c) text.push_back(static_cast<char>(the_screen().at(row, c).ch));
    return text;
}

}  // namespace norve::test
