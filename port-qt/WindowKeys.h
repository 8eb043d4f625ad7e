#pragma once

class QKeyEvent;

namespace tf {

// The window's keys as a table: key and modifiers to a command id of
// MainFrame. The reading keys (arrows, pages, Home, End, Ctrl+Left/Right,
// Space) belong to ReadingFlow and are asked between the two stages: the
// window's own keys (open, close, quit, copy, back, forward, F1, F11,
// Escape) come first, the rest only when the flow did not take the key.
// The first matching row of a stage wins.
class WindowKeys {
public:
    enum Stage { BeforeReading, AfterReading };
    // A key taken without a command (plain Up and Down after the flow).
    static constexpr int kTaken = -1;

    // The command `event` runs at `stage`; 0 when the key is not the window's.
    static int command(const QKeyEvent& event, Stage stage);
};

} // namespace tf
