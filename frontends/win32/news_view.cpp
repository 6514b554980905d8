#include "frontends/win32/news_view.h"

#include <windowsx.h>

#include <algorithm>
#include <utility>

#include "frontends/win32/dib.h"
#include "window/links.h"

namespace vorn::win32 {
namespace {

constexpr UINT kRunPosted = WM_APP + 0x4E;  // calls from the fetching thread are waiting
constexpr int kLine = 20;                   // pixels a line of scrolling moves
constexpr wchar_t kClassName[] = L"VornNewsView";

}  // namespace

NewsView::NewsView(NewsPageLoader::Post post, NewsViewHooks hooks, int width, int height, PageFetchLimits limits)
    : hooks_(std::move(hooks)),
      width_(width),
      height_(height),
      loader_(std::move(post), std::make_shared<WicNewsDecoders>(), limits) {}

void NewsView::Load(const std::string& address) {
    loader_.Load(address, hooks_.fetch, [this](std::shared_ptr<const FetchedPage> page) { Show(std::move(page)); });
}

void NewsView::Show(std::shared_ptr<const FetchedPage> page) {
    pressed_ = {};
    document_.reset();
    if (page->ok) document_ = NewsDocument::Create(std::move(page), painter_);
    if (document_) {
        scrollY_ = 0;
        LayOut();
    }
    if (hooks_.loadFinished) hooks_.loadFinished(document_ != nullptr);
}

void NewsView::LayOut() {
    if (!document_) return;
    scrolls_ = document_->LayOut(width_, height_, kScrollBarWidth);
    scrollY_ = std::clamp(scrollY_, 0, MostScroll());
}

void NewsView::Resize(int width, int height) {
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    LayOut();
}

int NewsView::MostScroll() const { return document_ ? std::max(0, document_->Height() - height_) : 0; }

void NewsView::Paint(HDC dc, COLORREF background) {
    Dib buffer(width_, height_);  // drawn whole, then shown at once
    const RECT all{0, 0, width_, height_};
    ::SetBkColor(buffer.Dc(), background);
    ::ExtTextOutW(buffer.Dc(), 0, 0, ETO_OPAQUE, &all, L"", 0, nullptr);
    if (document_) {
        const int width = scrolls_ ? width_ - kScrollBarWidth : width_;
        ::IntersectClipRect(buffer.Dc(), 0, 0, width, height_);
        painter_.SetDc(buffer.Dc());
        document_->Draw(scrollY_, {0, 0, width, height_});
        painter_.SetDc(nullptr);
    }
    ::BitBlt(dc, 0, 0, width_, height_, buffer.Dc(), 0, 0, SRCCOPY);
}

bool NewsView::ScrollTo(int y) {
    const int clamped = std::clamp(y, 0, MostScroll());
    if (clamped == scrollY_) return false;
    scrollY_ = clamped;
    return true;
}

bool NewsView::Wheel(int delta) { return scrolls_ && ScrollTo(scrollY_ - delta * 3 * kLine / WHEEL_DELTA); }

bool NewsView::Key(WPARAM key) {
    if (!scrolls_) return false;
    switch (key) {
        case VK_UP: return ScrollTo(scrollY_ - kLine);
        case VK_DOWN: return ScrollTo(scrollY_ + kLine);
        case VK_PRIOR: return ScrollTo(scrollY_ - height_);
        case VK_NEXT:
        case VK_SPACE: return ScrollTo(scrollY_ + height_);
        case VK_HOME: return ScrollTo(0);
        case VK_END: return ScrollTo(MostScroll());
        default: return false;
    }
}

bool NewsView::MouseMove(int x, int y) { return document_ && document_->MouseOver(x, y, scrollY_); }

bool NewsView::MouseLeave() { return document_ && document_->MouseLeave(); }

void NewsView::MouseDown(int x, int y) { pressed_ = document_ ? document_->LinkAt(x, y, scrollY_) : NewsLink{}; }

bool NewsView::MouseUp(int x, int y) {
    const NewsLink pressed = std::exchange(pressed_, {});
    // A click is a press and a release over the same link.
    if (!document_ || !pressed || document_->LinkAt(x, y, scrollY_) != pressed) return false;
    const NewsFollow follow = document_->Follow(pressed);
    switch (follow.kind) {
        case NewsFollow::Kind::ScrollTo: return ScrollTo(follow.scrollTo);
        case NewsFollow::Kind::Navigate:
            // The view keeps its page; web links go to the player's browser, nothing else does.
            if (IsBrowserLink(follow.address) && hooks_.openLink) hooks_.openLink(follow.address);
            return false;
        case NewsFollow::Kind::Nothing: return false;
    }
    return false;
}

NewsWindow::NewsWindow(HWND parent, const RECT& place, NewsViewHooks hooks, COLORREF background)
    : background_(background) {
    static const ATOM registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &NewsWindow::Procedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kClassName;
        return ::RegisterClassExW(&windowClass);
    }();
    (void)registered;
    const int width = place.right - place.left, height = place.bottom - place.top;
    // Shown once the page is laid out: until then the skin's panel shows.
    auto loadFinished = std::move(hooks.loadFinished);
    hooks.loadFinished = [this, loadFinished](bool ok) {
        if (ok) {
            UpdateScrollBar();
            ::ShowWindow(window_, SW_SHOWNA);
            Repaint();
        }
        if (loadFinished) loadFinished(ok);
    };
    view_ = std::make_unique<NewsView>(
        [posted = posted_](std::function<void()> call) {
            std::lock_guard lock(posted->mutex);
            posted->calls.push_back(std::move(call));
            if (posted->window) ::PostMessageW(posted->window, kRunPosted, 0, 0);
        },
        std::move(hooks), width, height);
    window_ = ::CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VSCROLL | WS_CLIPSIBLINGS, place.left, place.top,
                                width, height, parent, nullptr, ::GetModuleHandleW(nullptr), this);
    ::ShowScrollBar(window_, SB_VERT, FALSE);
    std::lock_guard lock(posted_->mutex);
    posted_->window = window_;
}

NewsWindow::~NewsWindow() {
    {
        std::lock_guard lock(posted_->mutex);
        posted_->window = nullptr;
        posted_->calls.clear();
    }
    view_.reset();  // stops the fetch before the window goes
    if (window_) ::DestroyWindow(window_);
}

LRESULT CALLBACK NewsWindow::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<NewsWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->window_ = window;
    }
    auto* self = reinterpret_cast<NewsWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    return self && self->view_ ? self->Handle(message, wparam, lparam)
                               : ::DefWindowProcW(window, message, wparam, lparam);
}

void NewsWindow::Repaint() { ::InvalidateRect(window_, nullptr, FALSE); }

void NewsWindow::UpdateScrollBar() {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    RECT client{};
    ::GetClientRect(window_, &client);
    info.nMax = std::max(0, view_->PageHeight() - 1);
    info.nPage = UINT(client.bottom);
    info.nPos = view_->ScrollY();
    ::SetScrollInfo(window_, SB_VERT, &info, TRUE);
    ::ShowScrollBar(window_, SB_VERT, view_->Scrolls());
}

LRESULT NewsWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
    NewsView& view = *view_;
    auto scrolled = [&](bool changed) {
        if (!changed) return;
        UpdateScrollBar();
        Repaint();
    };
    switch (message) {
        case kRunPosted: {
            std::deque<std::function<void()>> calls;
            {
                std::lock_guard lock(posted_->mutex);
                calls.swap(posted_->calls);
            }
            for (auto& call : calls) call();
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT paint;
            const HDC dc = ::BeginPaint(window_, &paint);
            view.Paint(dc, background_);
            ::EndPaint(window_, &paint);
            return 0;
        }
        case WM_ERASEBKGND: return 1;  // Paint covers every pixel
        case WM_SIZE:
            view.Resize(LOWORD(lparam) + (view.Scrolls() ? NewsView::kScrollBarWidth : 0), HIWORD(lparam));
            UpdateScrollBar();
            Repaint();
            return 0;
        case WM_MOUSEWHEEL: scrolled(view.Wheel(GET_WHEEL_DELTA_WPARAM(wparam))); return 0;
        case WM_KEYDOWN: scrolled(view.Key(wparam)); return 0;
        case WM_VSCROLL: {
            SCROLLINFO info{};
            info.cbSize = sizeof info;
            info.fMask = SIF_ALL;
            ::GetScrollInfo(window_, SB_VERT, &info);
            int y = view.ScrollY();
            switch (LOWORD(wparam)) {
                case SB_LINEUP: y -= kLine; break;
                case SB_LINEDOWN: y += kLine; break;
                case SB_PAGEUP: y -= int(info.nPage); break;
                case SB_PAGEDOWN: y += int(info.nPage); break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION: y = info.nTrackPos; break;
                case SB_TOP: y = 0; break;
                case SB_BOTTOM: y = view.MostScroll(); break;
                default: break;
            }
            scrolled(view.ScrollTo(y));
            return 0;
        }
        case WM_MOUSEMOVE: {
            if (!tracking_) {
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window_, 0};
                tracking_ = ::TrackMouseEvent(&track) != FALSE;
            }
            const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
            ::SetCursor(::LoadCursorW(nullptr, view.OverLink(x, y) ? IDC_HAND : IDC_ARROW));
            if (view.MouseMove(x, y)) Repaint();  // :hover styles
            return 0;
        }
        case WM_MOUSELEAVE:
            tracking_ = false;
            if (view.MouseLeave()) Repaint();
            return 0;
        case WM_SETCURSOR:
            if (LOWORD(lparam) == HTCLIENT) return TRUE;  // WM_MOUSEMOVE sets it
            break;
        case WM_LBUTTONDOWN:
            ::SetFocus(window_);  // the keys scroll the page
            view.MouseDown(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
            return 0;
        case WM_LBUTTONUP: scrolled(view.MouseUp(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam))); return 0;
        default: break;
    }
    return ::DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace vorn::win32
