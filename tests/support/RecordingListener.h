/*
 * Each window event becomes one line of text appended to a vector the caller supplies, so a test
 * can compare the order and arguments of events as plain strings.
 */
#pragma once
// Test helper: a window listener that writes every call it gets into a log that outlives it.
#include "framework/Window/WindowEventListener.h"

#include <string>
#include <vector>

namespace testing_support {

class RecordingListener : public Game::WindowEventListener {
public:
    // In `log(log)` the inner name is the parameter; the member binds to the caller's vector
    // without copying it.
    explicit RecordingListener(std::vector<std::string>& log) : log(log) {}
    // Appends too, so the vector must still exist when the listener is destroyed.
    ~RecordingListener() override { log.push_back("listener deleted"); }

    const char* getTypeName() const override { return "RecordingListener"; }
    void onMouseMove(int x, int y) override { note("move " + std::to_string(x) + " " + std::to_string(y)); }
    // The button is written before the position: (10, 20, 1) gives "down 1 at 10 20".
    void onMouseButtonDown(int x, int y, int button) override {
        note("down " + std::to_string(button) + " at " + std::to_string(x) + " " + std::to_string(y));
    }
    void onMouseButtonUp(int x, int y, int button) override {
        note("up " + std::to_string(button) + " at " + std::to_string(x) + " " + std::to_string(y));
    }
    // `std::to_string` writes six decimals, so 1.5 gives "wheel 1.500000".
    void onMouseWheel(float delta) override { note("wheel " + std::to_string(delta)); }
    // The key is logged as a decimal number: 65 gives "key down 65".
    void onKeyDown(WPARAM key) override { note("key down " + std::to_string(key)); }
    void onKeyUp(WPARAM key) override { note("key up " + std::to_string(key)); }
    void onSize() override { note("size"); }
    void onClose() override { note("close"); }
    void onDestroy() override { note("destroy"); }
    void onPaint() override { note("paint"); }
    void onFocusLost() override { note("focus lost"); }
    void onFocusGained() override { note("focus gained"); }

private:
    void note(const std::string& entry) { log.push_back(entry); }
    std::vector<std::string>& log;
};

} // namespace testing_support
