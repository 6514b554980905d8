#pragma once
// What matching a page's style rules can cost the renderer, known before it
// starts. litehtml matches a selector right to left and, at each descendant
// combinator, tries every ancestor in turn, backtracking on failure: a rule
// of k descendant steps over elements nested d deep can take some C(d, k)
// tries for each element, which a crafted page turns into minutes of a core.
// The estimate counts the tries a matcher of that kind makes at most on the
// page's own elements (their tags, ids and classes decide which ancestors a
// step can stop at), without ever exploring them one by one.
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// One element of a page as its tags tell, in document order.
struct PageElement {
    int parent = -1;  // index of the element it is inside, -1 at the top
    std::string tag;  // lower case
    std::string id;
    std::vector<std::string> classes;
};

// The tries needed to match every rule of `css` against every element, at
// most (a match found early saves some); counting stops once past `budget`,
// which is then returned plus one.
long long SelectorMatchTries(const std::vector<PageElement>& elements, std::string_view css, long long budget);

}  // namespace vorn
