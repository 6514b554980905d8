#pragma once
// Web addresses as the news page needs them (RFC 3986): a reference resolved
// against the address it appears in, written out with every character an
// address may not hold percent-encoded, and the parts the view compares.
// Written here rather than taken from a library: the toolkits' URL classes
// are what the core must not link, and the renderer's own resolver keeps
// "." and ".." segments.
#include <string>
#include <string_view>

namespace vorn {

// `reference` (an href, a src, an @import) resolved against the absolute
// address `base`; "" when `base` is not absolute. Spaces and line breaks
// around the reference are ignored, as browsers do.
std::string ResolveAddress(std::string_view base, std::string_view reference);

// The scheme in lower case ("" when there is none).
std::string SchemeOf(std::string_view address);
// Whether it is an http or https address.
bool IsWebScheme(std::string_view address);
// The address up to its fragment, and the fragment after the "#" ("" when none).
std::string_view WithoutFragment(std::string_view address);
std::string_view FragmentOf(std::string_view address);

}  // namespace vorn
