#include "window/news/selector_cost.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace vorn {
namespace {

// One compound selector as far as the estimate tells elements apart: its
// type, id and classes. Attribute selectors and pseudo-classes are left out,
// so a compound may seem to match more elements than it does, never fewer;
// only one without them surely matches where it seems to.
struct Compound {
    std::string tag;  // empty: any
    std::string id;
    std::vector<std::string> classes;
    bool exact = true;  // nothing of it was left out

    // Letter case aside: whatever case rules the renderer applies, it does
    // not match more than this.
    bool MayMatch(const PageElement& element) const { return Matches(element, SameBlind); }
    // Exactly so, and with nothing left out.
    bool SurelyMatches(const PageElement& element) const { return exact && Matches(element, Same); }

private:
    static bool Same(std::string_view a, std::string_view b) { return a == b; }
    static bool SameBlind(std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    }
    template <typename Equal>
    bool Matches(const PageElement& element, Equal equal) const {
        if (!tag.empty() && !equal(tag, element.tag)) return false;
        if (!id.empty() && !equal(id, element.id)) return false;
        return std::all_of(classes.begin(), classes.end(), [&](const std::string& name) {
            return std::any_of(element.classes.begin(), element.classes.end(),
                               [&](const std::string& has) { return equal(name, has); });
        });
    }
};

// A selector right to left is compounds[k] on the element itself, then each
// step to the left: to any ancestor (a descendant combinator; a general
// sibling, "~", is counted as one too) or to the parent alone (">"; an
// adjacent sibling, "+", costs as little).
struct Selector {
    std::vector<Compound> compounds;
    std::vector<bool> anyAncestor;  // anyAncestor[i]: the step between compounds i and i + 1
};

bool IdentifierChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Past the quoted string that opens at `at`, escapes included.
std::size_t SkipQuoted(std::string_view text, std::size_t at) {
    for (std::size_t p = at + 1; p < text.size(); ++p) {
        if (text[p] == '\\')
            ++p;
        else if (text[p] == text[at])
            return p + 1;
    }
    return text.size();
}

// Past the bracket, parenthesis or block that opens at `at`, quotes and
// nesting included.
std::size_t SkipNested(std::string_view text, std::size_t at) {
    const char open = text[at], close = open == '[' ? ']' : open == '(' ? ')' : '}';
    int depth = 0;
    for (std::size_t p = at; p < text.size();) {
        const char c = text[p];
        if (c == '"' || c == '\'') {
            p = SkipQuoted(text, p);
            continue;
        }
        if (c == open)
            ++depth;
        else if (c == close && --depth == 0)
            return p + 1;
        ++p;
    }
    return text.size();
}

std::string ReadIdentifier(std::string_view text, std::size_t& p) {
    std::string name;
    while (p < text.size() && (IdentifierChar(text[p]) || text[p] == '\\')) {
        if (text[p] == '\\' && p + 1 < text.size()) ++p;
        name += text[p++];
    }
    return name;
}

Selector ParseSelector(std::string_view text) {
    Selector selector;
    selector.compounds.emplace_back();
    bool started = false;      // the current compound has a part
    bool pendingStep = false;  // whitespace after a compound: a descendant step unless a combinator follows
    auto step = [&](bool anyAncestor) {
        if (!started) return;  // a combinator at the start or twice in a row adds no compound
        selector.compounds.emplace_back();
        selector.anyAncestor.push_back(anyAncestor);
        started = pendingStep = false;
    };
    for (std::size_t p = 0; p < text.size();) {
        const char c = text[p];
        if (std::isspace(static_cast<unsigned char>(c))) {
            pendingStep = started;
            ++p;
            continue;
        }
        if (c == '>' || c == '+' || c == '~') {
            step(c == '~');
            ++p;
            continue;
        }
        if (pendingStep) step(true);
        Compound& compound = selector.compounds.back();
        started = true;
        if (c == '*') {
            ++p;
        } else if (c == '#') {
            ++p;
            compound.id = ReadIdentifier(text, p);
        } else if (c == '.') {
            ++p;
            compound.classes.push_back(ReadIdentifier(text, p));
        } else if (c == '[') {
            compound.exact = false;
            p = SkipNested(text, p);
        } else if (c == ':') {
            compound.exact = false;
            while (p < text.size() && text[p] == ':') ++p;
            ReadIdentifier(text, p);
            if (p < text.size() && text[p] == '(') p = SkipNested(text, p);
        } else if (IdentifierChar(c) || c == '\\') {
            // Tags match in any case (the outline's are in lower case).
            compound.tag = ReadIdentifier(text, p);
            std::transform(compound.tag.begin(), compound.tag.end(), compound.tag.begin(),
                           [](unsigned char ch) { return std::tolower(ch); });
        } else {
            ++p;  // anything else tells elements no further apart
        }
    }
    if (!started && selector.compounds.size() > 1) {  // a dangling combinator
        selector.compounds.pop_back();
        selector.anyAncestor.pop_back();
    }
    return selector;
}

// The text without its comments.
std::string WithoutComments(std::string_view css) {
    std::string out;
    out.reserve(css.size());
    for (std::size_t p = 0; p < css.size();) {
        if (css.compare(p, 2, "/*") == 0) {
            const std::size_t end = css.find("*/", p + 2);
            p = end == std::string_view::npos ? css.size() : end + 2;
            out += ' ';
        } else {
            out += css[p++];
        }
    }
    return out;
}

// Calls `each` with every selector of every style rule, the rules inside
// conditional at-rules (@media, @supports, ...) included.
template <typename Each>
void ForEachSelector(std::string_view css, Each each) {
    std::size_t p = 0;
    while (p < css.size()) {
        // The prelude: up to a block or the end of a statement.
        std::size_t end = p;
        while (end < css.size()) {
            const char c = css[end];
            if (c == '"' || c == '\'')
                end = SkipQuoted(css, end);
            else if (c == '(' || c == '[')
                end = SkipNested(css, end);
            else if (c == '{' || c == ';' || c == '}')
                break;
            else
                ++end;
        }
        if (end >= css.size()) return;
        const std::string_view prelude = css.substr(p, end - p);
        const std::size_t first = prelude.find_first_not_of(" \t\r\n\f");
        if (css[end] != '{') {  // a statement (@import ...;) or the end of a conditional block
            p = end + 1;
            continue;
        }
        if (first != std::string_view::npos && prelude[first] == '@') {
            const std::string_view rule = prelude.substr(first + 1);
            const bool conditional = rule.starts_with("media") || rule.starts_with("supports") ||
                                     rule.starts_with("document") || rule.starts_with("layer") ||
                                     rule.starts_with("container");
            p = conditional ? end + 1 : SkipNested(css, end);  // their rules follow as any others
            continue;
        }
        // The selectors, at the commas outside brackets and parentheses.
        std::size_t start = 0;
        for (std::size_t q = 0; q <= prelude.size(); ++q) {
            if (q < prelude.size() && (prelude[q] == '(' || prelude[q] == '[')) {
                q = SkipNested(prelude, q) - 1;
                continue;
            }
            if (q == prelude.size() || prelude[q] == ',') {
                each(prelude.substr(start, q - start));
                start = q + 1;
            }
        }
        p = SkipNested(css, end);
    }
}

// The tries of one selector over the page, as such a matcher makes them:
// at a descendant step it tries the ancestors nearest first and stops at the
// first from which the rest of the selector matches. Elements come in
// document order, each after the element it is inside, so the figures of an
// element's ancestors are those last written at the lower depths.
double SelectorTries(const std::vector<PageElement>& elements, const std::vector<int>& depths, int maxDepth,
                     const Selector& selector, double budget) {
    const std::size_t k = selector.compounds.size() - 1;
    // Per depth, for the element last seen there, and per compound i:
    //   match[i], sure[i]: it may match compound i, and surely does;
    //   cost[i], done[i]: when it matches compound i, the tries of matching
    //     compounds 0..i-1 from it on, and whether they surely all match;
    //   upward[i], found[i]: the same over its ancestors for the step left
    //     of compound i taken as a descendant step: the tries up to the
    //     nearest ancestor from which the rest surely matches (all of them
    //     where none does), and whether there is one. A matcher stops at
    //     the first ancestor from which the rest does match, which is never
    //     later: the tries are never fewer than it makes.
    const std::size_t width = k + 1;
    const std::size_t slots = static_cast<std::size_t>(maxDepth + 1) * width;
    std::vector<double> cost(slots, 0.0), upward(slots, 0.0);
    std::vector<char> match(slots, 0), sure(slots, 0), done(slots, 0), found(slots, 0);
    double total = 0;
    for (std::size_t e = 0; e < elements.size(); ++e) {
        const std::size_t self = static_cast<std::size_t>(depths[e]) * width;
        const bool hasParent = elements[e].parent >= 0;
        const std::size_t parent = hasParent ? self - width : 0;
        for (std::size_t i = 0; i <= k; ++i) {
            match[self + i] = selector.compounds[i].MayMatch(elements[e]);
            sure[self + i] = selector.compounds[i].SurelyMatches(elements[e]);
        }
        cost[self] = 0;
        done[self] = 1;
        for (std::size_t i = 1; i <= k; ++i) {
            double atParent = 0;  // the parent's try for compound i - 1, and what its match costs
            bool fromParent = false;
            if (hasParent) {
                atParent = 1 + (match[parent + i - 1] ? cost[parent + i - 1] : 0.0);
                fromParent = sure[parent + i - 1] && done[parent + i - 1];
            }
            upward[self + i] = hasParent ? atParent + (fromParent ? 0.0 : upward[parent + i]) : 0.0;
            found[self + i] = hasParent && (fromParent || found[parent + i]);
            if (selector.anyAncestor[i - 1]) {
                cost[self + i] = upward[self + i];
                done[self + i] = found[self + i];
            } else {
                cost[self + i] = atParent;
                done[self + i] = fromParent;
            }
        }
        total += 1 + (match[self + k] ? cost[self + k] : 0.0);
        if (total > budget) return total;
    }
    return total;
}

}  // namespace

long long SelectorMatchTries(const std::vector<PageElement>& elements, std::string_view css, long long budget) {
    std::vector<int> depths(elements.size(), 0);
    for (std::size_t e = 0; e < elements.size(); ++e)
        if (const int parent = elements[e].parent; parent >= 0 && static_cast<std::size_t>(parent) < e)
            depths[e] = depths[parent] + 1;
    const int maxDepth = depths.empty() ? 0 : *std::max_element(depths.begin(), depths.end());
    double total = 0;
    const std::string text = WithoutComments(css);
    bool over = false;
    ForEachSelector(text, [&](std::string_view selectorText) {
        if (over) return;
        const Selector selector = ParseSelector(selectorText);
        total += SelectorTries(elements, depths, maxDepth, selector, static_cast<double>(budget) - total);
        over = total > static_cast<double>(budget);
    });
    return over ? budget + 1 : static_cast<long long>(total);
}

}  // namespace vorn
