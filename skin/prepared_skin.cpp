/*
 * Decodes the skin and the first pictures on one background thread and hands them over through two
 * promise and future pairs. Prepare fills the backdrop's promise first, runs the caller's extra
 * work, then fills the pictures' promise. A failure before the backdrop is ready goes into both
 * promises, so that neither Take call is left waiting.
 */
#include "skin/prepared_skin.h"

#include <chrono>
#include <exception>

#include "platform/process.h"
#include "skin/png_codec.h"

namespace vorn {

// thread_ is declared last, so the promises and futures exist before the thread starts to use
// them.
PreparedSkin::PreparedSkin(std::int32_t packResource, std::int32_t skinImage, std::vector<std::int32_t> pictures,
                           std::function<void()> alongside, std::function<void()> finished)
    : thread_([this, packResource, skinImage, pictures = std::move(pictures), alongside = std::move(alongside),
               finished = std::move(finished)] {
          Prepare(packResource, skinImage, pictures, alongside);
          if (finished) finished();
      }) {}

void PreparedSkin::Prepare(std::int32_t packResource, std::int32_t skinImage, const std::vector<std::int32_t>& pictures,
                           const std::function<void()>& alongside) {
    ImagePack pack;
    bool packRead = true;
    try {
        pack.Load(packResource);
    } catch (...) {
        backdropPromise_.set_exception(std::current_exception());
        picturesPromise_.set_exception(std::current_exception());
        packRead = false;
    }
    if (packRead) {
        try {
            // Decoding ends before set_value is entered: if it throws, the promise is still unset
            // and can take the exception.
            backdropPromise_.set_value({pack, Premultiplied(DecodePng(pack.ImageBytes(skinImage)))});
        } catch (...) {
            backdropPromise_.set_exception(std::current_exception());
            picturesPromise_.set_exception(std::current_exception());
            packRead = false;
        }
    }
    if (alongside) alongside();
    if (!packRead) return;
    // The rest is needed only once the form is created: the window thread
    // goes first meanwhile.
    platform::LowerThisThreadsPriority();
    Pictures decoded;
    for (const std::int32_t number : pictures) {
        try {
            // The right side is evaluated first, so a picture that fails leaves no empty entry in
            // the map.
            decoded[number] = DecodePng(pack.ImageBytes(number));
        } catch (const std::exception&) {
            // GetImage meets it again where the picture is used, and reports it there.
        }
    }
    picturesPromise_.set_value(std::move(decoded));
}

// The thread uses the members until `finished` returns, so they must outlive it.
PreparedSkin::~PreparedSkin() { thread_.join(); }

PreparedSkin::Backdrop PreparedSkin::TakeBackdrop() { return backdrop_.get(); }
PreparedSkin::Pictures PreparedSkin::TakePictures() { return pictures_.get(); }

bool PreparedSkin::PicturesReady() const {
    // TakePictures leaves the future invalid, and wait_for may not be called on it then; the
    // answer is false from there on.
    return pictures_.valid() && pictures_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace vorn
