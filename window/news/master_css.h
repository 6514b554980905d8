/*
 * Holds one style sheet as a string constant. NewsContainer loads it into its litehtml context
 * once, when it is constructed, and each document that container parses starts from it, with the
 * page's own rules on top.
 */
#pragma once
// What every element looks like before the page's own style sheets: the
// usual defaults of a web page (block elements, margins of headings and
// paragraphs, lists, tables, links), for the news view's renderer.

namespace vorn {

// A raw string, so the text between the css delimiters reaches the parser as written, and a note
// among the rules must be a CSS comment. Of equally specific rules the later wins: the 40px side
// margins of blockquote and figure must stay below the shared "margin: 1em 0", which would set
// them back to 0. An em in a margin counts from the element's own font size: with the 16px
// default, h1 is 32px and its margin 0.67 * 32, about 21px.
inline constexpr const char* kLiteMasterCss = R"css(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset,
h1, h2, h3, h4, h5, h6, noframes, ol, p, ul, center, dir, hr, menu, pre,
header, footer, nav, section, article, aside, main, figure, figcaption, details, summary { display: block; }
head, script, style, link, meta, title, noscript, template, base { display: none; }
html { background-color: transparent; }
body { margin: 8px; line-height: normal; }
h1 { font-size: 2em; margin: 0.67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: 0.75em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: 0.83em 0; font-weight: bold; }
h4 { margin: 1.12em 0; font-weight: bold; }
h5 { font-size: 0.83em; margin: 1.5em 0; font-weight: bold; }
h6 { font-size: 0.75em; margin: 1.67em 0; font-weight: bold; }
p, blockquote, ul, ol, dl, figure, pre { margin: 1em 0; }
blockquote, figure { margin-left: 40px; margin-right: 40px; }
b, strong, th { font-weight: bold; }
i, em, cite, var, dfn, address { font-style: italic; }
pre, tt, code, kbd, samp { font-family: monospace; }
pre { white-space: pre; }
big { font-size: 1.17em; }
small, sub, sup { font-size: 0.83em; }
sub { vertical-align: sub; }
sup { vertical-align: super; }
s, strike, del { text-decoration: line-through; }
u, ins { text-decoration: underline; }
center { text-align: center; }
hr { border: 1px inset; margin: 0.5em auto; height: 0; }
ul, ol, dir, menu { padding-left: 40px; }
dd { margin-left: 40px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul, ol ul { list-style-type: circle; }
li { display: list-item; }
a:link, a { color: #0000ee; text-decoration: underline; cursor: pointer; }
img { display: inline-block; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
caption { display: table-caption; text-align: center; }
br { display: block; }
input, select, textarea, button { display: inline-block; }
)css";

}  // namespace vorn
