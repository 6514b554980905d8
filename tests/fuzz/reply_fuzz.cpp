// The reply path: a fetch list and the bytes of one reply to it, cut into
// objects by their listed sizes, unpacked, digested and put in place by the
// pool, exactly as a transfer hands them over.
//
// Input: one byte (bits 0-1: objects - 1; bit 2: the objects are zstd
// frames rather than bzip2 streams; bit 7: the reply ended normally rather
// than being dropped), then per object 2 bytes of size (little endian,
// 0: none given), 2 bytes of unpacked size (0xffff: none given) and the 16
// bytes of its digest, then one byte of chunk size (0: the whole rest at
// once), then the reply.
//
// Whatever the bytes, a file is in place only with the listed digest (and
// within its unpacked size), and no staged file is left behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fetch/fetch_sequence.h"
#include "engine/pass/update_pass.h"
#include "tests/support/fake_controls.h"

namespace {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Has(std::size_t n) const { return size_ - pos_ >= n; }
    unsigned Byte() { return data_[pos_++]; }
    unsigned Word() {
        const unsigned low = Byte();
        return low | (Byte() << 8);
    }
    std::string_view Rest() const { return {reinterpret_cast<const char*>(data_) + pos_, size_ - pos_}; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorn;
    // Held for the whole run, so that each pass's own init and cleanup of
    // the transfer library stay cheap.
    static const bool transfers = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!transfers) std::abort();
    static test::ScopedWorkers workers("2");
    static test::PassRig rig;  // the game folder is the working folder from here

    Input in(data, size);
    if (!in.Has(1)) return 0;
    const unsigned head = in.Byte();
    const std::size_t count = (head & 3) + 1;
    const bool transferred = (head & 0x80) != 0;
    std::vector<File> list;
    for (std::size_t i = 0; i < count; ++i) {
        if (!in.Has(20)) return 0;
        File entry;
        entry.path = u"f" + FromUtf8(std::to_string(i));
        const unsigned listed = in.Word();
        entry.size = listed == 0 ? -1 : listed;
        const unsigned unpacked = in.Word();
        entry.unpacked = unpacked == 0xffff ? -1 : unpacked;
        for (auto& b : entry.hash) b = static_cast<std::uint8_t>(in.Byte());
        entry.form = (head & 4) != 0 ? ObjectForm::Zstd : ObjectForm::Bzip2;
        list.push_back(entry);
        std::filesystem::remove(rig.dir / ("f" + std::to_string(i)));
    }
    if (!in.Has(1)) return 0;
    const std::size_t chunk = in.Byte();
    const std::string_view reply = in.Rest();

    rig.boxes.Clear();
    const std::vector<File> listed = list;
    list.push_back(File{});
    {
        PassDisplay display(rig.Controls());
        FetchSequence sequence(display, list, 0);
        bool taking = true;
        for (std::size_t at = 0; taking && at < reply.size();) {
            const std::size_t n = chunk == 0 ? reply.size() - at : std::min(chunk, reply.size() - at);
            std::string piece(reply.substr(at, n));  // the write callback may be handed any buffer
            taking = FetchSequence::WriteCallback(piece.data(), 1, piece.size(), &sequence.Reply()) == n;
            at += n;
        }
        sequence.EndReply(sequence.Reply(), transferred && taking);
        sequence.SettleObjects(true);
        sequence.Abandon();
    }

    for (std::size_t i = 0; i < listed.size(); ++i) {
        const auto path = rig.dir / ("f" + std::to_string(i));
        if (!std::filesystem::exists(path)) continue;
        const std::string content = test::ReadFile(path);
        if (platform::Md5Hex(content) != ToHex(listed[i].hash)) Fail("a file is in place with another digest");
        if (listed[i].unpacked >= 0 && static_cast<std::int64_t>(content.size()) > listed[i].unpacked)
            Fail("a file is in place beyond its unpacked size");
    }
    for (const auto& e : std::filesystem::directory_iterator(rig.dir))
        if (platform::IsStagedName(e.path().filename().string())) Fail("a staged file is left behind");
    return 0;
}
