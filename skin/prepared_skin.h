#pragma once
// The backdrop's picture made ready beside the toolkit's own start: the
// image pack opened and checked, the skin decoded and premultiplied, on a
// thread of its own, so that the window thread only waits for what is left
// of it.
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <span>
#include <thread>
#include <vector>

#include "skin/image_pack.h"
#include "skin/image.h"

namespace vorn {

class PreparedSkin {
public:
    struct Backdrop {
        ImagePack pack;  // opened and checked
        Image skin;      // image `skinImage`, premultiplied
    };
    using Pictures = std::map<std::int32_t, Image>;  // as GetImage gives them

    // Starts at once: the pack and the skin, then `alongside` (more work of
    // the caller's for the same thread, done whether or not the pack could
    // be read), then `pictures` (those the form shows first), and tells
    // `finished` at the end, however it ended. The pack's checks are those of
    // ImagePack::Load; a picture that cannot be decoded is left out, for its
    // user to report.
    PreparedSkin(std::int32_t packResource, std::int32_t skinImage, std::vector<std::int32_t> pictures,
                 std::function<void()> alongside = {}, std::function<void()> finished = {});
    ~PreparedSkin();  // waits for the thread
    PreparedSkin(const PreparedSkin&) = delete;
    PreparedSkin& operator=(const PreparedSkin&) = delete;

    // Each waits for its part and hands it over, once; both throw what the
    // preparation of the pack threw (a damaged pack: ImagePack::Load's Failure).
    Backdrop TakeBackdrop();
    Pictures TakePictures();
    // Whether TakePictures would return at once.
    bool PicturesReady() const;

private:
    void Prepare(std::int32_t packResource, std::int32_t skinImage, const std::vector<std::int32_t>& pictures,
                 const std::function<void()>& alongside);

    std::promise<Backdrop> backdropPromise_;
    std::promise<Pictures> picturesPromise_;
    std::future<Backdrop> backdrop_ = backdropPromise_.get_future();
    std::future<Pictures> pictures_ = picturesPromise_.get_future();
    std::thread thread_;
};

}  // namespace vorn
