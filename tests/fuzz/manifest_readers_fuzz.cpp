// Differential target: whatever text the direct list reader takes, the tree
// reader must read to the same list, without a box and without an error.
// Texts the direct reader leaves only need to pass ReadManifest unharmed.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "manifest/manifest.h"
#include "platform/dialogs.h"

namespace {

// Stands in for the real dialogs and only counts the boxes. The fuzz entry sets the count back to
// zero before each round, so a nonzero value belongs to the readers run since then.
class CountingDialogs : public platform::Dialogs {
public:
    void MessageBox(const std::string&, const std::string&, platform::Icon) override { ++shown; }
    int shown = 0;
};

// The input has no terminating zero, so its length goes along as the precision of %.*s; the
// printed text still ends at the first zero byte inside it. The abort is what makes the fuzzer
// keep the input as a finding.
[[noreturn]] void Differ(const std::string& what, std::string_view bytes) {
    std::fprintf(stderr, "The readers differ: %s\nin: %.*s\n", what.c_str(), static_cast<int>(bytes.size()),
                 bytes.data());
    std::abort();
}

std::string Describe(const vorn::File& f) {
    return vorn::ToUtf8(f.path) + " " + vorn::ToHex(f.hash) + " size " + std::to_string(f.size) + " unpacked " +
           std::to_string(f.unpacked) + " time " + std::to_string(std::bit_cast<std::uint64_t>(f.timestamp)) +
           (f.critical ? " critical" : "") + (f.once ? " once" : "") + " zsize " + std::to_string(f.zsize) +
           " zhash " + vorn::ToHex(f.zhash);
}

// Writes times as their 64-bit patterns, as Same compares them, so a difference in bits alone
// still shows in the report.
std::string Describe(const vorn::Manifest& m) {
    std::string out = "published " + std::to_string(std::bit_cast<std::uint64_t>(m.published)) + " expires " +
                      std::to_string(std::bit_cast<std::uint64_t>(m.expires)) + "\n";
    if (m.self) out += "self " + Describe(*m.self) + "\n";
    for (const auto& entry : m.entries) out += Describe(entry) + "\n";
    return out;
}

bool Same(const vorn::File& a, const vorn::File& b) {
    return a.path == b.path && a.hash == b.hash && a.size == b.size && a.unpacked == b.unpacked &&
           std::bit_cast<std::uint64_t>(a.timestamp) == std::bit_cast<std::uint64_t>(b.timestamp) &&
           a.critical == b.critical && a.once == b.once && a.zsize == b.zsize && a.zhash == b.zhash;
}

bool Same(const vorn::Manifest& a, const vorn::Manifest& b) {
    if (std::bit_cast<std::uint64_t>(a.published) != std::bit_cast<std::uint64_t>(b.published)) return false;
    if (std::bit_cast<std::uint64_t>(a.expires) != std::bit_cast<std::uint64_t>(b.expires)) return false;
    // Presence is compared first: once it agrees, a.self being set means b.self is set too, and
    // both can be dereferenced.
    if (a.self.has_value() != b.self.has_value() || (a.self && !Same(*a.self, *b.self))) return false;
    // Equal lengths keep the index below in range for both lists. Order counts: the same entries
    // in another order are a difference.
    if (a.entries.size() != b.entries.size()) return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i)
        if (!Same(a.entries[i], b.entries[i])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CountingDialogs boxes;
    // Declared after boxes and therefore destroyed before it, so the guard never outlives the
    // dialogs it refers to.
    static platform::ScopedDialogs guard(boxes);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    for (const bool readPublished : {false, true}) {
        boxes.shown = 0;
        vorn::Manifest direct;
        if (!vorn::manifest_readers::ReadDirectly(bytes, direct, readPublished)) continue;
        if (boxes.shown) Differ("the direct reader showed a box", bytes);
        vorn::Manifest tree;
        try {
            // A returned value is the reason for a refusal; an empty one means the text was taken.
            if (const auto rejection = vorn::manifest_readers::ReadThroughTree(bytes, tree, readPublished))
                Differ("the tree reader refused it: " + *rejection, bytes);
        } catch (const vorn::EngineError& e) {
            Differ(std::string("the tree reader threw: ") + e.what(), bytes);
        }
        // The count was still zero after the direct reader, so a box seen here came from the tree
        // reader.
        if (boxes.shown) Differ("the tree reader showed a box", bytes);
        if (!Same(direct, tree)) Differ("direct:\n" + Describe(direct) + "tree:\n" + Describe(tree), bytes);
    }

    // Runs for every input, also for those compared above. Only EngineError is an accepted
    // outcome; any other exception escapes and ends the run.
    vorn::Manifest any;
    try {
        (void)vorn::ReadManifest(bytes, any, true);
    } catch (const vorn::EngineError&) {
        // A bad hash or time: the list's own error.
    }
    return 0;
}
