#pragma once
// Where the window gets its news view from: the HTML renderer module the
// launcher carries as a resource, loaded on first use.
#include <string>

#include "frontends/windowed/news_view.h"

namespace vorn {

// The factory of the news view. The first call loads the module; a module
// that cannot be loaded throws std::runtime_error with the reason (the window
// then goes on without news).
NewsViewFactory NewsViews();

// Replaces the factory (the tests link the view into their program).
void SetNewsViews(NewsViewFactory factory);

}  // namespace vorn
