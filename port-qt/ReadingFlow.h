#pragma once

#include <QObject>

#include <atomic>

#include "utility/String.h"

class QKeyEvent;

namespace tf {

class HtmlWindow;
class PageLoads;

// The reading flow of the open book: chapter steps, page steps and the
// reading keys, Start and End of the chapter, the following page (the next
// chapter's top, built on the loader and painted below the page), flowing on
// into it and back into the chapter before, and the windows of a long chapter
// laid out around the reader.
//
// It asks for pages through PageLoads only, and hears from the view by its
// signals. Window thread, except buildFollowing (the loader).
class ReadingFlow : public QObject {
    Q_OBJECT
public:
    ReadingFlow(HtmlWindow* view, PageLoads* loads, QObject* parent = nullptr);

    // The next or previous entry of the reading order; `atEnd` shows it from its end.
    // `flowBack`: reading flows back into the previous one, the view `flowBack` px above its end.
    void stepChapter(bool forward, bool atEnd = false, int flowBack = -1);
    // A screen on, or back, keeping a line in sight: on into the next chapter
    // painted below the page, and before the start back into the previous one.
    void pageStep(bool forward);
    void goStart();
    void goEnd();
    // The reading keys (arrows, Ctrl+Left/Right, PageUp/PageDown, Space, Home,
    // End); false for any other key, Ctrl+Up/Down and Ctrl+Space among them.
    bool readingKey(const QKeyEvent& event);

    // `delta`: how far back the view goes into the previous chapter from its end.
    void flowOn(bool forward, int delta);
    // The top of the view has passed into the next chapter painted below the page.
    void flowInto(const String& address);
    // The view wants the window of its long chapter around page y `y` (or
    // around text offset `text`, when not negative) laid out: one job on the
    // loader at a time, which takes the latest place wanted when it runs.
    void requestWindow(int y, long text = -1);

    // Loader thread: builds the top of the chapter after the one shown, to be painted below it.
    void buildFollowing();
    // The page was laid out at a new width: its following page is built again.
    void rebuildFollowing();
    // The loads waiting were dropped or replaced: a window job among them is asked for by the next scroll.
    void forgetWindowJob() { m_windowJob = false; }

private:
    HtmlWindow* m_view;
    PageLoads* m_loads;
    std::atomic<int> m_windowY{0};
    std::atomic<long> m_windowText{-1};
    std::atomic<bool> m_windowJob{false};
    // The next chapter's top was not built for the page shown (a job waited): a window job builds it.
    std::atomic<bool> m_followingOwed{false};
};

} // namespace tf
