#pragma once
// The news view on Windows: the news core's page fetched off the window
// thread, laid out and painted by GDI into a bitmap of the view's size (so
// that nothing flashes), scrolled by the wheel and the keys, its links
// opened as the Linux view opens them. NewsView is the view's state and
// input; NewsWindow the child window that presents it in the news panel.
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "frontends/win32/news_gdi_painter.h"
#include "window/news/news_document.h"
#include "window/news/page_loader.h"

namespace vorn::win32 {

struct NewsViewHooks {
    std::function<void(bool ok)> loadFinished;         // the page has loaded (ok) or failed to
    std::function<void(const std::string&)> openLink;  // a followed web link, for the player's browser
    DocumentFetch fetch;                               // the launcher's own transfers
};

class NewsView {
public:
    // `post` runs a call on the view's thread later (dropped once the view is gone).
    NewsView(NewsPageLoader::Post post, NewsViewHooks hooks, int width, int height, PageFetchLimits limits = {});

    void Load(const std::string& address);
    bool HasPage() const { return document_ != nullptr; }
    void Resize(int width, int height);
    // The whole view, the page scrolled to ScrollY(), on `background`.
    void Paint(HDC dc, COLORREF background);

    int ScrollY() const { return scrollY_; }
    int MostScroll() const;
    bool Scrolls() const { return scrolls_; }
    int PageHeight() const { return document_ ? document_->Height() : 0; }
    // Each returns whether the view must be painted again.
    bool ScrollTo(int y);
    bool Wheel(int delta);  // WM_MOUSEWHEEL's delta: 120 a notch, three lines of 20 pixels
    bool Key(WPARAM key);   // arrows, page keys, Home, End
    bool MouseMove(int x, int y);
    bool MouseLeave();
    void MouseDown(int x, int y);
    bool MouseUp(int x, int y);  // a click on a link follows it
    bool OverLink(int x, int y) const { return document_ && document_->LinkAt(x, y, scrollY_); }

    static constexpr int kScrollBarWidth = 17;

private:
    void Show(std::shared_ptr<const FetchedPage> page);
    void LayOut();

    NewsViewHooks hooks_;
    int width_, height_;
    GdiNewsPainter painter_;  // the document's fonts: it outlives the document
    std::unique_ptr<NewsDocument> document_;
    bool scrolls_ = false;
    int scrollY_ = 0;
    NewsLink pressed_;
    NewsPageLoader loader_;  // stopped first when the view goes
};

// The child window of the news panel: hidden until its page is laid out.
class NewsWindow {
public:
    NewsWindow(HWND parent, const RECT& place, NewsViewHooks hooks, COLORREF background);
    ~NewsWindow();
    NewsWindow(const NewsWindow&) = delete;
    NewsWindow& operator=(const NewsWindow&) = delete;

    HWND Handle() const { return window_; }
    void Load(const std::string& address) { view_->Load(address); }
    NewsView& View() { return *view_; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
    void Repaint();
    void UpdateScrollBar();

    // Calls posted from the fetching thread, run on the window thread.
    struct Posted {
        std::mutex mutex;
        std::deque<std::function<void()>> calls;
        HWND window = nullptr;
    };
    std::shared_ptr<Posted> posted_ = std::make_shared<Posted>();
    HWND window_ = nullptr;
    COLORREF background_;
    std::unique_ptr<NewsView> view_;
    bool tracking_ = false;
};

}  // namespace vorn::win32
